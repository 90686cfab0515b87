#include "base/squish_base.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "core/fido_date.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/write_barrier.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "msgapi/msgapi.h"
#include "msgapi/msgapi_text.h"

namespace {

// These bits lie above the low 16 that cMSG stores as its attribute word, so ReadMsg and
// BuildHeader translate them to and from flags one by one.
constexpr uint32_t kAttrScanned = 0x00010000u;
constexpr uint32_t kAttrLocked = 0x40000000u;

// Trace lines are composed only when they would be written: each ends its line, so leaving
// one out changes no log state (a scan runs these for every message).
bool Tracing() { return g_log.Enabled(kLogTrace); }

// The steps are numbered in the order ReadMsg takes them, so the last one in the log shows how far
// a failed read came.
void Checkpoint(int step) {
  if (Tracing()) g_log.Level(kLogTrace) << "MSGAPI::ReadMsg CHP == " << step << '\n';
}

// A text field copied whole (a full field has no NUL), the rest zeroed.
void CopyField(char* dst, const char* src, size_t n) {
  // With n = 4, "ab" becomes a, b and two zeros, while "abcdef" becomes a, b, c, d with no NUL;
  // whoever reads such a field has to bound the search.
  size_t len = 0;
  while (len < n && src[len] != '\0') ++len;
  std::memcpy(dst, src, len);
  std::memset(dst + len, 0, n - len);
}

}  // namespace

SQUISH::~SQUISH() { Reset(); }

// The text comes from the last msgapi code, so this must run before another msgapi call replaces
// that code.
void SQUISH::Fail() { SetFailureText(MsgApiErrText(MsgApiErr())); }

// '$' gives Squish and any other kind JAM. Set and Open both ask here, so an area is validated and
// opened as the same type.
int SQUISH::AreaType() const {
  return kind_ == '$' ? (MSGTYPE_SQUISH | MSGTYPE_NOTH) : (MSGTYPE_JAM | MSGTYPE_NOTH);
}

void SQUISH::Reset() {
  DropProbe();
  // What waits is stored before the object forgets it (not after the crash path forgot the
  // barrier: then it is dropped, and what it was copied from stays).
  if (!pending_.empty()) WriteBarrier();
  LeaveBarrier(this);
  pending_.clear();
  pending_bytes_ = 0;
  new_pending_ = false;
  store_failed_ = false;
  name_.clear();
  CloseArea();
  msg_num_ = 0;
  visits_ = 0;
  just_deleted_ = 0;
  new_uid_ = 0;
}

// The name is stored only after the area could be opened and validated. A failed Set therefore
// leaves the base without a name, and Open then returns 0.
int SQUISH::Set(const std::string& name, int /*purpose*/) {
  Reset();
  if (name.empty() || (name[0] != '$' && name[0] != '@')) return 0;
  const std::string path = name.substr(1);
  // Cleared so that the code logged below belongs to this attempt.
  SetMsgApiErr(MERR_NONE);
  std::unique_ptr<MsgArea> area;
  if (g_cfg.create_missing_base) {
    area = MsgOpenArea(path, MSGAREA_CRIFNEC, AreaType());
    if (!area) {
      g_log.Level(kLogTrace) << "SQUISH.Set: Unable to create message base '" << name
                             << "', code: " << MsgApiErr() << ", errno: " << errno << '\n';
    }
  } else {
    area = MsgOpenArea(path, MSGAREA_NORMAL, AreaType());
    if (!area) {
      g_log.Level(kLogTrace) << "SQUISH.Set: Unable to open message base '" << name
                             << "', code: " << MsgApiErr() << ", errno: " << errno << '\n';
    }
  }
  if (!area) {
    Fail();
    return 0;
  }
  // The trial opening ends here: validation runs on a closed area, and Open opens it again when it
  // is needed.
  area->CloseArea();
  area.reset();
  if (MsgValidate(AreaType(), path) != 1) return 0;
  name_ = name;
  return 1;
}

std::vector<SQUISH*>& SQUISH::Holders() {
  static std::vector<SQUISH*>* const holders = new std::vector<SQUISH*>;  // bases may go at exit
  return *holders;
}

