/*
 * Reads, views and writes a single message through a handle that borrows the area's files, index
 * and lock. Load fetches the frame header and the raw stored header, and the read calls refuse
 * until it has succeeded; the header is decoded only when Xmsg is first asked for it. WriteMsg
 * either stores a whole message and then accepts further text for it, or hands over to
 * RewriteInPlace, which changes an existing frame without moving it. Both write paths share
 * text_pos_, the place where the next appended piece goes.
 */
#include "msgapi/squish_msg.h"

#include <cstring>
#include <string>

#include "msgapi/squish_internal.h"

// Message numbers start at 1 and index records at 0. The id is taken now because a number can
// shift when messages are deleted; uid_ stays unset here when n is 0 or past the end.
SquishMsg::SquishMsg(SquishArea* area, int mode, uint32_t n) : area_(area), mode_(mode), n_(n) {
  if (n != 0 && n <= area->idx_.size()) uid_ = area->idx_[n - 1].umsgid;
}

SquishMsg::~SquishMsg() {
  if (area_ != nullptr) CloseMsg();
}

// Gives back the handle's place in the area's count of open messages. The area is reached through
// a plain pointer, so it must still exist here. A second call fails with MERR_BADH, and the
// destructor skips a handle already closed.
int SquishMsg::CloseMsg() {
  if (area_ == nullptr) {
    SetMsgApiErr(MERR_BADH);
    return -1;
  }
  --area_->open_msgs_;
  area_ = nullptr;
  return 0;
}

// Needs n_ between 1 and the index size, as it is not checked here. loaded_ is set last, so a
// failure part way leaves a new handle refusing reads.
int SquishMsg::Load() {
  SquishArea* a = area_;
  ofs_ = a->idx_[n_ - 1].ofs;
  if (!a->ReadFrameHeader(ofs_, &frame_) || !a->CheckMessageFrame(ofs_, frame_)) return 0;
  if (!a->ReadData(static_cast<uint64_t>(ofs_) + sq::kFrameHeaderSize, sizeof raw_xmsg_,
                   raw_xmsg_)) {
    SetMsgApiErr(MERR_BADF);
    return 0;
  }
  raw_uid_ = a->idx_[n_ - 1].umsgid;
  raw_pending_ = true;
  loaded_ = true;
  return 1;
}

// Decodes at most once per load. The id comes from the index record as it was at load time, not
// from the stored bytes, and MSGUID marks it as present. With nothing loaded or written, a default
// header is made so that the reference is valid.
const XMSG& SquishMsg::Xmsg() {
  if (raw_pending_) {
    XMSG& x = xmsg_.emplace();
    sq::DecodeXmsg(raw_xmsg_, &x);
    x.umsgid = raw_uid_;
    x.attr |= MSGUID;
    raw_pending_ = false;
  } else if (!xmsg_) {
    xmsg_.emplace();
  }
  return *xmsg_;
}

// Tells whether ViewMsg can hand out the body without a copy; a caller that gets 0 can still use
// ReadMsg. An empty body needs no window.
int SquishMsg::CanView() {
  if (area_ == nullptr || !loaded_ || mode_ == MOPEN_WRITE) return 0;
  const uint64_t body = static_cast<uint64_t>(ofs_) + sq::kFrameHeaderSize + sq::kXmsgSize;
  const uint32_t total = frame_.msg_length - sq::kXmsgSize;
  return total == 0 || area_->ViewData(body, total) != nullptr;
}

uint32_t SquishMsg::GetTextLen() {
  if (area_ == nullptr || !loaded_) {
    SetMsgApiErr(area_ == nullptr ? MERR_BADH : MERR_EACCES);
    return static_cast<uint32_t>(-1);
  }
  return TextLen();
}

uint32_t SquishMsg::GetCtrlLen() {
  if (area_ == nullptr || !loaded_) {
    SetMsgApiErr(area_ == nullptr ? MERR_BADH : MERR_EACCES);
    return static_cast<uint32_t>(-1);
  }
  return frame_.clen;
}

