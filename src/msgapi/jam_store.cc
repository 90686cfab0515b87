#include "msgapi/jam_store.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/coding.h"
#include "core/local_time.h"

namespace jam {
namespace {

constexpr size_t kWindow = 256 * 1024;
constexpr int kLockTries = 10;  // one second apart
constexpr uint64_t kMaxFileSize = 0xFFFFFFFFull;  // offsets are 32-bit

int FileSize(File* f, uint64_t* size) { return f->Size(size, nullptr); }

// Exactly n bytes at off, or 0.
int ReadExact(File* f, uint64_t off, size_t n, char* out) {
  size_t got = 0;
  while (got < n) {
    long r = f->ReadAt(out + got, n - got, off + got, nullptr);
    if (r <= 0) return 0;
    got += static_cast<size_t>(r);
  }
  return 1;
}

int WriteAt(File* f, uint64_t off, const char* p, size_t n) {
  return f->WriteAt(p, n, off, nullptr);
}

bool Exists(const std::string& path) {
  FileStat st;
  return Os().Stat(path, &st, nullptr) != 0;
}

// The file name of an extension: lower case unless only the upper-case file exists.
std::string PathFor(const std::string& name, const char* lower, const char* upper) {
  std::string l = name + lower;
  if (Exists(l)) return l;
  std::string u = name + upper;
  return Exists(u) ? u : l;
}

// Opens for reading and writing, or for reading only when writing is not allowed.
int OpenRw(const std::string& path, std::unique_ptr<File>* f, bool* read_only, int* e) {
  if (Os().Open(path, OpenMode::kReadWrite, f, e)) return 1;
  if (*e != EACCES && *e != EROFS && *e != EPERM) return 0;
  if (!Os().Open(path, OpenMode::kRead, f, e)) return 0;
  *read_only = true;
  return 1;
}

uint16_t OpenError(int e) { return e == ENOENT ? MERR_NOENT : MERR_BADF; }

}  // namespace

int WindowReader::ReadAt(uint64_t off, size_t n, char* out) {
  if (n >= kWindow / 4) return ReadExact(file_, off, n, out);
  const char* p = View(off, n);
  if (p == nullptr) return 0;
  std::memcpy(out, p, n);
  return 1;
}

const char* WindowReader::View(uint64_t off, size_t n) {
  if (have_ > 0 && off >= buf_off_ && off - buf_off_ <= have_ &&
      n <= have_ - (off - buf_off_)) {
    return buf_.get() + (off - buf_off_);
  }
  if (n >= kWindow / 4 || !Fill(off, n)) return nullptr;
  return buf_.get();
}

int WindowReader::Fill(uint64_t off, size_t n) {
  if (!buf_) buf_.reset(new char[kWindow]);
  have_ = 0;
  buf_off_ = off;
  while (have_ < kWindow) {
    long r = file_->ReadAt(buf_.get() + have_, kWindow - have_, off + have_, nullptr);
    if (r <= 0) break;
    have_ += static_cast<size_t>(r);
  }
  return have_ >= n ? 1 : 0;
}

std::shared_ptr<Store> Store::Open(const std::string& name, int mode, int type,
                                   uint16_t* err) {
  if (name.empty()) {
    *err = MERR_BADNAME;
    return nullptr;
  }
  std::shared_ptr<Store> s(new Store());
  s->name_ = name;
  s->kind_ = KindOfType(type);
  s->jhr_path_ = PathFor(name, ".jhr", ".JHR");
  s->jdt_path_ = PathFor(name, ".jdt", ".JDT");
  s->jdx_path_ = PathFor(name, ".jdx", ".JDX");
  const bool exists = Exists(s->jhr_path_);
  if (mode == MSGAREA_CREATE && exists) {
    // An existing area is never wiped: its messages would be lost.
    *err = MERR_BADA;
    return nullptr;
  }
  if (!exists) {
    if (mode == MSGAREA_NORMAL) {
      *err = MERR_NOENT;
      return nullptr;
    }
    if (!Create(name, err)) return nullptr;
    s->jhr_path_ = name + ".jhr";
    s->jdt_path_ = name + ".jdt";
    s->jdx_path_ = name + ".jdx";
  }
  if (!s->OpenFiles(err) || !s->Load(err)) return nullptr;
  return s;
}

int Store::Create(const std::string& name, uint16_t* err) {
  const std::string jhr = name + ".jhr", jdt = name + ".jdt", jdx = name + ".jdx";
  // Text or index without a header is a damaged area, not room for a new one.
  for (const std::string* p : {&jdt, &jdx}) {
    FileStat st;
    if (Os().Stat(*p, &st, nullptr) && st.size > 0) {
      *err = MERR_BADF;
      return 0;
    }
  }
  *err = MERR_NODS;
  int e = 0;
  for (const std::string* p : {&jdt, &jdx}) {
    std::unique_ptr<File> f;
    if (!Os().Open(*p, OpenMode::kWrite, &f, &e) || !f->Sync(&e) || !f->Close(&e)) {
      if (e == ENOENT) *err = MERR_NOENT;  // no such directory
      return 0;
    }
  }
  const std::string jlr = name + ".jlr";
  if (!Exists(jlr)) {
    std::unique_ptr<File> f;
    if (!Os().Open(jlr, OpenMode::kAppend, &f, &e) || !f->Close(&e)) return 0;
  }
  // The header is put in place complete, under its name only when nobody made one meanwhile.
  const std::string tmp = jhr + ".new";
  std::unique_ptr<File> f;
  if (!Os().CreateExclusive(tmp, &f, &e)) {
    if (e != EEXIST || !Os().Remove(tmp, &e) || !Os().CreateExclusive(tmp, &f, &e)) return 0;
  }
  BaseHeader h;
  std::tm tm = {};
  Os().LocalTime(Os().Now(), &tm);
  h.date_created = static_cast<uint32_t>(CalendarToSeconds(tm));
  h.mod_counter = 1;
  char buf[kBaseHeaderSize];
  EncodeBaseHeader(h, buf);
  bool ok = f->Write(buf, sizeof buf, &e) && f->Sync(&e);
  ok = f->Close(&e) && ok;
  if (ok && !Os().Link(tmp, jhr, &e) && e != EEXIST) ok = false;
  Os().Remove(tmp, nullptr);
  return ok ? 1 : 0;
}

int Store::OpenFiles(uint16_t* err) {
  int e = 0;
  if (!OpenRw(jhr_path_, &jhr_, &read_only_, &e) || !OpenRw(jdx_path_, &jdx_, &read_only_, &e)) {
    *err = OpenError(e);
    return 0;
  }
  if (!OpenRw(jdt_path_, &jdt_, &read_only_, &e)) {
    if (e != ENOENT) {
      *err = MERR_BADF;
      return 0;
    }
    jdt_.reset();  // made with the first text
  }
  jhr_reader_.Reset(jhr_.get());
  jdt_reader_.Reset(jdt_.get());
  jhr_id_ = IdOf(jhr_.get());
  jdt_id_ = IdOf(jdt_.get());
  jdx_id_ = IdOf(jdx_.get());
  return 1;
}

int Store::Load(uint16_t* err) {
  *err = MERR_BADF;
  jhr_reader_.Invalidate();
  jdt_reader_.Invalidate();
  if (!FileSize(jhr_.get(), &jhr_size_) || !FileSize(jdx_.get(), &jdx_size_)) return 0;
  jdt_size_ = 0;
  if (jdt_ && !FileSize(jdt_.get(), &jdt_size_)) return 0;
  char buf[kBaseHeaderSize];
  if (jhr_size_ < kBaseHeaderSize || !ReadExact(jhr_.get(), 0, sizeof buf, buf) ||
      !DecodeBaseHeader(buf, &base_)) {
    return 0;
  }
  const size_t records = static_cast<size_t>(jdx_size_ / kIndexRecordSize);
  std::string idx(records * kIndexRecordSize, '\0');
  if (records > 0 && !ReadExact(jdx_.get(), 0, idx.size(), &idx[0])) return 0;
  hdr_offsets_.resize(records);
  live_.clear();
  size_t addressed = 0;
  for (size_t i = 0; i < records; ++i) {
    hdr_offsets_[i] = DecodeFixed32(&idx[i * kIndexRecordSize + 4]);
    if (hdr_offsets_[i] != kNone) ++addressed;
  }
  // Where the last message's header and text end: new ones go at the ends of the files.
  text_end_ = 0;
  header_cut_ = false;
  for (size_t i = records; i-- > 0;) {
    const uint64_t off = hdr_offsets_[i];
    if (off == kNone) continue;
    char h[kMsgHeaderSize];
    MsgHeader last;
    if (off < kBaseHeaderSize) break;
    if (off + kMsgHeaderSize > jhr_size_) {
      header_cut_ = true;
    } else if (jhr_reader_.ReadAt(off, kMsgHeaderSize, h) && DecodeMsgHeader(h, &last)) {
      header_cut_ = off + kMsgHeaderSize + last.subfield_len > jhr_size_;
      if (last.txt_len > 0) text_end_ = static_cast<uint64_t>(last.txt_offset) + last.txt_len;
    }
    break;
  }
  if (addressed == base_.active_msgs && !count_wrong_) {
    // Every record that points at a header counts as live: no header needs reading now.
    // Programs that delete lower the count or clear the record, so that it then differs; a
    // deleted header met later reads as "no such message", and the next change reads every
    // header and puts the count right.
    for (size_t i = 0; i < records; ++i) {
      if (hdr_offsets_[i] != kNone) live_.push_back(static_cast<uint32_t>(i));
    }
    return 1;
  }
  for (size_t i = 0; i < records; ++i) {
    const uint32_t off = hdr_offsets_[i];
    if (off == kNone) continue;
    char h[kMsgHeaderSize];
    // A header that cannot be read stays in the numbering: reading it reports the damage.
    if (off >= kBaseHeaderSize && off + kMsgHeaderSize <= jhr_size_ &&
        jhr_reader_.ReadAt(off, kMsgHeaderSize, h) && std::memcmp(h, "JAM", 4) == 0 &&
        (DecodeFixed32(h + kAttributeOffset) & MSG_DELETED) != 0) {
      continue;
    }
    live_.push_back(static_cast<uint32_t>(i));
  }
  count_wrong_ = false;  // the next counters written are right
  return 1;
}

int Store::Refresh(uint16_t* err) {
  char buf[kBaseHeaderSize];
  BaseHeader now;
  uint64_t jhr_size = 0;
  if (!FileSize(jhr_.get(), &jhr_size) || jhr_size < kBaseHeaderSize ||
      !ReadExact(jhr_.get(), 0, sizeof buf, buf) || !DecodeBaseHeader(buf, &now)) {
    *err = MERR_BADF;
    return 0;
  }
  // Every writer stores a message's header in .jhr before its index record, and a packer
  // rewrites the base header: when neither moved, the index is as we left it. Text past what
  // we know of .jdt can then only be left over from a writer that failed, and may be written
  // over.
  if (!count_wrong_ && now.mod_counter == base_.mod_counter &&
      now.active_msgs == base_.active_msgs && now.base_msg_num == base_.base_msg_num &&
      jhr_size == jhr_size_) {
    return 1;
  }
  return Load(err);
}

int Store::SameFiles() {
  return jdt_ && NamesFile(jhr_path_, jhr_id_) && NamesFile(jdt_path_, jdt_id_) &&
         NamesFile(jdx_path_, jdx_id_);
}

int Store::Revalidate() {
  if (!SameFiles()) return 0;
  uint16_t err = MERR_NONE;
  return Refresh(&err);
}

int Store::Lock(uint16_t* err) {
  int e = 0;
  for (int i = 0; i < kLockTries; ++i) {
    if (jhr_->TryLock(0, 1, &e)) return 1;
    if (e != EAGAIN && e != EACCES && e != EINTR) break;
    Os().SleepSeconds(1);
  }
  *err = MERR_SHARE;
  return 0;
}

void Store::Unlock() { jhr_->Unlock(0, 1, nullptr); }

int Store::CheckWritable(uint16_t* err) {
  if (!read_only_) return 1;
  *err = MERR_EACCES;
  return 0;
}

int Store::NotCut(uint16_t* err) {
  if (!header_cut_) {
    if (text_end_ <= jdt_size_) return 1;
    if (jdt_ && FileSize(jdt_.get(), &jdt_size_) && text_end_ <= jdt_size_) return 1;
  }
  *err = MERR_BADF;
  return 0;
}

int Store::StillThere(uint32_t pos, uint32_t hdr_offset, uint16_t* err) {
  if (pos >= hdr_offsets_.size() || hdr_offsets_[pos] != hdr_offset) {
    *err = MERR_SHARE;  // another program changed the message meanwhile
    return 0;
  }
  if (!std::binary_search(live_.begin(), live_.end(), pos)) {
    *err = MERR_NOENT;
    return 0;
  }
  return 1;
}

uint32_t Store::NowLocal() {
  std::tm tm = {};
  if (!Os().LocalTime(Os().Now(), &tm)) return static_cast<uint32_t>(Os().Now());
  return static_cast<uint32_t>(CalendarToSeconds(tm));
}

int Store::ReadHeader(uint32_t pos, MsgHeader* h, std::string* raw, uint16_t* err) {
  *err = MERR_BADF;
  if (pos >= hdr_offsets_.size()) return 0;
  const uint64_t off = hdr_offsets_[pos];
  if (off == kNone) {
    *err = MERR_NOENT;
    return 0;
  }
  if (off < kBaseHeaderSize || off + kMsgHeaderSize > jhr_size_) return 0;
  const char* fixed = jhr_reader_.View(off, kMsgHeaderSize);
  if (fixed == nullptr || !DecodeMsgHeader(fixed, h)) return 0;
  if (h->attribute & MSG_DELETED) {
    count_wrong_ = true;  // ActiveMsgs counted it
    *err = MERR_NOENT;
    return 0;
  }
  if (h->subfield_len > jhr_size_ - off - kMsgHeaderSize) return 0;
  // The text must lie in .jdt (it may have grown since the area was read).
  const uint64_t text_end = static_cast<uint64_t>(h->txt_offset) + h->txt_len;
  if (h->txt_len > 0 && jdt_ && text_end > jdt_size_) FileSize(jdt_.get(), &jdt_size_);
  if (h->txt_len > 0 && (!jdt_ || text_end > jdt_size_)) return 0;
  raw->resize(h->subfield_len);
  if (h->subfield_len > 0 && !jhr_reader_.ReadAt(off + kMsgHeaderSize, raw->size(), &(*raw)[0])) {
    return 0;
  }
  return ForEachSubfield(raw->data(), raw->size(), [](const Subfield&) {});
}

int Store::ReadText(const MsgHeader& h, uint32_t from, uint32_t len, char* out, uint32_t* got,
                    uint16_t* err) {
  *got = 0;
  if (from >= h.txt_len || len == 0) return 1;
  const uint64_t end = static_cast<uint64_t>(h.txt_offset) + h.txt_len;
  if (jdt_ && end > jdt_size_) FileSize(jdt_.get(), &jdt_size_);  // grown meanwhile?
  if (!jdt_ || end > jdt_size_) {
    *err = MERR_BADF;
    return 0;
  }
  const uint32_t n = std::min(len, h.txt_len - from);
  if (!jdt_reader_.ReadAt(static_cast<uint64_t>(h.txt_offset) + from, n, out)) {
    *err = MERR_BADF;
    return 0;
  }
  *got = n;
  return 1;
}

const char* Store::ViewText(const MsgHeader& h) {
  const uint64_t end = static_cast<uint64_t>(h.txt_offset) + h.txt_len;
  if (h.txt_len == 0 || !jdt_ || end > jdt_size_) return nullptr;
  return jdt_reader_.View(h.txt_offset, h.txt_len);
}

int Store::WriteData(StoredMsg* m, uint32_t active_after, uint32_t* hdr_off, uint16_t* err) {
  if (!NotCut(err)) return 0;
  const std::string& text = m->text;
  const uint64_t hdr_len = kMsgHeaderSize + m->subfields.size();
  if (jdt_size_ + text.size() > kMaxFileSize || jhr_size_ + hdr_len > kMaxFileSize) {
    *err = MERR_TOOBIG;
    return 0;
  }
  *err = MERR_NODS;
  if (!jdt_ && !text.empty()) {
    int e = 0;
    if (!Os().Open(jdt_path_, OpenMode::kReadAppend, &jdt_, &e)) return 0;
    jdt_reader_.Reset(jdt_.get());
    jdt_id_ = IdOf(jdt_.get());
    jdt_size_ = 0;
  }
  const BaseHeader before = base_;
  m->hdr.txt_offset = static_cast<uint32_t>(jdt_size_);
  m->hdr.subfield_len = static_cast<uint32_t>(m->subfields.size());
  m->hdr.txt_len = static_cast<uint32_t>(text.size());
  if (!text.empty() && (!WriteAt(jdt_.get(), jdt_size_, text.data(), text.size()) ||
                        !jdt_->Sync(nullptr))) {
    RollBack(jdt_size_, jhr_size_, before);
    return 0;
  }
  std::string& hdr = hdr_buf_;
  hdr.resize(kMsgHeaderSize);
  EncodeMsgHeader(m->hdr, &hdr[0]);
  hdr += m->subfields;
  // The counters go with the header, in one sync: until the index record is written they
  // are one ahead, which readers survive (they count the index), and a failure puts them back.
  if (!WriteAt(jhr_.get(), jhr_size_, hdr.data(), hdr.size()) || !PutCounters(active_after) ||
      !jhr_->Sync(nullptr)) {
    RollBack(jdt_size_, jhr_size_, before);
    return 0;
  }
  *hdr_off = static_cast<uint32_t>(jhr_size_);
  jdt_size_ += text.size();
  jhr_size_ += hdr.size();
  return 1;
}

void Store::RollBack(uint64_t jdt_size, uint64_t jhr_size, const BaseHeader& before) {
  if (jdt_) jdt_->Truncate(jdt_size, nullptr);
  jhr_->Truncate(jhr_size, nullptr);
  jdt_size_ = jdt_size;
  jhr_size_ = jhr_size;
  if (base_.mod_counter != before.mod_counter || base_.active_msgs != before.active_msgs) {
    base_.mod_counter = before.mod_counter - 1;  // PutCounters adds one
    PutCounters(before.active_msgs);
    jhr_->Sync(nullptr);
  }
  jhr_reader_.Invalidate();
  jdt_reader_.Invalidate();
}

int Store::WriteIndexRecord(uint32_t pos, const IndexRecord& r, uint16_t* err) {
  char buf[kIndexRecordSize];
  EncodeIndexRecord(r, buf);
  const uint64_t off = static_cast<uint64_t>(pos) * kIndexRecordSize;
  if (!WriteAt(jdx_.get(), off, buf, sizeof buf) || !jdx_->Sync(nullptr)) {
    *err = MERR_NODS;
    return 0;
  }
  jdx_size_ = std::max<uint64_t>(jdx_size_, off + kIndexRecordSize);
  return 1;
}

int Store::MarkDeleted(uint32_t hdr_off, uint16_t* err) {
  *err = MERR_BADF;
  char buf[kMsgHeaderSize];
  MsgHeader h;
  if (!ReadExact(jhr_.get(), hdr_off, sizeof buf, buf) || !DecodeMsgHeader(buf, &h)) return 0;
  jhr_reader_.Invalidate();
  char word[4];
  EncodeFixed32(word, h.attribute | MSG_DELETED);
  if (!WriteAt(jhr_.get(), hdr_off + kAttributeOffset, word, 4) || !jhr_->Sync(nullptr)) {
    *err = MERR_NODS;
    return 0;
  }
  // Deleted from here on; TxtLen 0 keeps a packer from keeping its text.
  EncodeFixed32(word, 0);
  WriteAt(jhr_.get(), hdr_off + kTxtLenOffset, word, 4);
  return 1;
}

int Store::PutCounters(uint32_t active, uint32_t changes) {
  base_.mod_counter += changes;
  base_.active_msgs = active;
  char buf[8];
  EncodeFixed32(buf, base_.mod_counter);
  EncodeFixed32(buf + 4, base_.active_msgs);
  jhr_reader_.Invalidate();
  return WriteAt(jhr_.get(), kModCounterOffset, buf, sizeof buf);
}

int Store::Append(StoredMsg* m, uint16_t* err) {
  if (!CheckWritable(err) || !Lock(err)) return 0;
  int ok = 0;
  uint32_t hdr_off = 0;
  if (Refresh(err)) {
    const uint32_t pos = static_cast<uint32_t>(hdr_offsets_.size());
    m->hdr.message_number = base_.base_msg_num + pos;
    const uint64_t jdt_old = jdt_size_, jhr_old = jhr_size_, jdx_old = jdx_size_;
    const BaseHeader before = base_;
    if (pos == kNone || base_.base_msg_num > kNone - pos) {
      *err = MERR_LIMIT;
    } else if (WriteData(m, NumLive() + 1, &hdr_off, err)) {
      if (WriteIndexRecord(pos, IndexRecord{Crc(m->to_name), hdr_off}, err)) {
        hdr_offsets_.push_back(hdr_off);
        live_.push_back(pos);
        ok = 1;
      } else {
        jdx_->Truncate(jdx_old, nullptr);
        jdx_size_ = jdx_old;
        RollBack(jdt_old, jhr_old, before);
      }
    }
  }
  Unlock();
  return ok;
}

int Store::AppendAll(StoredMsg* ms, size_t n, uint16_t* err) {
  if (n == 0) return 1;
  if (!CheckWritable(err) || !Lock(err)) return 0;
  int ok = 0;
  if (Refresh(err)) {
    const uint32_t first = static_cast<uint32_t>(hdr_offsets_.size());
    const uint64_t jdt_old = jdt_size_, jhr_old = jhr_size_, jdx_old = jdx_size_;
    const BaseHeader before = base_;
    std::string& texts = text_buf_;
    std::string& hdrs = hdr_buf_;
    std::string& recs = idx_buf_;
    std::vector<uint32_t>& offsets = offsets_buf_;
    texts.clear();
    hdrs.clear();
    recs.clear();
    offsets.clear();
    *err = MERR_NONE;
    const uint64_t last = static_cast<uint64_t>(first) + n - 1;
    if (last >= kNone || base_.base_msg_num > kNone - last) *err = MERR_LIMIT;
    if (*err == MERR_NONE) NotCut(err);
    for (size_t i = 0; i < n && *err == MERR_NONE; ++i) {
      StoredMsg& m = ms[i];
      m.hdr.message_number = base_.base_msg_num + first + static_cast<uint32_t>(i);
      m.hdr.txt_offset = static_cast<uint32_t>(jdt_size_ + texts.size());
      m.hdr.subfield_len = static_cast<uint32_t>(m.subfields.size());
      m.hdr.txt_len = static_cast<uint32_t>(m.text.size());
      if (jdt_size_ + texts.size() + m.text.size() > kMaxFileSize ||
          jhr_size_ + hdrs.size() + kMsgHeaderSize + m.subfields.size() > kMaxFileSize) {
        *err = MERR_TOOBIG;
        break;
      }
      texts += m.text;
      const uint64_t at = jhr_size_ + hdrs.size();
      offsets.push_back(static_cast<uint32_t>(at));
      hdrs.resize(hdrs.size() + kMsgHeaderSize);
      EncodeMsgHeader(m.hdr, &hdrs[hdrs.size() - kMsgHeaderSize]);
      hdrs += m.subfields;
      char rec[kIndexRecordSize];
      EncodeIndexRecord(IndexRecord{Crc(m.to_name), static_cast<uint32_t>(at)}, rec);
      recs.append(rec, sizeof rec);
    }
    if (*err == MERR_NONE) {
      *err = MERR_NODS;
      if (!jdt_ && !texts.empty()) {
        int e = 0;
        if (Os().Open(jdt_path_, OpenMode::kReadAppend, &jdt_, &e)) {
          jdt_reader_.Reset(jdt_.get());
          jdt_id_ = IdOf(jdt_.get());
          jdt_size_ = 0;
        }
      }
      // Texts, then headers with the counters, then the index records, each synced before
      // the next, as for one message: until the records are written the counters are ahead.
      const uint64_t rec_off = static_cast<uint64_t>(first) * kIndexRecordSize;
      const uint32_t live = NumLive() + static_cast<uint32_t>(n);
      if ((texts.empty() ||
           (jdt_ && WriteAt(jdt_.get(), jdt_size_, texts.data(), texts.size()) &&
            jdt_->Sync(nullptr))) &&
          WriteAt(jhr_.get(), jhr_size_, hdrs.data(), hdrs.size()) &&
          PutCounters(live, static_cast<uint32_t>(n)) && jhr_->Sync(nullptr) &&
          WriteAt(jdx_.get(), rec_off, recs.data(), recs.size()) && jdx_->Sync(nullptr)) {
        jdt_size_ += texts.size();
        jhr_size_ += hdrs.size();
        jdx_size_ = std::max<uint64_t>(jdx_size_, rec_off + recs.size());
        for (size_t i = 0; i < n; ++i) {
          hdr_offsets_.push_back(offsets[i]);
          live_.push_back(first + static_cast<uint32_t>(i));
        }
        ok = 1;
      } else {
        jdx_->Truncate(jdx_old, nullptr);
        jdx_size_ = jdx_old;
        RollBack(jdt_old, jhr_old, before);
      }
    }
    if (texts.capacity() > (4u << 20)) std::string().swap(texts);  // no big buffers kept
    if (hdrs.capacity() > (4u << 20)) std::string().swap(hdrs);
  }
  Unlock();
  return ok;
}

int Store::Replace(uint32_t pos, uint32_t hdr_offset, StoredMsg* m, uint16_t* err) {
  if (!CheckWritable(err) || !Lock(err)) return 0;
  int ok = 0;
  char old_record[kIndexRecordSize];
  const uint64_t record_off = static_cast<uint64_t>(pos) * kIndexRecordSize;
  if (Refresh(err) && StillThere(pos, hdr_offset, err)) {
    m->hdr.message_number = base_.base_msg_num + pos;
    const uint64_t jdt_old = jdt_size_, jhr_old = jhr_size_;
    const BaseHeader before = base_;
    uint32_t new_off = 0;
    if (!ReadExact(jdx_.get(), record_off, sizeof old_record, old_record)) {
      *err = MERR_BADF;
    } else if (WriteData(m, NumLive(), &new_off, err)) {
      if (WriteIndexRecord(pos, IndexRecord{Crc(m->to_name), new_off}, err)) {
        hdr_offsets_[pos] = new_off;
        uint16_t ignored;
        MarkDeleted(hdr_offset, &ignored);  // the old copy is no longer referenced
        ok = 1;
      } else {
        // The old record goes back before the header the new one points at is cut off.
        WriteAt(jdx_.get(), record_off, old_record, sizeof old_record);
        jdx_->Sync(nullptr);
        RollBack(jdt_old, jhr_old, before);
      }
    }
  }
  Unlock();
  return ok;
}

int Store::Kill(uint32_t pos, uint32_t hdr_offset, uint16_t* err) {
  if (!CheckWritable(err) || !Lock(err)) return 0;
  int ok = 0;
  if (Refresh(err) && StillThere(pos, hdr_offset, err)) {
    // The count goes down first. Stopped before the header is marked, the area counts one
    // message less than its index holds, and the next reader reads every header; the other way
    // round it would count the deleted message, and a reader that trusts the count takes it
    // for a live one and numbers the messages after it wrongly.
    const BaseHeader before = base_;
    if (!PutCounters(NumLive() - 1) || !jhr_->Sync(nullptr)) {
      *err = MERR_NODS;
    } else if (MarkDeleted(hdr_offset, err)) {
      live_.erase(std::lower_bound(live_.begin(), live_.end(), pos));
      ok = 1;
    }
    if (!ok &&
        (base_.mod_counter != before.mod_counter || base_.active_msgs != before.active_msgs)) {
      base_.mod_counter = before.mod_counter - 1;  // PutCounters adds one
      PutCounters(before.active_msgs);
      jhr_->Sync(nullptr);
    }
  }
  Unlock();
  return ok;
}

}  // namespace jam
