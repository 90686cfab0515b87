// MsgArea and MsgHandle over a JAM area: the MSGAPI numbering (1..the live messages, in index
// order), the open modes and the read and write calls.

#include "msgapi/jam_area.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/platform.h"
#include "msgapi/jam_store.h"
#include "msgapi/kept_room.h"

namespace {

using jam::Store;

constexpr uint32_t kMsgNumCur = 0xFFFFFFFFu, kMsgNumPrev = 0xFFFFFFFEu,
                   kMsgNumNext = 0xFFFFFFFDu;
constexpr uint32_t kReadError = 0xFFFFFFFFu;

// What the area and its open messages share; the store stays alive while any of them does.
// The buffers of a message handle, handed on to the next handle so that a scan does not
// allocate them for every message.
struct Scratch {
  std::string raw_subfields;
  jam::ReadView view;
  std::string joined;
};

struct Shared {
  std::shared_ptr<Store> store;
  jam::StoredMsg stored;
  int open_msgs = 0;
  uint32_t cur = 0;
  std::unique_ptr<Scratch> spare;  // null while a handle holds it
};

int Fail(uint16_t code) {
  SetMsgApiErr(code);
  return -1;
}

// Subfields the conversion does not make from XMSG, control information and text: they are
// carried over when a message is rewritten.
bool IsCarriedOver(uint16_t id) {
  switch (id) {
    case jam::OADDRESS: case jam::DADDRESS: case jam::SENDERNAME: case jam::RECEIVERNAME:
    case jam::MSGID: case jam::REPLYID: case jam::SUBJECT: case jam::PID: case jam::TRACE:
    case jam::FTSKLUDGE: case jam::SEENBY2D: case jam::PATH2D: case jam::FLAGS:
    case jam::TZUTCINFO:
      return false;
    default:
      return true;
  }
}

class JamMsg final : public MsgHandle {
 public:
  JamMsg(std::shared_ptr<Shared> shared, int mode) : shared_(std::move(shared)), mode_(mode) {
    ++shared_->open_msgs;
    s_ = std::move(shared_->spare);
    if (!s_) s_ = std::make_unique<Scratch>();
  }
  ~JamMsg() override { Release(); }
  // The room of the last handle closed serves the next (KeptRoom).
  static void* operator new(size_t size) { return KeptRoom<JamMsg>::Take(size); }
  static void operator delete(void* p, size_t size) { KeptRoom<JamMsg>::Give(p, size); }

  // Reads the message at index position pos. 1, or 0 with MsgApiErr set.
  int Load(uint32_t pos) {
    uint16_t err = MERR_NONE;
    if (!store().ReadHeader(pos, &hdr_, &s_->raw_subfields, &err)) {
      SetMsgApiErr(err);
      return 0;
    }
    pos_ = pos;
    hdr_off_ = store().HdrOffsetAt(pos);
    has_msg_ = true;
    view_ready_ = false;  // made when asked for: a scan may never look at the message
    return 1;
  }

  int CloseMsg() override {
    if (closed_) return Fail(MERR_BADH);
    Release();
    return 0;
  }

  uint32_t ReadMsg(XMSG* xmsg, uint32_t offset, uint32_t textlen, char* text, uint32_t ctrllen,
                   char* ctrl) override {
    if (closed_) return Fail(MERR_BADH), kReadError;
    if (mode_ == MOPEN_CREATE || !has_msg_) return Fail(MERR_EACCES), kReadError;
    EnsureView();
    if (xmsg != nullptr) *xmsg = s_->view.xmsg;
    if (ctrl != nullptr && ctrllen > 0) {
      const size_t n = std::min<size_t>(ctrllen, s_->view.ctrl.size());
      std::memcpy(ctrl, s_->view.ctrl.data(), n);
      ctrl[n] = '\0';
    }
    if (text == nullptr || textlen == 0) return 0;
    uint32_t got = 0;
    uint16_t err = MERR_NONE;
    if (!store().ReadText(hdr_, offset, textlen, text, &got, &err)) return Fail(err), kReadError;
    if (got < textlen) {
      // The trailer of SEEN-BY, PATH and Via lines follows the stored text.
      const uint64_t at = std::max<uint64_t>(offset, hdr_.txt_len) - hdr_.txt_len;
      if (at < s_->view.trailer.size()) {
        const size_t n = std::min<size_t>(textlen - got, s_->view.trailer.size() - at);
        std::memcpy(text + got, s_->view.trailer.data() + at, n);
        got += static_cast<uint32_t>(n);
      }
    }
    text[got] = '\0';
    return got;
  }