// Returns the number of text bytes copied, without the NUL, or 0xFFFFFFFF on failure. Each buffer
// needs one byte more than the length passed for it, because a NUL is put after the data.
uint32_t SquishMsg::ReadMsg(XMSG* xmsg, uint32_t offset, uint32_t textlen, char* text,
                            uint32_t ctrllen, char* ctrl) {
  const uint32_t fail = static_cast<uint32_t>(-1);
  if (area_ == nullptr) {
    SetMsgApiErr(MERR_BADH);
    return fail;
  }
  if (!loaded_ || mode_ == MOPEN_WRITE) {
    SetMsgApiErr(MERR_EACCES);
    return fail;
  }
  if (xmsg != nullptr) *xmsg = Xmsg();
  const uint64_t body = static_cast<uint64_t>(ofs_) + sq::kFrameHeaderSize + sq::kXmsgSize;
  if (ctrl != nullptr && ctrllen > 0) {
    uint32_t n = ctrllen < frame_.clen ? ctrllen : frame_.clen;
    if (n > 0 && !area_->ReadData(body, n, ctrl)) {
      SetMsgApiErr(MERR_BADF);
      return fail;
    }
    ctrl[n] = '\0';
  }
  uint32_t got = 0;
  if (text != nullptr && textlen > 0) {
    uint32_t len = TextLen();
    // With 100 bytes of text, offset 90 and textlen 50, got is 10. An offset at or past the end
    // gives 0 and an empty string.
    if (offset < len) got = len - offset < textlen ? len - offset : textlen;
    if (got > 0 && !area_->ReadData(body + frame_.clen + offset, got, text)) {
      SetMsgApiErr(MERR_BADF);
      return fail;
    }
    text[got] = '\0';
  }
  return got;
}

int SquishMsg::ViewMsg(XMSG* xmsg, const char** ctrl, uint32_t* ctrllen, const char** text,
                       uint32_t* textlen) {
  if (area_ == nullptr) {
    SetMsgApiErr(MERR_BADH);
    return 0;
  }
  if (!loaded_ || mode_ == MOPEN_WRITE) {
    SetMsgApiErr(MERR_EACCES);
    return 0;
  }
  // Control information and text lie back to back after the stored header.
  const uint64_t body = static_cast<uint64_t>(ofs_) + sq::kFrameHeaderSize + sq::kXmsgSize;
  const uint32_t total = frame_.msg_length - sq::kXmsgSize;
  // One view covers both parts, so a second ViewData call cannot invalidate the first pointer.
  // With msg_length 338 and clen 40, 100 bytes are viewed and the text starts at byte 40. The
  // pointers last only until the area's next read or write.
  const char* p = total > 0 ? area_->ViewData(body, total) : "";
  if (p == nullptr) {
    SetMsgApiErr(MERR_BADF);
    return 0;
  }
  if (xmsg != nullptr) *xmsg = Xmsg();
  *ctrl = p;
  *ctrllen = frame_.clen;
  *text = p + frame_.clen;
  *textlen = TextLen();
  return 1;
}

int SquishMsg::WriteMsg(int append, const XMSG* xmsg, const char* text, uint32_t textlen,
                        uint32_t totlen, uint32_t ctrllen, const char* ctrl) {
  if (area_ == nullptr) {
    SetMsgApiErr(MERR_BADH);
    return -1;
  }
  if (mode_ == MOPEN_READ) {
    SetMsgApiErr(MERR_EACCES);
    return -1;
  }
  if (text == nullptr) textlen = 0;
  if (ctrl == nullptr) ctrllen = 0;
  if (mode_ == MOPEN_WRITE || mode_ == MOPEN_RW) {
    return RewriteInPlace(append, xmsg, text, textlen, totlen, ctrllen, ctrl);
  }
  if (!written_) {
    // The first write stores the whole message at once; an XMSG is required.
    if (xmsg == nullptr) {
      SetMsgApiErr(MERR_BADA);
      return -1;
    }
    uint32_t ofs = 0, uid = 0;
    // A uid_ of 0 adds a new message; another value replaces the message with that id, which it
    // keeps.
    if (!area_->StoreMessage(uid_, *xmsg, ctrl, ctrllen, text, textlen, totlen, &ofs, &uid)) {
      return -1;
    }
    written_ = true;
    uid_ = uid;
    ofs_ = ofs;
    // The later pieces take their position and limit from this header, so it must match what was
    // stored.
    if (!area_->ReadFrameHeader(ofs_, &frame_)) return -1;
    text_pos_ = textlen;
    return 0;
  }
  // A further piece of text for the frame written by the first call.
  uint32_t at = append ? text_pos_ : 0;
  // Done in 64 bits so that the sum cannot wrap. With 100 bytes declared and 60 written, an append
  // of 50 would reach 110 and is refused. The frame header needs no change afterwards, as it
  // already counts the declared length.
  if (static_cast<uint64_t>(at) + textlen > TextLen() - 0ull) {
    area_->Refuse("the text given does not fit the length declared for it", MERR_TOOBIG);
    return -1;
  }
  if (!area_->BeginChange()) return -1;
  const uint64_t pos =
      static_cast<uint64_t>(ofs_) + sq::kFrameHeaderSize + sq::kXmsgSize + frame_.clen + at;
  int ok = area_->WriteData(pos, text, textlen) && area_->SyncFiles();
  // The lock is given up before the result is looked at, so a failed write does not keep it.
  area_->EndChange();
  if (!ok) return -1;
  text_pos_ = at + textlen;
  return 0;
}

