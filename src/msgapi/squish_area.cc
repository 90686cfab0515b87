// The Squish area: opening and creating, the lock, the frame chains, killing and storing.

#include "msgapi/squish_area.h"

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "core/log_stream.h"
#include "msgapi/squish_internal.h"
#include "msgapi/squish_msg.h"

namespace {

constexpr size_t kWindowBytes = 256 * 1024;
constexpr uint64_t kMaxOffset = 0xFFFFFFFFull;  // frame offsets are 32 bits
unsigned g_lock_wait_seconds = 5;

// The path of name + ext as it exists (lower-case extension first, then upper case); the
// lower-case form when neither exists.
std::string ExistingPath(const std::string& name, const char* lower) {
  std::string low = name + lower;
  if (Os().CheckAccess(low, Access::kExists, nullptr)) return low;
  std::string up = name;
  for (const char* p = lower; *p; ++p) up += (*p >= 'a' && *p <= 'z') ? char(*p - 32) : *p;
  if (Os().CheckAccess(up, Access::kExists, nullptr)) return up;
  return low;
}

bool Exists(const std::string& path) { return Os().CheckAccess(path, Access::kExists, nullptr); }

int ReadAt(File* f, uint64_t off, size_t n, char* out) {
  size_t got = 0;
  while (got < n) {
    long r = f->ReadAt(out + got, n - got, off + got, nullptr);
    if (r <= 0) return 0;
    got += static_cast<size_t>(r);
  }
  return 1;
}

int WriteAt(File* f, uint64_t off, const char* data, size_t n) {
  return n == 0 || f->WriteAt(data, n, off, nullptr);
}

int64_t FileSize(File* f) {
  uint64_t size = 0;
  if (!f->Size(&size, nullptr)) return -1;
  return static_cast<int64_t>(size);
}

// Writes a new file holding bytes under path without ever replacing one: a temporary file,
// synced, then linked to path (which fails when path exists). 1, or 0 with *err_no.
int CreateFileWith(const std::string& path, const std::string& bytes, int* err_no) {
  std::string tmp = path + ".sulvex-new";
  std::unique_ptr<File> f;
  Os().Remove(tmp, nullptr);
  if (!Os().CreateExclusive(tmp, &f, err_no)) return 0;
  bool ok = (bytes.empty() || f->Write(bytes.data(), bytes.size(), err_no)) && f->Sync(err_no);
  ok = f->Close(err_no) && ok;
  int e = 0;
  bool linked = ok && Os().Link(tmp, path, &e);
  Os().Remove(tmp, nullptr);
  if (ok && !linked && (e == EPERM || e == ENOTSUP || e == EOPNOTSUPP)) {
    // A file system without hard links: created in place, never over an existing file.
    std::unique_ptr<File> g;
    if (!Os().CreateExclusive(path, &g, err_no)) return 0;
    bool done = (bytes.empty() || g->Write(bytes.data(), bytes.size(), err_no)) && g->Sync(err_no);
    done = g->Close(err_no) && done;
    if (!done) Os().Remove(path, nullptr);
    return done ? 1 : 0;
  }
  if (!linked && ok && err_no) *err_no = e;
  return linked ? 1 : 0;
}

}  // namespace

void SetSquishLockWait(unsigned seconds) { g_lock_wait_seconds = seconds; }

int SquishValidate(const std::string& name) {
  return Exists(ExistingPath(name, ".sqd")) && Exists(ExistingPath(name, ".sqi")) ? 1 : 0;
}

std::unique_ptr<MsgArea> SquishOpenArea(const std::string& name, int mode, int /*type*/) {
  return SquishArea::Open(name, mode);
}

std::unique_ptr<SquishArea> SquishArea::Open(const std::string& name, int mode) {
  if (name.empty()) {
    SetMsgApiErr(MERR_BADNAME);
    return nullptr;
  }
  std::string sqd = ExistingPath(name, ".sqd");
  std::string sqi = ExistingPath(name, ".sqi");
  bool present = Exists(sqd);
  if (mode == MSGAREA_CREATE && (present || Exists(sqi))) {
    SetMsgApiErr(MERR_EACCES);  // creating never replaces an area
    return nullptr;
  }
  if ((mode == MSGAREA_CREATE || mode == MSGAREA_CRIFNEC) && !present) {
    // The index first: a crash between the two leaves no .sqd, so no area.
    int e = 0;
    if (!Exists(sqi) && !CreateFileWith(sqi, std::string(), &e)) {
      SetMsgApiErr(e == ENOENT ? MERR_NOENT : MERR_NODS);
      return nullptr;
    }
    sq::BaseHeader h;
    std::strncpy(h.base, name.c_str(), sizeof h.base - 1);
    std::string bytes(sq::kBaseHeaderSize, '\0');
    sq::EncodeBaseHeader(h, &bytes[0]);
    if (!CreateFileWith(sqd, bytes, &e) && e != EEXIST) {
      SetMsgApiErr(e == ENOENT ? MERR_NOENT : MERR_NODS);
      return nullptr;
    }
  }

  std::unique_ptr<SquishArea> a(new SquishArea());
  a->name_ = name;
  a->sqd_path_ = sqd;
  a->sqi_path_ = sqi;
  int e = 0;
  if (!Os().Open(sqd, OpenMode::kReadWrite, &a->sqd_, &e)) {
    if (e == EACCES || e == EROFS) {
      a->read_only_ = true;
      if (!Os().Open(sqd, OpenMode::kRead, &a->sqd_, &e)) a->sqd_.reset();
    }
    if (!a->sqd_) {
      SetMsgApiErr(e == ENOENT ? MERR_NOENT : MERR_EACCES);
      return nullptr;
    }
  }
  OpenMode imode = a->read_only_ ? OpenMode::kRead : OpenMode::kReadWrite;
  if (!Os().Open(sqi, imode, &a->sqi_, &e)) {
    SetMsgApiErr(e == ENOENT ? MERR_NOENT : MERR_EACCES);
    return nullptr;
  }
  if (!a->LoadHeader() || !a->LoadIndex()) return nullptr;
  a->sqd_id_ = IdOf(a->sqd_.get());
  a->sqi_id_ = IdOf(a->sqi_.get());
  return a;
}