  int WriteMsg(int append, const XMSG* xmsg, const char* text, uint32_t textlen,
               uint32_t /*totlen*/, uint32_t ctrllen, const char* ctrl) override {
    if (closed_) return Fail(MERR_BADH);
    if (mode_ == MOPEN_READ) return Fail(MERR_EACCES);
    // The whole text comes in one call: a header is written once, with its text.
    if (append != 0) return Fail(MERR_BADA);
    const bool rewrite = mode_ != MOPEN_CREATE;
    if (xmsg == nullptr && !rewrite) return Fail(MERR_BADA);
    std::string old_text;
    if (rewrite) {
      EnsureView();
      // What is not given stays as it was.
      if (xmsg == nullptr) xmsg = &s_->view.xmsg;
      if (ctrl == nullptr) {
        ctrl = s_->view.ctrl.c_str();
        ctrllen = static_cast<uint32_t>(s_->view.ctrl.size());
      }
      if (text == nullptr) {
        uint16_t err = MERR_NONE;
        uint32_t got = 0;
        old_text.resize(hdr_.txt_len);
        if (!store().ReadText(hdr_, 0, hdr_.txt_len, &old_text[0], &got, &err)) return Fail(err);
        old_text.resize(got);
        old_text += s_->view.trailer;
        text = old_text.c_str();
        textlen = static_cast<uint32_t>(old_text.size());
      }
    }
    jam::StoredMsg& m = shared_->stored;  // its buffers serve one write after another
    uint16_t err = MERR_NONE;
    const uint32_t kept = has_msg_ ? hdr_.attribute : 0;
    if (!jam::BuildStoredMsg(*xmsg, ctrl, ctrllen, text, textlen, store().kind(), kept,
                             Store::NowLocal(), &m, &err)) {
      return Fail(err);
    }
    if (rewrite) {
      auto carry = [&m](const jam::Subfield& s) {
        if (IsCarriedOver(s.id)) jam::AppendSubfield(&m.subfields, s.id, s.data);
      };
      jam::ForEachSubfield(s_->raw_subfields.data(), s_->raw_subfields.size(), carry);
    }
    int ok = has_msg_ ? store().Replace(pos_, hdr_off_, &m, &err) : store().Append(&m, &err);
    if (!ok) return Fail(err);
    // The handle now shows what was stored, without reading it again.
    const uint32_t pos = has_msg_ ? pos_ : store().PosOf(store().NumLive());
    pos_ = pos;
    hdr_off_ = store().HdrOffsetAt(pos);
    has_msg_ = true;
    hdr_ = m.hdr;
    s_->raw_subfields.swap(m.subfields);
    view_ready_ = false;  // made when asked for: most writers close the handle at once
    return 0;
  }

  uint32_t GetTextLen() override {
    if (closed_ || !has_msg_) return 0;
    EnsureView();
    return hdr_.txt_len + static_cast<uint32_t>(s_->view.trailer.size());
  }
  uint32_t GetCtrlLen() override {
    if (closed_ || !has_msg_) return 0;
    EnsureView();
    return static_cast<uint32_t>(s_->view.ctrl.size());
  }