int SquishMsg::RewriteInPlace(int append, const XMSG* xmsg, const char* text, uint32_t textlen,
                              uint32_t totlen, uint32_t ctrllen, const char* ctrl) {
  // The new contents must fit in the space the message uses now.
  if (!append && static_cast<uint64_t>(sq::kXmsgSize) + totlen + ctrllen > frame_.msg_length) {
    area_->Refuse("the rewritten message is bigger than its frame", MERR_TOOBIG);
    return -1;
  }
  if (!area_->BeginChange()) return -1;
  struct Unlock {
    SquishArea* a;
    // Releases the lock on every return below, including the failures.
    ~Unlock() { a->EndChange(); }
  } unlock{area_};
  const uint64_t base = static_cast<uint64_t>(ofs_) + sq::kFrameHeaderSize;
  if (xmsg != nullptr) {
    // Works on a copy, so the caller's header is untouched and the message keeps its id whatever
    // umsgid was passed.
    XMSG stored = *xmsg;
    stored.attr |= MSGUID;
    stored.umsgid = uid_;
    char buf[sq::kXmsgSize];
    sq::EncodeXmsg(stored, buf);
    if (!area_->WriteData(base, buf, sizeof buf)) return -1;
    xmsg_ = stored;
    raw_pending_ = false;
    // The index record's hash and read bit follow the header.
    for (uint32_t i = 0; i < area_->idx_.size(); ++i) {
      // Searched by id, not by n_, because BeginChange may have reloaded an index that another
      // program changed.
      if (area_->idx_[i].umsgid != uid_) continue;
      // SquishHash leaves the top bit clear, which makes room for the read bit in the same field.
      area_->idx_[i].hash = sq::SquishHash(stored.to, sizeof stored.to) |
                            ((stored.attr & 0x4u) ? sq::kHashReadBit : 0);
      if (!area_->WriteIndexRecords(i, 1)) return -1;
      break;
    }
  }
  // With all three lengths zero only the header is rewritten and the old body stays.
  if (!append && (ctrllen > 0 || textlen > 0 || totlen > 0)) {
    frame_.clen = ctrllen;
    frame_.msg_length = sq::kXmsgSize + ctrllen + totlen;
    if (textlen > totlen) {
      area_->Refuse("the text is longer than the total length given for it", MERR_TOOBIG);
      return -1;
    }
    std::string bytes(ctrl != nullptr ? ctrl : "", ctrllen);
    bytes.append(text != nullptr ? text : "", textlen);
    // Zeros fill the part of the text still to come, so no old bytes show there. With ctrllen 20,
    // textlen 50 and totlen 80, 100 bytes are written, the last 30 zero, and msg_length becomes
    // 338.
    bytes.resize(static_cast<size_t>(ctrllen) + totlen, '\0');
    if (!area_->WriteData(base + sq::kXmsgSize, bytes.data(), bytes.size()) ||
        !area_->WriteFrameHeader(ofs_, frame_)) {
      return -1;
    }
    text_pos_ = textlen;
  } else if (append && textlen > 0) {
    if (static_cast<uint64_t>(text_pos_) + textlen > TextLen()) {
      area_->Refuse("the text given does not fit the length declared for it", MERR_TOOBIG);
      return -1;
    }
    if (!area_->WriteData(base + sq::kXmsgSize + frame_.clen + text_pos_, text, textlen)) {
      return -1;
    }
    text_pos_ += textlen;
  }
  // One sync covers the header, index record and body written above.
  return area_->SyncFiles() ? 0 : -1;
}