SquishArea::~SquishArea() { CloseArea(); }

int SquishArea::CloseArea() {
  if (open_msgs_ > 0) {
    SetMsgApiErr(MERR_EOPEN);
    return -1;
  }
  if (locked_) EndChange();
  int ok = 1;
  if (sqi_) ok = sqi_->Close(nullptr) && ok;
  if (sqd_) ok = sqd_->Close(nullptr) && ok;
  sqi_.reset();
  sqd_.reset();
  if (!ok) {
    SetMsgApiErr(MERR_NODS);
    return -1;
  }
  return 0;
}

int SquishArea::SameFiles() {
  return sqd_ && sqi_ && NamesFile(sqd_path_, sqd_id_) && NamesFile(sqi_path_, sqi_id_);
}

int SquishArea::Revalidate() {
  if (locked_ || open_msgs_ > 0 || !SameFiles()) return 0;
  const sq::BaseHeader before = hdr_;
  if (!LoadHeader()) return 0;
  const sq::BaseHeader& h = hdr_;
  const bool same = h.num_msg == before.num_msg && h.uid == before.uid &&
                    h.begin_frame == before.begin_frame && h.last_frame == before.last_frame &&
                    h.free_frame == before.free_frame &&
                    h.last_free_frame == before.last_free_frame &&
                    h.end_frame == before.end_frame && idx_.size() == h.num_msg;
  if (same) return 1;
  clean_ = false;  // another program's change: the next one of ours looks at the links first
  return LoadIndex();
}

void SquishArea::Refuse(const std::string& what, uint16_t code) const {
  g_log.Level(kLogError) << "Squish area '" << name_ << "': " << what << '\n';
  SetMsgApiErr(code);
}

int64_t SquishArea::DataFileSize() {
  sqd_size_ = FileSize(sqd_.get());
  return sqd_size_;
}

int SquishArea::LoadHeader() {
  char buf[sq::kBaseHeaderSize];
  win_.clear();
  if (DataFileSize() < static_cast<int64_t>(sq::kBaseHeaderSize) ||
      !ReadAt(sqd_.get(), 0, sizeof buf, buf)) {
    Refuse("the base header cannot be read", MERR_BADF);
    return 0;
  }
  sq::BaseHeader h;
  sq::DecodeBaseHeader(buf, &h);
  if (const char* why = sq::BaseHeaderProblem(h, static_cast<uint64_t>(sqd_size_))) {
    Refuse(std::string("bad base header (") + why + ")", MERR_BADF);
    return 0;
  }
  hdr_ = h;
  return 1;
}

int SquishArea::LoadIndex() {
  uint64_t need = static_cast<uint64_t>(hdr_.num_msg) * sq::kIndexRecordSize;
  int64_t size = FileSize(sqi_.get());
  if (size < 0 || static_cast<uint64_t>(size) < need) {
    Refuse("the index holds fewer records than the header counts messages", MERR_BADF);
    return 0;
  }
  std::string buf(need, '\0');
  if (need > 0 && !ReadAt(sqi_.get(), 0, need, &buf[0])) {
    Refuse("the index cannot be read", MERR_BADF);
    return 0;
  }
  idx_.resize(hdr_.num_msg);
  for (uint32_t i = 0; i < hdr_.num_msg; ++i) {
    sq::DecodeIndexRecord(&buf[i * sq::kIndexRecordSize], &idx_[i]);
  }
  // A deletion shifts the records after the one it removes down by one, then writes the header.
  // Stopped in between (even inside the shift: a killed write ends at a page boundary, which
  // falls between two 4-byte fields), one record is left over: the last one that was moved
  // down still names the frame of the record after it. Two records never name one frame, so
  // the first of such a pair goes; the area holds one message less than the header says.
  stopped_kill_ = false;
  for (size_t i = 0; i + 1 < idx_.size();) {
    if (idx_[i].ofs != 0 && idx_[i].ofs == idx_[i + 1].ofs) {
      idx_.erase(idx_.begin() + static_cast<std::ptrdiff_t>(i));
      stopped_kill_ = true;
    } else {
      ++i;
    }
  }
  // Deleting the last message shifts nothing: stopped after its frame went onto the free
  // chain, the last record still names that frame, which holds no message any more.
  if (!idx_.empty()) {
    const uint32_t ofs = idx_.back().ofs;
    char frame[sq::kFrameHeaderSize];
    sq::FrameHeader fh;
    if (ofs >= hdr_.len &&
        static_cast<uint64_t>(ofs) + sizeof frame <= static_cast<uint64_t>(sqd_size_) &&
        ReadAt(sqd_.get(), ofs, sizeof frame, frame)) {
      sq::DecodeFrameHeader(frame, &fh);
      if (fh.id == sq::kFrameId && fh.frame_type == sq::kFrameFree && fh.msg_length == 0) {
        idx_.pop_back();
        stopped_kill_ = true;
      }
    }
  }
  if (stopped_kill_) hdr_.num_msg = hdr_.high_msg = static_cast<uint32_t>(idx_.size());
  return 1;
}