  int ViewMsg(XMSG* xmsg, const char** ctrl, uint32_t* ctrllen, const char** text,
              uint32_t* textlen) override {
    if (closed_) return Fail(MERR_BADH), 0;
    if (mode_ == MOPEN_CREATE || !has_msg_) return Fail(MERR_EACCES), 0;
    EnsureView();
    // The stored text where the trailer does not have to follow it; else text and trailer
    // joined in the handle's buffer.
    const char* stored = store().ViewText(hdr_);
    if (hdr_.txt_len > 0 && stored == nullptr) return Fail(MERR_BADF), 0;
    if (s_->view.trailer.empty()) {
      *text = hdr_.txt_len > 0 ? stored : "";
      *textlen = hdr_.txt_len;
    } else {
      s_->joined.assign(stored != nullptr ? stored : "", hdr_.txt_len);
      s_->joined += s_->view.trailer;
      *text = s_->joined.data();
      *textlen = static_cast<uint32_t>(s_->joined.size());
    }
    if (xmsg != nullptr) *xmsg = s_->view.xmsg;
    *ctrl = s_->view.ctrl.data();
    *ctrllen = static_cast<uint32_t>(s_->view.ctrl.size());
    return 1;
  }
  // The stored text and the trailer as they are: nothing joined.
  int ViewMsgParts(XMSG* xmsg, const char** ctrl, uint32_t* ctrllen, const char** text,
                   uint32_t* textlen, const char** trailer, uint32_t* trailerlen) override {
    if (closed_) return Fail(MERR_BADH), 0;
    if (mode_ == MOPEN_CREATE || !has_msg_) return Fail(MERR_EACCES), 0;
    EnsureView();
    const char* stored = store().ViewText(hdr_);
    if (hdr_.txt_len > 0 && stored == nullptr) return Fail(MERR_BADF), 0;
    *text = hdr_.txt_len > 0 ? stored : "";
    *textlen = hdr_.txt_len;
    *trailer = s_->view.trailer.data();
    *trailerlen = static_cast<uint32_t>(s_->view.trailer.size());
    if (xmsg != nullptr) *xmsg = s_->view.xmsg;
    *ctrl = s_->view.ctrl.data();
    *ctrllen = static_cast<uint32_t>(s_->view.ctrl.size());
    return 1;
  }
  // The lengths never fail; the view needs the text in the data file, not the view built.
  int CanView() override {
    if (closed_ || mode_ == MOPEN_CREATE || !has_msg_) return 0;
    return hdr_.txt_len == 0 || store().ViewText(hdr_) != nullptr;
  }

 private:
  Store& store() { return *shared_->store; }
  // The reader's view of what the handle holds, made after a write only when asked for.
  void EnsureView() {
    if (view_ready_ || !has_msg_) return;
    const std::string& raw = s_->raw_subfields;
    jam::BuildReadView(hdr_, raw.data(), raw.size(), store().kind(), &s_->view);
    s_->view.xmsg.umsgid = store().UidAt(pos_);
    view_ready_ = true;
  }
  void Release() {
    if (closed_) return;
    closed_ = true;
    --shared_->open_msgs;
    if (!shared_->spare) shared_->spare = std::move(s_);
  }
  std::shared_ptr<Shared> shared_;
  int mode_;
  bool closed_ = false;
  bool has_msg_ = false;
  uint32_t pos_ = 0;
  uint32_t hdr_off_ = 0;
  jam::MsgHeader hdr_;
  // The buffers, handed from handle to handle (a scan allocates them once): the header's
  // subfields as stored, the reader's view, text and trailer joined for ViewMsg.
  std::unique_ptr<Scratch> s_;
  bool view_ready_ = false;
};

class JamArea final : public MsgArea {
 public:
  explicit JamArea(std::shared_ptr<Store> store) : shared_(std::make_shared<Shared>()) {
    shared_->store = std::move(store);
  }

  int CloseArea() override {
    if (!shared_->store) return Fail(MERR_BADH);
    if (shared_->open_msgs > 0) return Fail(MERR_EOPEN);
    shared_->store.reset();
    return 0;
  }