void SQUISH::LeaveHolders() {
  std::vector<SQUISH*>& v = Holders();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

int SQUISH::OpenAreaFiles() {
  area_ = MsgOpenArea(name_.substr(1), MSGAREA_NORMAL, AreaType());
  if (area_) return 1;
  Fail();
  g_log.Level(kLogError) << "SQUISH.Open: Unable to open message base '" << name_
                         << "', code: " << MsgApiErr() << ", errno: " << errno << '\n';
  return 0;
}

int SQUISH::OpenArea() {
  if (!OpenAreaFiles()) return 0;
  Holders().push_back(this);
  return 1;
}

int SQUISH::Open() {
  if (name_.empty()) return 0;
  if (open_) return 1;
  ReleaseOthers();
  // Kept since the last Close: used again while it is still the area the name leads to.
  if (area_ && !area_->SameFiles()) CloseArea();
  unread_ = area_ != nullptr;
  if (!area_ && !OpenArea()) return 0;
  open_ = true;
  return 1;
}

MsgArea* SQUISH::Current() {
  if (!open_) return nullptr;
  if (unread_) {
    DropProbe();
    unread_ = false;
    if (!area_->Revalidate() && !AreaForStore()) return nullptr;
  }
  return area_.get();
}

int SQUISH::Close() {
  DropProbe();
  open_ = false;
  if (!area_) return 1;
  // Kept open, what waits still waiting (for the barrier); the ones kept longest go when too
  // many are kept.
  size_t kept = 0;
  for (SQUISH* h : Holders()) kept += h->open_ ? 0 : 1;
  while (kept > kSquishKeptAreas) {
    SQUISH* first = nullptr;
    for (SQUISH* h : Holders()) {
      if (!h->open_) {
        first = h;
        break;
      }
    }
    first->Release();
    --kept;
  }
  return 1;
}

void SQUISH::ReleaseOthers() {
  std::vector<SQUISH*> same;
  for (SQUISH* h : Holders()) {
    if (h != this && !h->open_ && h->name_ == name_) same.push_back(h);
  }
  // What they hold for the area is stored before anything of ours, as their Close once did.
  for (SQUISH* h : same) h->Release();
}

bool SQUISH::PendingForArea() const {
  for (SQUISH* h : Holders()) {
    if (!h->pending_.empty() && h->name_ == name_) return true;
  }
  return !pending_.empty();
}

void SQUISH::Release() {
  // Stored now, as Close once did; a failure fails the next barrier, so that nothing these
  // messages were copied from is removed.
  if (!StorePending()) store_failed_ = true;
  CloseArea();
}

void SQUISH::CloseArea() {
  open_ = false;
  unread_ = false;
  if (area_) {
    area_->CloseArea();
    area_.reset();
    LeaveHolders();
  }
}

int SQUISH::AreaForStore() {
  if (!area_) return 0;
  unread_ = false;
  if (area_->Revalidate()) return 1;
  // Replaced (or gone) since it was opened: what waits goes to the files the name leads to
  // now. The numbers a scan of the base holds may no longer fit them; a scan starts again
  // with Rewind.
  area_->CloseArea();
  if (OpenAreaFiles()) return 1;
  LeaveHolders();
  open_ = false;
  return 0;
}

int SQUISH::SyncWrites() {
  const int ok = StorePending() && !store_failed_;
  store_failed_ = false;
  return ok;
}

int SQUISH::StorePending() {
  if (pending_.empty()) return 1;
  DropProbe();
  const size_t n = pending_.size();
  size_t stored = 0;
  if (AreaForStore()) {
    pending_uids_.assign(n, 0);
    stored = area_->StoreNewMsgs(pending_.data(), n, pending_uids_.data());
  }
  if (new_pending_) new_uid_ = stored == n ? pending_uids_[n - 1] : 0;
  new_pending_ = false;
  pending_.clear();
  pending_bytes_ = 0;
  if (stored == n) return 1;
  Fail();
  g_log.Level(kLogError) << "Unable to store " << (n - stored) << " of " << n
                         << " messages written to base '" << name_ << "', code: " << MsgApiErr()
                         << ", errno: " << errno << '\n';
  return 0;
}

int SQUISH::Rewind() {
  ClearFailure();
  if (!Current()) return 0;
  if (!pending_.empty()) WriteBarrier();  // a scan of the area sees what was written to it
  g_log.Level(kLogTrace) << "-------- Rewind base --------\n";
  g_log.Level(kLogTrace) << "Base name: " << name_ << '\n';
  g_log.Level(kLogTrace) << "High message number: " << area_->HighMsg() << '\n';
  if (area_->HighMsg() == 0) return 0;
  msg_num_ = 0;
  visits_ = 0;
  just_deleted_ = 0;
  return Next();
}

int SQUISH::Next() {
  if (Tracing()) {
    g_log.Level(kLogTrace) << "(1) SQUISH.Next: MsgNum == " << msg_num_
                           << " tMsgNum == " << visits_ << '\n';
  }
  DropProbe();
  if (!Current()) return 0;
  if (just_deleted_) {
    just_deleted_ = 0;
  } else {
    ++msg_num_;
  }
  ++visits_;
  while (msg_num_ <= area_->HighMsg()) {
    if (Tracing()) {
      g_log.Level(kLogTrace) << "(W) SQUISH.Next: MsgNum == " << msg_num_
                             << " tMsgNum == " << visits_ << '\n';
    }
    SetMsgApiErr(MERR_NONE);
    std::unique_ptr<MsgHandle> m = area_->OpenMsg(MOPEN_READ, msg_num_);
    if (m) {
      // Kept open: ReadMsg of this number would open it again at once.
      probe_ = std::move(m);
      probe_num_ = msg_num_;
      return 1;
    }
    // The message is there but cannot be opened: ReadMsg will report it.
    if (MsgApiErr() != MERR_NONE && MsgApiErr() != MERR_NOENT) return 1;
    ++msg_num_;
  }
  return 0;
}

int SQUISH::ReadMsg(cMSG* msg, int* err_no) {
  const int ok = ReadMsgDeferred(msg, err_no);
  msg->Settle();
  return ok;
}

int SQUISH::ReadMsgDeferred(cMSG* msg, int* err_no) {
  if (err_no) *err_no = 0;
  if (!Current()) return 0;
  Checkpoint(1);
  std::unique_ptr<MsgHandle> m;
  if (probe_ && probe_num_ == msg_num_) {
    m = std::move(probe_);
  } else {
    DropProbe();
    m = area_->OpenMsg(MOPEN_READ, msg_num_);
  }
  if (!m) {
    Fail();
    g_log.Level(kLogTrace) << "MSGAPI:MsgOpenMsg: Unable to open message '" << MsgName()
                           << "', code: " << MsgApiErr() << ", errno: " << errno << '\n';
    errno = 0;
    return 0;
  }
  Checkpoint(2);
  if (!Tracing() && m->CanView()) {
    // The record is reset when it is filled: until then nobody looks at it.
    held_ = std::move(m);
    msg->Defer(&SQUISH::SettleHeld, this, ++held_serial_);
    return 1;
  }
  msg->Reset();
  Checkpoint(3);
  return FillFrom(msg, m.get());
}

void SQUISH::SettleHeld(cMSG* msg, void* self, size_t serial) {
  SQUISH* base = static_cast<SQUISH*>(self);
  if (!base->held_ || serial != base->held_serial_) {
    g_log.Level(kLogError) << "Internal error. SQUISH: message settled after the base moved on"
                           << '\n';
    return;
  }
  const std::unique_ptr<MsgHandle> m = std::move(base->held_);
  msg->Reset();
  base->FillFrom(msg, m.get());  // succeeds: the message could be shown
}

int SQUISH::FillFrom(cMSG* msg, MsgHandle* m) {
  const uint32_t cl = m->GetCtrlLen();
  const uint32_t tl = m->GetTextLen();
  if (Tracing()) g_log.Level(kLogTrace) << "MSGAPI::ReadMsg BodyLen == " << tl << '\n';
  if (cl == static_cast<uint32_t>(-1) || tl == static_cast<uint32_t>(-1)) {
    Fail();
    errno = 0;
    m->CloseMsg();
    return 0;
  }
  Checkpoint(4);
  // The stored bytes where the storage can show them, else copies.
  XMSG x;
  const char* ctrl = nullptr;
  const char* text = nullptr;
  uint32_t ctrl_len = 0, text_len = 0;
  // Lines the storage keeps apart from the text (JAM's Via, SEEN-BY, PATH), which follow it.
  const char* trailer = nullptr;
  uint32_t trailer_len = 0;
  if (!m->ViewMsgParts(&x, &ctrl, &ctrl_len, &text, &text_len, &trailer, &trailer_len)) {
    trailer_len = 0;
    ctrl_buf_.resize(static_cast<size_t>(cl) + 1);
    text_buf_.resize(static_cast<size_t>(tl) + 1);
    const uint32_t got = m->ReadMsg(&x, 0, tl, &text_buf_[0], cl, &ctrl_buf_[0]);
    if (got == static_cast<uint32_t>(-1)) {
      Fail();
      errno = 0;
      m->CloseMsg();
      return 0;
    }
    ctrl = ctrl_buf_.data();
    ctrl_len = cl;
    text = text_buf_.data();
    text_len = got;
  } else if (trailer_len > 0 && Tracing()) {
    JoinTrailer(&text, &text_len, trailer, &trailer_len);  // the body's trace line shows both
  }
  Checkpoint(5);
  if (Tracing()) {
    const void* nul = std::memchr(text, '\0', text_len);
    const size_t shown = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : text_len;
    g_log.Level(kLogTrace) << "MSGAPI::ReadMsg Body == " << std::string(text, shown) << '\n';
  }
  Checkpoint(6);
  // The control information ends at its length or its first NUL.
  if (const void* nul = std::memchr(ctrl, '\0', ctrl_len)) {
    ctrl_len = static_cast<uint32_t>(static_cast<const char*>(nul) - ctrl);
  }
  // Each piece from one ^A up to the next is one control line: the places of the ^A bytes
  // are sought once, for the addresses and for the lines (in a scan of the usual few lines).
  const char* const end = ctrl + ctrl_len;
  constexpr size_t kKeptLines = 32;
  const char* soh[kKeptLines];
  size_t lines = 0;
  bool all_kept = true;
  for (const char* c = static_cast<const char*>(std::memchr(ctrl, '\x01', ctrl_len)); c != nullptr;
       c = static_cast<const char*>(std::memchr(c + 1, '\x01', end - c - 1))) {
    if (lines == kKeptLines) {
      all_kept = false;
      break;
    }
    soh[lines++] = c;
  }
  if (all_kept) {
    ConvertControlLines(soh, lines, end, &x.orig, &x.dest);
  } else {
    ConvertControlInfo(ctrl, ctrl_len, &x.orig, &x.dest);
  }
  Checkpoint(7);
  msg->SetStoredAttr(static_cast<uint16_t>(x.attr & 0xFFFFu));
  if (x.attr & kAttrScanned) msg->flags |= kMsgScn;
  if (x.attr & kAttrLocked) msg->flags |= kMsgLok;
  std::memcpy(msg->fromName, x.from, sizeof msg->fromName);
  std::memcpy(msg->toName, x.to, sizeof msg->toName);
  std::memcpy(msg->subject, x.subj, sizeof msg->subject);
  msg->fromAddr = FtnAddr(x.orig.zone, x.orig.net, x.orig.node, x.orig.point);
  msg->toAddr = FtnAddr(x.dest.zone, x.dest.net, x.dest.node, x.dest.point);
  msg->written = UnpackDate(x.date_written.date, x.date_written.time);
  // The packed date keeps even seconds only; the date text beside it keeps the odd second,
  // so that a message moved through the area and back keeps its date.
  if (x.ftsc_date[18] >= '1' && x.ftsc_date[18] <= '9' && (x.ftsc_date[18] - '0') % 2 == 1) {
    char fts[sizeof x.ftsc_date + 1];
    std::memcpy(fts, x.ftsc_date, sizeof x.ftsc_date);
    fts[sizeof x.ftsc_date] = '\0';
    if (ParseFidoDate(fts) == msg->written + 1) msg->written += 1;
  }
  msg->replyTo = x.replyto;
  if (g_cfg.use_own_zone) {
    if (x.orig.zone == 0) {
      FtnAddr probe = msg->fromAddr;
      probe.zone = kAddrWildcard;
      msg->fromAddr.zone = AkaFor(probe).zone;
    }
    if (x.dest.zone == 0) {
      FtnAddr probe = msg->toAddr;
      probe.zone = kAddrWildcard;
      msg->toAddr.zone = AkaFor(probe).zone;
    }
  }
  if (msg->toAddr.Net() == 0 && msg->toAddr.Node() == 0) msg->toAddr = AkaFor(msg->fromAddr);
  if (Tracing()) {
    g_log.Level(kLogTrace) << "MSGAPI::ReadMsg FromAddr == " << msg->fromAddr << '\n';
    g_log.Level(kLogTrace) << "MSGAPI::ReadMsg ToAddr   == " << msg->toAddr << '\n';
  }
  Checkpoint(8);
  // An echomail message keeps its AREA line before the first ^A (it has none of its own): it
  // is taken first, as the first line of a text is, so that the message stays echomail and
  // the line stays first.
  if (ctrl_len >= 5 && ctrl[0] == 'A') {
    const char* area = ctrl;
    const char* first = all_kept ? (lines > 0 ? soh[0] : end)
                                 : static_cast<const char*>(std::memchr(ctrl, '\x01', ctrl_len));
    msg->ParseAreaLine(&area, first != nullptr ? first : end);
  }
  if (all_kept) {
    for (size_t i = 0; i < lines; ++i) {
      const char* cursor = soh[i];
      msg->ParseKludgeLine(&cursor, i + 1 < lines ? soh[i + 1] : end);
    }
  } else {
    const char* c = static_cast<const char*>(std::memchr(ctrl, '\x01', ctrl_len));
    while (c != nullptr) {
      const char* next = static_cast<const char*>(std::memchr(c + 1, '\x01', end - c - 1));
      const char* piece_end = next != nullptr ? next : end;
      const char* cursor = c;
      msg->ParseKludgeLine(&cursor, piece_end);
      c = next;
    }
  }
  Checkpoint(9);
  // The text and the trailer parsed where they lie when that gives what their join would.
  if (trailer_len == 0 || !msg->ParseTextApart(text, text_len, trailer, trailer_len)) {
    JoinTrailer(&text, &text_len, trailer, &trailer_len);
    msg->ParseText(text, text_len);
  }
  Checkpoint(10);
  m->CloseMsg();
  if (text_buf_.capacity() > (1u << 20)) std::string().swap(text_buf_);  // no big buffer kept
  return 1;
}

void SQUISH::JoinTrailer(const char** text, uint32_t* text_len, const char* trailer,
                         uint32_t* trailer_len) {
  if (*trailer_len == 0) return;
  text_buf_.assign(*text, *text_len);
  text_buf_.append(trailer, *trailer_len);
  *text = text_buf_.data();
  *text_len = static_cast<uint32_t>(text_buf_.size());
  *trailer_len = 0;
}

void SQUISH::BuildHeader(const cMSG& msg, XMSG* x) {
  *x = XMSG();
  x->attr = msg.StoredAttr();
  if (msg.flags & kMsgScn) x->attr |= kAttrScanned;
  if (msg.flags & kMsgLok) x->attr |= kAttrLocked;
  CopyField(x->from, msg.fromName, sizeof x->from);
  CopyField(x->to, msg.toName, sizeof x->to);
  CopyField(x->subj, msg.subject, sizeof x->subj);
  x->orig = {msg.fromAddr.Zone(), msg.fromAddr.Net(), msg.fromAddr.Node(), msg.fromAddr.Point()};
  x->dest = {msg.toAddr.Zone(), msg.toAddr.Net(), msg.toAddr.Node(), msg.toAddr.Point()};
  PackDate(msg.written, &x->date_written.date, &x->date_written.time);
  // The arrival date is the moment of writing, while the date written stays that of the message.
  PackDate(Os().Now(), &x->date_arrived.date, &x->date_arrived.time);
  x->utc_ofs = 0;
  x->replyto = msg.replyTo;
  // PackDate drops the odd second; this text keeps it, and ReadMsg recovers it from here.
  CopyField(x->ftsc_date, FidoDateText(msg.written), sizeof x->ftsc_date);
}

int SQUISH::WriteMsgAs(cMSG* msg, uint32_t n) {
  DropProbe();
  if (n == 0 ? !Area() : !Current()) return 0;
  // A message rewritten in place follows the new ones written to the area before it (also
  // through other base objects, which keep them until the barrier).
  if (n != 0 && PendingForArea() && !WriteBarrier()) {
    SetFailureText("the messages written before could not be stored");
    return 0;
  }
  std::unique_ptr<MsgHandle> m = area_->OpenMsg(MOPEN_CREATE, n);
  if (!m) {
    Fail();
    return 0;
  }
  XMSG x;
  BuildHeader(*msg, &x);
  msg->PrepareKludges();
  std::string ctrl = msg->KludgeText();
  ctrl.erase(std::remove(ctrl.begin(), ctrl.end(), '\r'), ctrl.end());
  std::string text;
  if (!(msg->flags & kMsgEmpty)) {
    text.assign(msg->body.data(), msg->body.size());
    char last = text.empty() ? '\0' : text.back();
    if (last != '\r' && last != '\n') {
      g_log.Level(kLogTrace) << "MSGAPI::WriteOneMsg: last char == '"
                             << static_cast<int>(static_cast<unsigned char>(last)) << "'("
                             << last << ") \n";
      g_log.Level(kLogTrace) << "MSGAPI::WriteOneMsg: Add tail newline. \n";
      text += '\r';
    }
  }
  for (const Kludge& v : msg->vias) {
    if (!v.has_name) continue;
    AppendLine(&text, v.name, v.has_value, v.value);
  }
  if (Tracing()) g_log.Level(kLogTrace) << "BodyLen: " << text.size() << '\n';
  if (n == 0) {
    m->CloseMsg();
    // Both strings keep their terminating NUL, as stored.
    pending_.emplace_back();
    NewMsg& p = pending_.back();
    p.xmsg = x;
    p.ctrl.swap(ctrl);
    p.ctrl += '\0';
    p.text.swap(text);
    p.text += '\0';
    if (!area_->CheckNewMsg(p)) {  // refused now, as a write of its own would be
      pending_.pop_back();
      Fail();
      return 0;
    }
    pending_bytes_ += p.ctrl.size() + p.text.size() + sizeof(XMSG);
    new_uid_ = 0;
    new_pending_ = true;
    JoinBarrier(this);
    if (pending_bytes_ >= kSquishPendingBytes && !WriteBarrier()) {
      SetFailureText("the messages written could not be stored");
      return 0;
    }
    if (!CountWrite()) {
      SetFailureText(LastBarrierSynced() ? "a removal that waited for the barrier failed"
                                         : "the messages written could not be stored");
      return 0;
    }
    return 1;
  }
  const uint32_t tl = static_cast<uint32_t>(text.size());
  const uint32_t cl = static_cast<uint32_t>(ctrl.size());
  // Both lengths count the terminating NUL that the strings hold.
  int r = m->WriteMsg(0, &x, text.c_str(), tl + 1, tl + 1, cl + 1, ctrl.c_str());
  if (r != 0) Fail();
  m->CloseMsg();
  if (r != 0) return 0;
  if (n == 0) {
    // A new message is the last one: its id, for DeleteNewMsg.
    new_uid_ = 0;
    XMSG stored;
    std::unique_ptr<MsgHandle> last = area_->OpenMsg(MOPEN_READ, area_->NumMsg());
    if (last && last->ReadMsg(&stored, 0, 0, nullptr, 0, nullptr) != static_cast<uint32_t>(-1)) {
      new_uid_ = stored.umsgid;
    }
  }
  return 1;
}

int SQUISH::DeleteNewMsg() {
  DropProbe();
  if (new_pending_) WriteBarrier();  // stored first, then killed, as any other
  if (!Current() || new_uid_ == 0) return 0;
  // From the end back: another program may have added messages after it meanwhile.
  for (uint32_t n = area_->NumMsg(); n >= 1; --n) {
    XMSG x;
    std::unique_ptr<MsgHandle> m = area_->OpenMsg(MOPEN_READ, n);
    if (!m || m->ReadMsg(&x, 0, 0, nullptr, 0, nullptr) == static_cast<uint32_t>(-1)) continue;
    m.reset();
    if (x.umsgid != new_uid_) continue;
    if (area_->KillMsg(n) != 0) {
      Fail();
      return 0;
    }
    if (n <= msg_num_ && msg_num_ > 0) --msg_num_;  // the scan's numbers moved down by one
    new_uid_ = 0;
    return 1;
  }
  return 0;
}

int SQUISH::WriteOneMsg(cMSG* msg) {
  if (just_deleted_) return RefuseDeleted();
  return WriteMsgAs(msg, msg_num_);
}

int SQUISH::RefuseDeleted() {
  // The area closed the gap: the current number names the message after the deleted one,
  // which a rewrite or a second deletion would hit instead.
  SetFailureText("the message was deleted");
  return 0;
}

int SQUISH::DeleteMsg() {
  if (just_deleted_) return RefuseDeleted();
  DropProbe();
  // A copy of this message written to another base may not be durable yet: the area cannot
  // keep a deleted message aside, so every pending write is made durable first.
  if (Current() && WritesPending() && !WriteBarrier()) {
    SetFailureText("the copies written before could not be made durable");
    g_log.Level(kLogTrace) << "SQUISH.DeleteMsg: Unable to delete message '" << MsgName()
                           << "', code: " << MsgApiErr() << ", errno: " << errno << '\n';
    return 0;
  }
  if (Current() && area_->KillMsg(msg_num_) == 0) {
    just_deleted_ = 1;
    return 1;
  }
  Fail();
  g_log.Level(kLogTrace) << "SQUISH.DeleteMsg: Unable to delete message '" << MsgName()
                         << "', code: " << MsgApiErr() << ", errno: " << errno << '\n';
  return 0;
}

// Gives the visit count and then the current number: after the first message is deleted, the next
// one is "#2(1)".
std::string SQUISH::MsgName() {
  return name_ + "#" + std::to_string(visits_) + "(" + std::to_string(msg_num_) + ")";
}

// For 14 November 2023, 22:13:20 local time, the date is 43 << 9 | 11 << 5 | 14 = 22382 and the
// time 22 << 11 | 13 << 5 | 10 = 45482. Both fields are zeroed first, so a failed conversion
// leaves the pair that UnpackDate reads as no date.
void SQUISH::PackDate(int64_t t, uint16_t* date, uint16_t* time) {
  *date = *time = 0;
  std::tm tm{};
  if (!Os().LocalTime(t, &tm)) return;
  // Seven bits hold the years 1980 to 2107.
  int year = tm.tm_year + 1900 - 1980;
  if (year < 0 || year > 127) return;  // outside what the fields can hold: no date
  *date = static_cast<uint16_t>((year << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  *time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

int64_t SQUISH::UnpackDate(uint16_t date, uint16_t time) {
  if (date == 0 && time == 0) return 0;
  // The start of the last day converted is kept while the time zone stays the same, for a
  // day whose UTC offset does not change (midnight to midnight is 24 hours, both at 00:00):
  // most messages of an area are of a few days.
  struct DayStart {
    uint64_t serial = 0;
    uint16_t date = 0;
    int64_t start = 0;
    bool uniform = false;
  };
  // One day per thread, so no lock is needed.
  thread_local DayStart day;
  const uint64_t serial = Os().TimeZoneSerial();
  const unsigned hour = time >> 11, min = (time >> 5) & 0x3F, sec = (time & 0x1F) * 2;
  // The fields can hold values no clock shows, such as hour 31 or second 62. Those, and a serial
  // of 0, take the full conversion at the end.
  if (serial != 0 && hour < 24 && min < 60 && sec < 60) {
    if (day.serial != serial || day.date != date) {
      day = DayStart();
      std::tm a{}, b{};
      a.tm_isdst = b.tm_isdst = -1;
      a.tm_mday = date & 0x1F;
      b.tm_mday = a.tm_mday + 1;
      a.tm_mon = b.tm_mon = ((date >> 5) & 0x0F) - 1;
      a.tm_year = b.tm_year = (date >> 9) + 80;
      // The conversion normalises its argument: 31 February comes back as a day in March.
      // Comparing with the wanted day and month keeps such a date from being cached as uniform.
      const int want_mday = a.tm_mday, want_mon = a.tm_mon;
      const int64_t t0 = Os().MakeLocalTime(&a);
      const int64_t t1 = Os().MakeLocalTime(&b);
      day.serial = serial;
      day.date = date;
      day.start = t0;
      day.uniform = t0 != -1 && t1 - t0 == 86400 && a.tm_hour == 0 && b.tm_hour == 0 &&
                    a.tm_mday == want_mday && a.tm_mon == want_mon && b.tm_min == 0;
    }
    // On a uniform day, 01:02:04 is simply 3600 + 120 + 4 = 3724 seconds after midnight.
    if (day.uniform) return day.start + hour * 3600 + min * 60 + sec;
  }
  // On a day when the clocks change, counting from midnight could be off by the shift, so the time
  // is converted whole. A tm_isdst of -1 leaves it to the library whether summer time applies.
  std::tm tm{};
  tm.tm_isdst = -1;
  tm.tm_mday = date & 0x1F;
  tm.tm_mon = ((date >> 5) & 0x0F) - 1;
  tm.tm_year = (date >> 9) + 80;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 0x3F;
  tm.tm_sec = (time & 0x1F) * 2;
  return Os().MakeLocalTime(&tm);
}