int SquishArea::BeginChange() {
  if (read_only_) {
    SetMsgApiErr(MERR_EACCES);
    return 0;
  }
  int e = 0;
  // As the other programs do: retry for a few seconds while another holds the lock.
  unsigned waited = 0;
  while (!sqd_->TryLock(0, 1, &e)) {
    if (e != EAGAIN && e != EACCES) {
      Refuse("the area lock cannot be taken, errno: " + std::to_string(e), MERR_SHARE);
      return 0;
    }
    if (waited >= g_lock_wait_seconds) {
      Refuse("the area is locked by another process", MERR_SHARE);
      return 0;
    }
    Os().SleepSeconds(1);
    ++waited;
  }
  locked_ = true;
  sq::BaseHeader before = hdr_;
  if (!LoadHeader()) {
    EndChange();
    return 0;
  }
  const sq::BaseHeader& h = hdr_;
  bool same = h.num_msg == before.num_msg && h.uid == before.uid &&
              h.begin_frame == before.begin_frame && h.last_frame == before.last_frame &&
              h.free_frame == before.free_frame && h.last_free_frame == before.last_free_frame &&
              h.end_frame == before.end_frame && idx_.size() == h.num_msg;
  if (!same && !LoadIndex()) {
    EndChange();
    return 0;
  }
  // A change of ours that ran to its end, with nobody else's since, left nothing to set right.
  if (!(same && clean_) && !Repair()) {
    EndChange();
    return 0;
  }
  clean_ = false;
  return 1;
}

void SquishArea::EndChange() {
  if (!locked_) return;
  sqd_->Unlock(0, 1, nullptr);
  locked_ = false;
}

int SquishArea::ReadData(uint64_t off, size_t n, char* out) {
  if (off >= win_off_ && off + n <= win_off_ + win_.size()) {
    std::memcpy(out, win_.data() + (off - win_off_), n);
    return 1;
  }
  // A change reads a few frame headers here and there: no window for those.
  if (locked_ || n > kWindowBytes / 2) return ReadAt(sqd_.get(), off, n, out);
  const char* p = ViewData(off, n);
  if (p == nullptr) return 0;
  std::memcpy(out, p, n);
  return 1;
}