  std::unique_ptr<MsgHandle> OpenMsg(int mode, uint32_t n) override {
    if (!shared_->store) return Fail(MERR_BADH), nullptr;
    if (mode < MOPEN_CREATE || mode > MOPEN_RW) return Fail(MERR_BADA), nullptr;
    const uint32_t num = shared_->store->NumLive();
    if (n == kMsgNumCur) n = shared_->cur;
    else if (n == kMsgNumPrev) n = shared_->cur - 1;
    else if (n == kMsgNumNext) n = shared_->cur + 1;
    if (n > num || (n == 0 && mode != MOPEN_CREATE)) return Fail(MERR_NOENT), nullptr;
    auto msg = std::make_unique<JamMsg>(shared_, mode);
    if (n != 0) {
      if (!msg->Load(shared_->store->PosOf(n))) return nullptr;
      shared_->cur = n;
    }
    return msg;
  }

  int KillMsg(uint32_t n) override {
    if (!shared_->store) return Fail(MERR_BADH);
    Store& s = *shared_->store;
    if (n == 0 || n > s.NumLive()) return Fail(MERR_NOENT);
    const uint32_t pos = s.PosOf(n);
    uint16_t err = MERR_NONE;
    if (!s.Kill(pos, s.HdrOffsetAt(pos), &err)) return Fail(err);
    return 0;
  }

  uint32_t HighMsg() const override { return NumMsg(); }
  uint32_t NumMsg() const override {
    return shared_->store ? shared_->store->NumLive() : 0;
  }

  // All under one lock, each piece of the files in one write (Store::AppendAll).
  size_t StoreNewMsgs(const NewMsg* msgs, size_t n, uint32_t* uids) override {
    if (!shared_->store) return Fail(MERR_BADH), 0;
    Store& s = *shared_->store;
    if (batch_.size() < n) batch_.resize(n);
    uint16_t err = MERR_NONE;
    const uint32_t now = Store::NowLocal();
    for (size_t i = 0; i < n; ++i) {
      if (!Build(msgs[i], now, &batch_[i], &err)) return Fail(err), 0;
    }
    if (!s.AppendAll(batch_.data(), n, &err)) return Fail(err), 0;
    if (uids != nullptr) {
      const uint32_t before = s.NumLive() - static_cast<uint32_t>(n);
      for (size_t i = 0; i < n; ++i) {
        uids[i] = s.UidAt(s.PosOf(before + 1 + static_cast<uint32_t>(i)));
      }
    }
    if (batch_.size() > 256) batch_.clear();  // no big buffers kept
    return n;
  }

  int Revalidate() override {
    if (!shared_->store || shared_->open_msgs > 0) return 0;
    return shared_->store->Revalidate();
  }

  int SameFiles() override { return shared_->store && shared_->store->SameFiles(); }

  int CheckNewMsg(const NewMsg& m) override {
    if (!shared_->store) return Fail(MERR_BADH), 0;
    if (shared_->store->read_only()) return Fail(MERR_EACCES), 0;
    uint16_t err = MERR_NONE;
    if (!Build(m, 0, &shared_->stored, &err)) return Fail(err), 0;
    return 1;
  }

 private:
  // The stored form of a new message, as a handle's WriteMsg makes it.
  int Build(const NewMsg& m, uint32_t now, jam::StoredMsg* out, uint16_t* err) {
    return jam::BuildStoredMsg(m.xmsg, m.ctrl.data(), m.ctrl.size(), m.text.data(),
                               m.text.size(), shared_->store->kind(), 0, now, out, err);
  }

  std::shared_ptr<Shared> shared_;
  std::vector<jam::StoredMsg> batch_;  // kept from one batch to the next
};

}  // namespace

std::unique_ptr<MsgArea> JamOpenArea(const std::string& name, int mode, int type) {
  uint16_t err = MERR_NONE;
  std::shared_ptr<Store> store = Store::Open(name, mode, type, &err);
  if (!store) {
    SetMsgApiErr(err);
    return nullptr;
  }
  return std::make_unique<JamArea>(std::move(store));
}

int JamValidate(const std::string& name) {
  for (const char* ext : {".jhr", ".jdt", ".jdx"}) {
    FileStat st;
    std::string upper = ext;
    for (char& c : upper) c = static_cast<char>(c == '.' ? c : c - 32);
    if (!Os().Stat(name + ext, &st, nullptr) && !Os().Stat(name + upper, &st, nullptr)) {
      return 0;
    }
  }
  return 1;
}