const char* SquishArea::ViewData(uint64_t off, size_t n) {
  if (off >= win_off_ && off + n <= win_off_ + win_.size()) return win_.data() + (off - win_off_);
  if (locked_ || n > kWindowBytes / 2) return nullptr;
  // The window grows while the reads go on where the last one ended (a scan reads the frames
  // in file order) and starts small again after a jump.
  const bool sequential = !win_.empty() && off >= win_off_ && off <= win_off_ + win_.size() + 4096;
  win_fill_ = sequential ? (win_fill_ * 2 > kWindowBytes ? kWindowBytes : win_fill_ * 2) : 4096;
  size_t want = win_fill_ > n ? win_fill_ : n;
  win_.resize(want);
  win_off_ = off;
  size_t got = 0;
  while (got < want) {
    long r = sqd_->ReadAt(&win_[got], want - got, off + got, nullptr);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  win_.resize(got);
  return got < n ? nullptr : win_.data();
}

int SquishArea::WriteData(uint64_t off, const char* data, size_t n) {
  win_.clear();
  if (!WriteAt(sqd_.get(), off, data, n)) {
    SetMsgApiErr(MERR_NODS);
    return 0;
  }
  if (static_cast<int64_t>(off + n) > sqd_size_) sqd_size_ = static_cast<int64_t>(off + n);
  return 1;
}

int SquishArea::ReadFrameHeader(uint32_t ofs, sq::FrameHeader* fh) {
  char buf[sq::kFrameHeaderSize];
  if (ofs < hdr_.len || ofs >= hdr_.end_frame ||
      static_cast<uint64_t>(ofs) + sq::kFrameHeaderSize > static_cast<uint64_t>(sqd_size_) ||
      !ReadData(ofs, sizeof buf, buf)) {
    SetMsgApiErr(MERR_BADF);
    return 0;
  }
  sq::DecodeFrameHeader(buf, fh);
  if (fh->id != sq::kFrameId || fh->next_frame > hdr_.end_frame ||
      fh->prev_frame > hdr_.end_frame) {
    SetMsgApiErr(MERR_BADF);
    return 0;
  }
  return 1;
}

int SquishArea::WriteFrameHeader(uint32_t ofs, const sq::FrameHeader& fh) {
  char buf[sq::kFrameHeaderSize];
  sq::EncodeFrameHeader(fh, buf);
  return WriteData(ofs, buf, sizeof buf);
}

int SquishArea::WriteBaseHeader() {
  char buf[sq::kBaseHeaderSize];
  sq::EncodeBaseHeader(hdr_, buf);
  return WriteData(0, buf, sizeof buf);
}

int SquishArea::WriteIndexRecords(uint32_t first, uint32_t count) {
  std::string buf(static_cast<size_t>(count) * sq::kIndexRecordSize, '\0');
  for (uint32_t i = 0; i < count; ++i) {
    sq::EncodeIndexRecord(idx_[first + i], &buf[i * sq::kIndexRecordSize]);
  }
  if (!WriteAt(sqi_.get(), static_cast<uint64_t>(first) * sq::kIndexRecordSize, buf.data(),
               buf.size())) {
    SetMsgApiErr(MERR_NODS);
    return 0;
  }
  return 1;
}

int SquishArea::SyncFiles() {
  if (!sqd_->Sync(nullptr) || !sqi_->Sync(nullptr)) {
    SetMsgApiErr(MERR_NODS);
    return 0;
  }
  return 1;
}

int SquishArea::CheckMessageFrame(uint32_t ofs, const sq::FrameHeader& fh) {
  switch (fh.frame_type) {
    case sq::kFrameNormal: break;
    case sq::kFrameFree: SetMsgApiErr(MERR_BADMSG); return 0;
    case sq::kFrameUpdate: SetMsgApiErr(MERR_SHARE); return 0;
    default: SetMsgApiErr(MERR_BADF); return 0;
  }
  uint64_t end = static_cast<uint64_t>(ofs) + sq::kFrameHeaderSize + fh.msg_length;
  if (fh.msg_length < sq::kXmsgSize || fh.msg_length > fh.frame_length ||
      fh.clen > fh.msg_length - sq::kXmsgSize || end > hdr_.end_frame) {
    SetMsgApiErr(MERR_BADF);
    return 0;
  }
  if (end > static_cast<uint64_t>(sqd_size_) &&
      (DataFileSize() < 0 || end > static_cast<uint64_t>(sqd_size_))) {
    SetMsgApiErr(MERR_BADF);
    return 0;
  }
  return 1;
}

int SquishArea::FreeEnd(int tail, uint32_t* ofs, sq::FrameHeader* fh) {
  const uint32_t cur = tail ? hdr_.last_free_frame : hdr_.free_frame;
  *ofs = cur;
  return cur != 0 && ReadFrameHeader(cur, fh) && fh->frame_type == sq::kFrameFree &&
         fh->next_frame != cur && fh->prev_frame != cur &&
         !(tail ? fh->next_frame != 0 : fh->prev_frame != 0) &&
         static_cast<uint64_t>(cur) + sq::kFrameHeaderSize + fh->frame_length <= hdr_.end_frame;
}

int SquishArea::AllocateFrame(uint64_t total, Room* room) {
  // A free frame at either end of the free chain when it is big enough: taking one there
  // changes only links that the base header names, which Repair can set right after a crash.
  // A chain end that does not hold together is not used.
  for (int tail = 0; tail < 2; ++tail) {
    uint32_t cur = 0;
    sq::FrameHeader fh;
    if (!FreeEnd(tail, &cur, &fh) || fh.frame_length < total) continue;
    room->ofs = cur;
    room->frame_length = fh.frame_length;
    room->kind = tail ? Room::kFreeTail : Room::kFreeHead;
    room->free_fh = fh;
    return 1;
  }
  uint64_t end = static_cast<uint64_t>(hdr_.end_frame) + sq::kFrameHeaderSize + total;
  if (end > kMaxOffset) {
    Refuse("the message does not fit: the data file would pass 4 GB", MERR_LIMIT);
    return 0;
  }
  room->ofs = hdr_.end_frame;
  room->frame_length = static_cast<uint32_t>(total);
  room->kind = Room::kEnd;
  return 1;
}

void SquishArea::TakeRoom(const Room& room) {
  if (room.kind == Room::kEnd) {
    hdr_.end_frame = room.ofs + sq::kFrameHeaderSize + room.frame_length;
  } else if (room.kind == Room::kFreeHead) {
    hdr_.free_frame = room.free_fh.next_frame;
    if (hdr_.free_frame == 0) hdr_.last_free_frame = 0;
  } else {
    hdr_.last_free_frame = room.free_fh.prev_frame;
    if (hdr_.last_free_frame == 0) hdr_.free_frame = 0;
  }
}

int SquishArea::LinkAfter(uint32_t prev, uint32_t ofs) {
  if (prev == 0) return 1;
  sq::FrameHeader p;
  if (!ReadFrameHeader(prev, &p) || p.frame_type != sq::kFrameNormal || p.next_frame == ofs) {
    return 1;
  }
  p.next_frame = ofs;
  return WriteFrameHeader(prev, p);
}

int SquishArea::DetachFreeNeighbour(const Room& room) {
  sq::FrameHeader f;
  if (room.kind == Room::kFreeHead && room.free_fh.next_frame != 0 &&
      ReadFrameHeader(room.free_fh.next_frame, &f) && f.frame_type == sq::kFrameFree) {
    f.prev_frame = 0;
    return WriteFrameHeader(room.free_fh.next_frame, f);
  }
  if (room.kind == Room::kFreeTail && room.free_fh.prev_frame != 0 &&
      ReadFrameHeader(room.free_fh.prev_frame, &f) && f.frame_type == sq::kFrameFree) {
    f.next_frame = 0;
    return WriteFrameHeader(room.free_fh.prev_frame, f);
  }
  return 1;
}

int SquishArea::Repair() {
  if (stopped_kill_ && !FinishStoppedKill()) return 0;
  // The links at the ends of both chains, as the base header names them.
  sq::FrameHeader fh;
  if (hdr_.last_frame != 0 && ReadFrameHeader(hdr_.last_frame, &fh)) {
    bool dirty = false;
    if (fh.frame_type == sq::kFrameFree && fh.msg_length >= sq::kXmsgSize &&
        fh.msg_length <= fh.frame_length && hdr_.num_msg > 0 &&
        idx_[hdr_.num_msg - 1].ofs == hdr_.last_frame) {
      // Taken from the free chain for the last message stored; its type was not switched.
      fh.frame_type = sq::kFrameNormal;
      fh.prev_frame = hdr_.num_msg >= 2 ? idx_[hdr_.num_msg - 2].ofs : 0;
      dirty = true;
    }
    if (fh.frame_type == sq::kFrameNormal && fh.next_frame != 0) {
      fh.next_frame = 0;
      dirty = true;
    }
    if (dirty && !WriteFrameHeader(hdr_.last_frame, fh)) return 0;
    sq::FrameHeader p;
    if (fh.frame_type == sq::kFrameNormal && fh.prev_frame != 0 &&
        ReadFrameHeader(fh.prev_frame, &p) && p.frame_type == sq::kFrameNormal &&
        p.next_frame != hdr_.last_frame) {
      p.next_frame = hdr_.last_frame;
      if (!WriteFrameHeader(fh.prev_frame, p)) return 0;
    }
  }
  if (hdr_.begin_frame != 0 && ReadFrameHeader(hdr_.begin_frame, &fh) &&
      fh.frame_type == sq::kFrameNormal && fh.prev_frame != 0) {
    fh.prev_frame = 0;
    if (!WriteFrameHeader(hdr_.begin_frame, fh)) return 0;
  }
  if (hdr_.free_frame != 0 && ReadFrameHeader(hdr_.free_frame, &fh) &&
      fh.frame_type == sq::kFrameFree && fh.prev_frame != 0) {
    fh.prev_frame = 0;
    if (!WriteFrameHeader(hdr_.free_frame, fh)) return 0;
  }
  if (hdr_.last_free_frame != 0 && ReadFrameHeader(hdr_.last_free_frame, &fh) &&
      fh.frame_type == sq::kFrameFree) {
    if (fh.next_frame != 0) {
      fh.next_frame = 0;
      if (!WriteFrameHeader(hdr_.last_free_frame, fh)) return 0;
    }
    sq::FrameHeader p;
    if (fh.prev_frame != 0 && ReadFrameHeader(fh.prev_frame, &p) &&
        p.frame_type == sq::kFrameFree && p.next_frame != hdr_.last_free_frame) {
      p.next_frame = hdr_.last_free_frame;
      if (!WriteFrameHeader(fh.prev_frame, p)) return 0;
    }
  }
  return 1;
}

int SquishArea::FinishStoppedKill() {
  std::unordered_set<uint32_t> live;
  for (const sq::IndexRecord& r : idx_) live.insert(r.ofs);
  // The records as read, the left-over one dropped: on disk it still stands among them.
  if (!idx_.empty() && (!WriteIndexRecords(0, static_cast<uint32_t>(idx_.size())) ||
                        !sqi_->Sync(nullptr))) {
    SetMsgApiErr(MERR_NODS);
    return 0;
  }
  // Stopped after the frame went onto the free chain: the header may still name it as an end
  // of the message chain, whose links already pass it by (the index is in chain order), and
  // the free chain's tail already leads to it.
  sq::FrameHeader end;
  uint32_t freed = 0;
  if (hdr_.begin_frame != 0 && live.count(hdr_.begin_frame) == 0 &&
      ReadFrameHeader(hdr_.begin_frame, &end) && end.frame_type == sq::kFrameFree) {
    freed = hdr_.begin_frame;
    hdr_.begin_frame = idx_.empty() ? 0 : idx_.front().ofs;
  }
  if (hdr_.last_frame != 0 && live.count(hdr_.last_frame) == 0 &&
      ReadFrameHeader(hdr_.last_frame, &end) && end.frame_type == sq::kFrameFree) {
    freed = hdr_.last_frame;
    hdr_.last_frame = idx_.empty() ? 0 : idx_.back().ofs;
  }
  if (hdr_.last_free_frame != 0 && ReadFrameHeader(hdr_.last_free_frame, &end) &&
      end.frame_type == sq::kFrameFree && end.next_frame != 0) {
    freed = end.next_frame;
  }
  if (freed != 0 && live.count(freed) == 0 && ReadFrameHeader(freed, &end) &&
      end.frame_type == sq::kFrameFree && end.next_frame == 0 &&
      end.prev_frame == hdr_.last_free_frame && (end.prev_frame != 0 || hdr_.free_frame == 0)) {
    if (hdr_.free_frame == 0) hdr_.free_frame = freed;
    hdr_.last_free_frame = freed;
  }
  uint32_t prev = 0, cur = hdr_.begin_frame;
  for (size_t steps = 0; cur != 0 && steps <= idx_.size() + 1; ++steps) {
    sq::FrameHeader fh;
    if (!ReadFrameHeader(cur, &fh) || fh.frame_type != sq::kFrameNormal) break;
    const uint32_t next = fh.next_frame;
    if (live.count(cur) == 0) {
      sq::FrameHeader f;
      if (prev == 0) {
        hdr_.begin_frame = next;
      } else if (ReadFrameHeader(prev, &f)) {
        f.next_frame = next;
        if (!WriteFrameHeader(prev, f)) return 0;
      }
      if (next == 0) {
        hdr_.last_frame = prev;
      } else if (ReadFrameHeader(next, &f) && f.frame_type == sq::kFrameNormal) {
        f.prev_frame = prev;
        if (!WriteFrameHeader(next, f)) return 0;
      }
      if (!FreeFrame(cur, fh)) return 0;
    } else {
      if (fh.prev_frame != prev) {  // the deletion had set the link before it past the frame
        fh.prev_frame = prev;
        if (!WriteFrameHeader(cur, fh)) return 0;
      }
      prev = cur;
    }
    cur = next;
  }
  if (idx_.empty()) hdr_.begin_frame = hdr_.last_frame = 0;
  if (!WriteBaseHeader() || !sqd_->Sync(nullptr)) {
    SetMsgApiErr(MERR_NODS);
    return 0;
  }
  sqi_->Truncate(static_cast<uint64_t>(hdr_.num_msg) * sq::kIndexRecordSize, nullptr);
  stopped_kill_ = false;
  return 1;
}

int SquishArea::FreeFrame(uint32_t ofs, sq::FrameHeader fh) {
  fh.frame_type = sq::kFrameFree;
  fh.msg_length = 0;
  fh.clen = 0;
  fh.next_frame = 0;
  fh.prev_frame = 0;
  sq::FrameHeader tail;
  // A tail that is no free end frame starts a new chain (the old one is left, unused).
  if (hdr_.last_free_frame != 0 && hdr_.last_free_frame != ofs &&
      ReadFrameHeader(hdr_.last_free_frame, &tail) && tail.frame_type == sq::kFrameFree &&
      tail.next_frame == 0) {
    fh.prev_frame = hdr_.last_free_frame;
    tail.next_frame = ofs;
    if (!WriteFrameHeader(hdr_.last_free_frame, tail)) return 0;
  } else {
    hdr_.free_frame = ofs;
  }
  hdr_.last_free_frame = ofs;
  return WriteFrameHeader(ofs, fh);
}

std::unique_ptr<MsgHandle> SquishArea::OpenMsg(int mode, uint32_t n) {
  std::unique_ptr<SquishMsg> m;
  if (mode == MOPEN_CREATE) {
    if (read_only_) {
      SetMsgApiErr(MERR_EACCES);
      return nullptr;
    }
    m.reset(new SquishMsg(this, mode, n > hdr_.num_msg ? 0 : n));
    ++open_msgs_;
  } else if (mode == MOPEN_READ || mode == MOPEN_WRITE || mode == MOPEN_RW) {
    if (n == 0 || n > hdr_.num_msg) {
      SetMsgApiErr(MERR_NOENT);
      return nullptr;
    }
    if (mode != MOPEN_READ && read_only_) {
      SetMsgApiErr(MERR_EACCES);
      return nullptr;
    }
    m.reset(new SquishMsg(this, mode, n));
    // Counted before it loads: one that fails is closed as it goes, which uncounts it.
    ++open_msgs_;
    if (!m->Load()) return nullptr;
  } else {
    SetMsgApiErr(MERR_BADA);
    return nullptr;
  }
  return m;
}

int SquishArea::KillMsg(uint32_t n) {
  if (!BeginChange()) return -1;
  struct Unlock {
    SquishArea* a;
    ~Unlock() { a->EndChange(); }
  } unlock{this};
  if (n == 0 || n > hdr_.num_msg) {
    SetMsgApiErr(MERR_NOENT);
    return -1;
  }
  const uint32_t ofs = idx_[n - 1].ofs;
  sq::FrameHeader fh;
  bool frame_ok = ReadFrameHeader(ofs, &fh) && CheckMessageFrame(ofs, fh);
  if (!frame_ok && MsgApiErr() == MERR_SHARE) return -1;  // being rewritten elsewhere

  // The index first (in place, shifted down by one): a crash before the header is written
  // shows the message after the killed one twice, never loses one.
  idx_.erase(idx_.begin() + (n - 1));
  if (n - 1 < idx_.size() &&
      !WriteIndexRecords(n - 1, static_cast<uint32_t>(idx_.size() - (n - 1)))) {
    return -1;
  }
  if (!sqi_->Sync(nullptr)) {
    SetMsgApiErr(MERR_NODS);
    return -1;
  }
  if (frame_ok) {
    // Out of the message chain, onto the free chain. Links that disagree are left alone.
    if (fh.prev_frame != 0) {
      sq::FrameHeader p;
      if (ReadFrameHeader(fh.prev_frame, &p) && p.next_frame == ofs) {
        p.next_frame = fh.next_frame;
        if (!WriteFrameHeader(fh.prev_frame, p)) return -1;
      }
    }
    if (fh.next_frame != 0) {
      sq::FrameHeader nx;
      if (ReadFrameHeader(fh.next_frame, &nx) && nx.prev_frame == ofs) {
        nx.prev_frame = fh.prev_frame;
        if (!WriteFrameHeader(fh.next_frame, nx)) return -1;
      }
    }
    if (hdr_.begin_frame == ofs) hdr_.begin_frame = fh.next_frame;
    if (hdr_.last_frame == ofs) hdr_.last_frame = fh.prev_frame;
    if (!FreeFrame(ofs, fh)) return -1;
  }
  hdr_.num_msg = hdr_.high_msg = static_cast<uint32_t>(idx_.size());
  if (hdr_.num_msg == 0) hdr_.begin_frame = hdr_.last_frame = 0;
  if (!WriteBaseHeader() || !sqd_->Sync(nullptr)) {
    SetMsgApiErr(MERR_NODS);
    return -1;
  }
  sqi_->Truncate(static_cast<uint64_t>(hdr_.num_msg) * sq::kIndexRecordSize, nullptr);
  clean_ = true;
  return 0;
}

int SquishArea::StoreMessage(uint32_t replace_uid, const XMSG& x, const char* ctrl, uint32_t ctrllen,
                             const char* text, uint32_t textlen, uint32_t totlen,
                             uint32_t* out_ofs, uint32_t* out_uid) {
  if (textlen > totlen) {
    Refuse("the text is longer than the total length given for it", MERR_TOOBIG);
    return 0;
  }
  const uint64_t total = static_cast<uint64_t>(sq::kXmsgSize) + ctrllen + totlen;
  if (total > kMaxOffset) {
    Refuse("the message is too big for a frame (" + std::to_string(total) + " bytes)",
           MERR_TOOBIG);
    return 0;
  }
  if (!BeginChange()) return 0;
  struct Unlock {
    SquishArea* a;
    ~Unlock() { a->EndChange(); }
  } unlock{this};
  uint32_t n = 0;
  if (replace_uid != 0) {
    // By its id: another program may have renumbered the area since the message was opened.
    for (uint32_t i = 0; i < idx_.size(); ++i) {
      if (idx_[i].umsgid == replace_uid) {
        n = i + 1;
        break;
      }
    }
    if (n == 0) {
      SetMsgApiErr(MERR_NOENT);  // killed meanwhile
      return 0;
    }
  }
  if (n == 0 && hdr_.num_msg >= sq::kMaxMessages) {
    Refuse("the area holds the most messages it may", MERR_LIMIT);
    return 0;
  }
  sq::FrameHeader old;
  uint32_t old_ofs = 0;
  if (n != 0) {
    old_ofs = idx_[n - 1].ofs;
    if (!ReadFrameHeader(old_ofs, &old) || !CheckMessageFrame(old_ofs, old)) return 0;
  }
  const sq::BaseHeader saved = hdr_;
  Room room;
  if (!AllocateFrame(total, &room)) return 0;
  const uint32_t ofs = room.ofs;
  const uint32_t uid = n != 0 ? idx_[n - 1].umsgid : hdr_.uid;

  // 1. The whole frame, where nothing leads yet. A free frame keeps its type and links until
  // the header has let go of it, so that the free chain holds together until then.
  sq::FrameHeader fh;
  fh.frame_length = room.frame_length;
  fh.msg_length = static_cast<uint32_t>(total);
  fh.clen = ctrllen;
  fh.frame_type = sq::kFrameNormal;
  fh.prev_frame = n != 0 ? old.prev_frame : hdr_.last_frame;
  fh.next_frame = n != 0 ? old.next_frame : 0;
  sq::FrameHeader first = fh;
  if (room.kind != Room::kEnd) {
    first.frame_type = sq::kFrameFree;
    first.prev_frame = room.free_fh.prev_frame;
    first.next_frame = room.free_fh.next_frame;
  }
  XMSG stored = x;
  stored.attr |= MSGUID;
  stored.umsgid = uid;
  std::string bytes(sq::kFrameHeaderSize + sq::kXmsgSize, '\0');
  sq::EncodeFrameHeader(first, &bytes[0]);
  sq::EncodeXmsg(stored, &bytes[sq::kFrameHeaderSize]);
  bytes.append(ctrl != nullptr ? ctrl : "", ctrl != nullptr ? ctrllen : 0);
  bytes.resize(sq::kFrameHeaderSize + sq::kXmsgSize + ctrllen, '\0');
  bytes.append(text != nullptr ? text : "", text != nullptr ? textlen : 0);
  // The declared text length not given yet is zeros (a later append fills it).
  bytes.resize(sq::kFrameHeaderSize + total, '\0');
  if (!WriteData(ofs, bytes.data(), bytes.size())) return 0;

  sq::IndexRecord rec;
  rec.ofs = ofs;
  rec.umsgid = uid;
  rec.hash = sq::SquishHash(stored.to, sizeof stored.to) |
             ((stored.attr & 0x4u) ? sq::kHashReadBit : 0);
  if (n == 0) {
    // 2. The index record beyond the count, both files synced, then the header, which makes
    // the message part of the area; then the links, which Repair would also set.
    idx_.push_back(rec);
    if (!sqd_->Sync(nullptr) || !WriteIndexRecords(hdr_.num_msg, 1) || !sqi_->Sync(nullptr)) {
      SetMsgApiErr(MERR_NODS);
      idx_.pop_back();
      return 0;
    }
    TakeRoom(room);
    hdr_.num_msg = hdr_.high_msg = hdr_.num_msg + 1;
    hdr_.uid = uid + 1;
    if (hdr_.begin_frame == 0) hdr_.begin_frame = ofs;
    hdr_.last_frame = ofs;
    if (!WriteBaseHeader()) {
      hdr_ = saved;
      idx_.pop_back();
      return 0;
    }
    if (room.kind != Room::kEnd && !WriteFrameHeader(ofs, fh)) return 0;
    if (!LinkAfter(fh.prev_frame, ofs) || !DetachFreeNeighbour(room)) return 0;
  } else {
    // 2. The header lets go of the room, then the one index record switches from the old
    // frame to the new one: a crash before it leaves the old message whole.
    TakeRoom(room);
    if (!sqd_->Sync(nullptr) || !WriteBaseHeader() || !sqd_->Sync(nullptr)) {
      SetMsgApiErr(MERR_NODS);
      hdr_ = saved;
      return 0;
    }
    sq::IndexRecord old_rec = idx_[n - 1];
    idx_[n - 1] = rec;
    if (!WriteIndexRecords(n - 1, 1) || !sqi_->Sync(nullptr)) {
      SetMsgApiErr(MERR_NODS);
      idx_[n - 1] = old_rec;
      return 0;
    }
    // 3. The new frame takes the old one's place in the chain, the free frame beside a taken
    // free one lets go of it, and the old one is freed.
    if (!WriteFrameHeader(ofs, fh) || !DetachFreeNeighbour(room)) return 0;
    if (fh.prev_frame != 0) {
      sq::FrameHeader p;
      if (ReadFrameHeader(fh.prev_frame, &p) && p.next_frame == old_ofs) {
        p.next_frame = ofs;
        if (!WriteFrameHeader(fh.prev_frame, p)) return 0;
      }
    }
    if (fh.next_frame != 0) {
      sq::FrameHeader nx;
      if (ReadFrameHeader(fh.next_frame, &nx) && nx.prev_frame == old_ofs) {
        nx.prev_frame = ofs;
        if (!WriteFrameHeader(fh.next_frame, nx)) return 0;
      }
    }
    if (hdr_.begin_frame == old_ofs) hdr_.begin_frame = ofs;
    if (hdr_.last_frame == old_ofs) hdr_.last_frame = ofs;
    if (!FreeFrame(old_ofs, old) || !WriteBaseHeader()) return 0;
  }
  if (!sqd_->Sync(nullptr)) {
    SetMsgApiErr(MERR_NODS);
    return 0;
  }
  clean_ = true;
  if (n == 0 && room.kind == Room::kEnd) {
    // The new frame lies in the file as written: it becomes the read window, for the reads
    // that follow a write (its header again, and the id the writer asks for).
    win_.swap(bytes);
    win_off_ = ofs;
  }
  *out_ofs = ofs;
  *out_uid = uid;
  return 1;
}

size_t SquishArea::StoreNewMsgs(const NewMsg* msgs, size_t n, uint32_t* uids) {
  size_t done = 0;
  while (done < n) {
    const long run = StoreRun(msgs + done, n - done, uids != nullptr ? uids + done : nullptr);
    if (run < 0) return done;
    if (run > 0) {
      done += static_cast<size_t>(run);
      continue;
    }
    // The next one goes into a free frame (or meets a limit): stored alone, as ever.
    const NewMsg& m = msgs[done];
    const uint32_t tl = static_cast<uint32_t>(m.text.size());
    uint32_t ofs = 0, uid = 0;
    if (!StoreMessage(0, m.xmsg, m.ctrl.data(), static_cast<uint32_t>(m.ctrl.size()),
                      m.text.data(), tl, tl, &ofs, &uid)) {
      return done;
    }
    if (uids != nullptr) uids[done] = uid;
    ++done;
  }
  return done;
}

long SquishArea::StoreRun(const NewMsg* msgs, size_t n, uint32_t* uids) {
  if (read_only_) {
    SetMsgApiErr(MERR_EACCES);
    return -1;
  }
  if (!BeginChange()) return -1;
  struct Unlock {
    SquishArea* a;
    ~Unlock() { a->EndChange(); }
  } unlock{this};
  // Each message that a store of its own would put at the end of data joins the run: one
  // bigger than either usable end of the free chain (a run changes neither end).
  uint64_t free_room = 0;
  for (int tail = 0; tail < 2; ++tail) {
    uint32_t cur = 0;
    sq::FrameHeader fh;
    if (FreeEnd(tail, &cur, &fh) && fh.frame_length > free_room) free_room = fh.frame_length;
  }
  uint64_t end = hdr_.end_frame;
  size_t k = 0;
  for (; k < n && hdr_.num_msg + k < sq::kMaxMessages; ++k) {
    const uint64_t total =
        static_cast<uint64_t>(sq::kXmsgSize) + msgs[k].ctrl.size() + msgs[k].text.size();
    if (total <= free_room || end + sq::kFrameHeaderSize + total > kMaxOffset) break;
    end += sq::kFrameHeaderSize + total;
  }
  if (k == 0) return 0;

  // 1. The frames, back to back where nothing leads yet, linked among themselves, synced.
  const sq::BaseHeader saved = hdr_;
  const size_t old_count = idx_.size();
  std::string& bytes = run_buf_;
  bytes.clear();
  uint32_t ofs = hdr_.end_frame, prev = hdr_.last_frame;
  for (size_t i = 0; i < k; ++i) {
    const NewMsg& m = msgs[i];
    const uint32_t total =
        static_cast<uint32_t>(sq::kXmsgSize + m.ctrl.size() + m.text.size());
    sq::FrameHeader fh;
    fh.frame_length = fh.msg_length = total;
    fh.clen = static_cast<uint32_t>(m.ctrl.size());
    fh.prev_frame = prev;
    fh.next_frame = i + 1 < k ? ofs + sq::kFrameHeaderSize + total : 0;
    XMSG stored = m.xmsg;
    stored.attr |= MSGUID;
    stored.umsgid = hdr_.uid + static_cast<uint32_t>(i);
    const size_t at = bytes.size();
    bytes.resize(at + sq::kFrameHeaderSize + sq::kXmsgSize);
    sq::EncodeFrameHeader(fh, &bytes[at]);
    sq::EncodeXmsg(stored, &bytes[at + sq::kFrameHeaderSize]);
    bytes += m.ctrl;
    bytes += m.text;
    sq::IndexRecord rec;
    rec.ofs = ofs;
    rec.umsgid = stored.umsgid;
    rec.hash = sq::SquishHash(stored.to, sizeof stored.to) |
               ((stored.attr & 0x4u) ? sq::kHashReadBit : 0);
    idx_.push_back(rec);
    prev = ofs;
    ofs += sq::kFrameHeaderSize + total;
  }
  const uint32_t first = saved.end_frame;
  if (!WriteData(first, bytes.data(), bytes.size())) {
    idx_.resize(old_count);
    return -1;
  }
  // 2. The index records beyond the count, both files synced.
  if (!sqd_->Sync(nullptr) || !WriteIndexRecords(saved.num_msg, static_cast<uint32_t>(k)) ||
      !sqi_->Sync(nullptr)) {
    SetMsgApiErr(MERR_NODS);
    idx_.resize(old_count);
    return -1;
  }
  // 3. The link to the first from the last frame before them, synced, right before the
  // header: a header that names their last frame is never on disk without the link that
  // leads there, and a run stopped between the two (the only moment the area is not as a
  // reader expects it) leaves the old last frame linked to the end of data, which Repair
  // clears, as it clears any forward link of the last frame. Nothing slow lies between them
  // but that sync of one frame header.
  sq::FrameHeader last_before;
  const bool link = saved.last_frame != 0 && ReadFrameHeader(saved.last_frame, &last_before) &&
                    last_before.frame_type == sq::kFrameNormal && last_before.next_frame != first;
  // Stopped before the header is written, the area is as before: the link goes back.
  auto undo = [&] {
    hdr_ = saved;
    idx_.resize(old_count);
    if (link) WriteFrameHeader(saved.last_frame, last_before);
  };
  if (link) {
    sq::FrameHeader linked = last_before;
    linked.next_frame = first;
    if (!WriteFrameHeader(saved.last_frame, linked)) {
      undo();
      return -1;
    }
    if (!sqd_->Sync(nullptr)) {
      SetMsgApiErr(MERR_NODS);
      undo();
      return -1;
    }
  }
  // 4. The header, which makes the messages part of the area, and a sync.
  hdr_.end_frame = ofs;
  hdr_.num_msg = hdr_.high_msg = saved.num_msg + static_cast<uint32_t>(k);
  hdr_.uid = saved.uid + static_cast<uint32_t>(k);
  if (hdr_.begin_frame == 0) hdr_.begin_frame = first;
  hdr_.last_frame = prev;
  if (!WriteBaseHeader()) {
    undo();
    return -1;
  }
  if (!sqd_->Sync(nullptr)) {
    SetMsgApiErr(MERR_NODS);
    return -1;
  }
  clean_ = true;
  if (uids != nullptr) {
    for (size_t i = 0; i < k; ++i) uids[i] = saved.uid + static_cast<uint32_t>(i);
  }
  if (bytes.capacity() > (4u << 20)) std::string().swap(bytes);  // no big buffer kept
  return static_cast<long>(k);
}
