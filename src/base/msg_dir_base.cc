#include "base/msg_dir_base.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/msg_file_format.h"
#include "core/coding.h"
#include "core/error_text.h"
#include "core/file_util.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/semaphore.h"
#include "core/settings.h"
#include "msg/cmsg.h"
#include "msg/fido_date.h"

namespace {

// Bits of Entry::form. The low three say which letters of the extension are lower case.
constexpr uint8_t kFormLowerM = 1;
constexpr uint8_t kFormLowerS = 2;
constexpr uint8_t kFormLowerG = 4;
constexpr uint8_t kFormLower = kFormLowerM | kFormLowerS | kFormLowerG;
// Listed only under a name that is not "N.msg" in some case (0001.MSG, 1.old.MSG): the file
// is opened under that listed name (kept in listed_names_).
constexpr uint8_t kFormComputed = 8;
// Deleted while the scan is under way.
constexpr uint8_t kFormDeleted = 16;

constexpr char kTempPrefix[] = ".sulvex-tmp-";
// A temporary file this old belongs to no live run, even without a semaphore.
constexpr int64_t kTempFileMaxAge = 3600;
constexpr size_t kKeepBufferBytes = 1 << 20;
// The first read of a message file: header and text of all but big messages.
constexpr size_t kFirstRead = 64 * 1024;
// The reason given when no number is left for a new message.
constexpr char kBaseFull[] = "the base is full, no message number is free";

void SetErr(int* err_no, int e) {
  if (err_no) *err_no = e;
}

uint16_t Get16(const char* p) { return DecodeFixed16(p); }

void Put16(char* p, uint32_t v) { EncodeFixed16(p, static_cast<uint16_t>(v)); }

// Copies a header text field up to its first NUL (writers leave garbage after it); the rest
// of dst is zeroed. A field without NUL is copied whole.
void GetField(char* dst, const char* src, size_t size) {
  const void* nul = std::memchr(src, 0, size);
  size_t len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - src) : size;
  std::memcpy(dst, src, len);
  std::memset(dst + len, 0, size - len);
}

// The same for writing: up to the NUL of src (bounded by size), NUL-padded.
void PutField(char* dst, const char* src, size_t size) {
  const void* nul = std::memchr(src, 0, size);
  size_t len = nul ? static_cast<size_t>(static_cast<const char*>(nul) - src) : size;
  std::memcpy(dst, src, len);
}

std::string Extension(uint8_t form) {
  std::string ext = ".MSG";
  if (form & kFormLowerM) ext[1] = 'm';
  if (form & kFormLowerS) ext[2] = 's';
  if (form & kFormLowerG) ext[3] = 'g';
  return ext;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// True when name matches *.MSG ignoring case.
bool MatchesMsgMask(const std::string& name) {
  if (name.size() < 4) return false;
  const char* ext = name.c_str() + name.size() - 4;
  return ext[0] == '.' && Lower(ext[1]) == 'm' && Lower(ext[2]) == 's' && Lower(ext[3]) == 'g';
}

bool AllDigits(const std::string& s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;  // an empty text passes
}

// The decimal value of an all-digits text; false when it does not fit in 32 bits.
bool ParseNumber(const std::string& digits, uint32_t* value) {
  uint64_t v = 0;
  for (char c : digits) {
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

// Reads up to n bytes into *out (resized to what was read), growing the buffer as data
// arrives rather than trusting n: a size from seeking need not be real. The count read, or
// -1 with *err_no.
long ReadUpTo(File* f, size_t n, std::string* out, int* err_no) {
  constexpr size_t kFirstChunk = 1 << 20;
  size_t got = 0;
  size_t cap = n < kFirstChunk ? n : kFirstChunk;
  out->resize(cap);
  while (got < n) {
    if (got == cap) {
      cap = cap > n / 2 ? n : cap * 2;
      out->resize(cap);
    }
    long r = f->Read(&(*out)[got], cap - got, err_no);
    if (r < 0) return -1;
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  out->resize(got);
  return static_cast<long>(got);
}

// Makes each directory named by the text before a '/', then dir itself; failures ignored.
void MakeDirs(const std::string& dir) {
  for (size_t i = 1; i < dir.size(); ++i) {
    if (dir[i] == '/') Os().MakeDir(dir.substr(0, i), nullptr);
  }
  std::string whole = dir;
  if (whole.size() > 1 && whole.back() == '/') whole.pop_back();
  Os().MakeDir(whole, nullptr);
}

}  // namespace

MSGASMSG::~MSGASMSG() { Reset(); }

void MSGASMSG::Reset() {
  bound_ = false;
  dir_.clear();
  current_ = 0;
  highest_ = 0;
  std::vector<Entry>().swap(table_);
  std::vector<ListedName>().swap(listed_names_);
  cursor_ = 0;
  last_new_ = 0;
  swept_ = false;
  std::string().swap(buf_);
  ClearFailure();
}

int MSGASMSG::Open() {
  if (bound_ && !swept_) {
    swept_ = true;
    RemoveLeftoverTempFiles();
  }
  return 1;
}

void MSGASMSG::RemoveLeftoverTempFiles() {
  std::vector<DirEntry> names;
  if (!Os().ListDir(dir_.substr(0, dir_.size() - 1), &names, nullptr)) return;  // Rewind says why
  const bool alone = HoldsSemaphore();
  const int64_t now = Os().Now();
  for (const DirEntry& entry : names) {
    if (!entry.is_regular || entry.name.compare(0, sizeof kTempPrefix - 1, kTempPrefix) != 0) {
      continue;
    }
    const std::string path = dir_ + entry.name;
    FileStat st;
    if (!alone && !(Os().Stat(path, &st, nullptr) && now - st.mtime > kTempFileMaxAge)) continue;
    g_log.Level(kLogNotice) << "Removing temporary file " << path << " left by a broken run.\n";
    Os().Remove(path, nullptr);
  }
}

int MSGASMSG::Set(const std::string& name, int /*purpose*/) {
  Reset();
  if (!DirExists(name) && !g_cfg.create_missing_base) return 0;
  std::string dir = name;
  if (dir.empty() || dir.back() != '/') dir += '/';
  MakeDirs(dir);
  if (!DirExists(dir)) return 0;
  dir_ = dir;
  bound_ = true;
  return 1;
}

long MSGASMSG::Find(uint32_t n) const {
  if (cursor_ < table_.size() && table_[cursor_].number == n) return static_cast<long>(cursor_);
  auto it = std::lower_bound(table_.begin(), table_.end(), n,
                             [](const Entry& e, uint32_t v) { return e.number < v; });
  if (it == table_.end() || it->number != n) return -1;
  return static_cast<long>(it - table_.begin());
}

std::string MSGASMSG::FileName(uint32_t n) const {
  std::string name;
  AppendFileName(n, &name);
  return name;
}

void MSGASMSG::AppendFileName(uint32_t n, std::string* out) const {
  long i = Find(n);
  uint8_t form = kFormLower;
  if (i >= 0) {
    form = table_[i].form;
    if (form & kFormComputed) {
      out->append(ListedNameOf(n));
      return;
    }
  }
  // The digits and the extension are put together in place: this runs for every message read.
  char text[16];
  char* end = text + sizeof text;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  out->append(p, static_cast<size_t>(end - p));
  const std::string ext = Extension(form);
  out->append(ext);
}

const std::string& MSGASMSG::ListedNameOf(uint32_t n) const {
  auto it = std::lower_bound(listed_names_.begin(), listed_names_.end(), n,
                             [](const ListedName& e, uint32_t v) { return e.number < v; });
  return it->name;  // every entry of the computed form has its name here
}

void MSGASMSG::Enter(uint32_t n, uint8_t form) {
  if (n == 0) return;
  if (n > highest_) highest_ = n;
  if (table_.empty() || table_.back().number < n) {
    table_.push_back(Entry{n, form});
    return;
  }
  auto it = std::lower_bound(table_.begin(), table_.end(), n,
                             [](const Entry& e, uint32_t v) { return e.number < v; });
  if (it != table_.end() && it->number == n) {
    it->form = form;
  } else {
    table_.insert(it, Entry{n, form});
  }
}

int MSGASMSG::Rewind() {
  if (!bound_) return 0;
  ClearFailure();
  std::vector<Entry>().swap(table_);
  listed_names_.clear();
  current_ = 0;
  highest_ = 0;
  cursor_ = 0;
  g_log.Level(kLogTrace) << "Do Rewind for dir '" << dir_ << "'\n";

  std::vector<DirEntry> names;
  int e = 0;
  if (!Os().ListDir(dir_.substr(0, dir_.size() - 1), &names, &e)) {
    // A base that cannot be listed is no empty base: the scan of it fails, and says why.
    SetFailure(e);
    g_log.Level(kLogError) << "Error in opendir. ERRNO == " << e << ReasonSuffix() << '\n';
    return 0;
  }

  // Numbers with the listing index of their name, sorted below.
  struct Found {
    uint32_t number;
    uint8_t form;
    uint32_t index;
  };
  std::vector<Found> found;
  found.reserve(names.size());
  // The trace lines below are all at the level the line above set and each ends its line, so
  // leaving them out when they would be filtered changes no log state.
  const bool trace = g_log.Enabled(kLogTrace);
  for (size_t i = 0; i < names.size(); ++i) {
    // Only regular files are messages: a directory named "5.msg" is no message, and opening a
    // FIFO of that name would block the run.
    if (!names[i].is_regular) continue;
    const std::string& name = names[i].name;
    if (!MatchesMsgMask(name)) continue;
    if (trace) g_log.Level(kLogTrace) << "File '" << name << "' matched with mask.\n";
    std::string part = name.substr(0, name.find('.'));
    if (!AllDigits(part)) continue;
    uint32_t n = 0;
    if (!ParseNumber(part, &n)) {
      if (trace) g_log.Level(kLogTrace) << part << " is out of range. Skipped.\n";
      continue;
    }
    if (trace) g_log.Level(kLogTrace) << part << " is a number. Add to list.\n";
    if (n == 0) continue;
    uint8_t form = 0;
    bool canonical = part[0] != '0' && name.size() == part.size() + 4;
    if (!canonical) {
      form = kFormComputed;
    } else {
      const char* ext = name.c_str() + part.size() + 1;
      if (ext[0] == 'm') form |= kFormLowerM;
      if (ext[1] == 's') form |= kFormLowerS;
      if (ext[2] == 'g') form |= kFormLowerG;
    }
    found.push_back(Found{n, form, static_cast<uint32_t>(i)});
  }

  // By number; for one number a proper name before a computed one, then by name bytes.
  std::sort(found.begin(), found.end(), [&names](const Found& a, const Found& b) {
    if (a.number != b.number) return a.number < b.number;
    bool ac = (a.form & kFormComputed) != 0, bc = (b.form & kFormComputed) != 0;
    if (ac != bc) return !ac;
    return names[a.index].name < names[b.index].name;
  });
  table_.reserve(found.size());
  size_t group = 0;  // first index of the current number's names
  for (size_t i = 0; i < found.size(); ++i) {
    if (table_.empty() || table_.back().number != found[i].number) {
      group = i;
      table_.push_back(Entry{found[i].number, found[i].form});
      if (found[i].form & kFormComputed) {
        listed_names_.push_back({found[i].number, names[found[i].index].name});
      }
      continue;
    }
    // One number under names that differ in letter case: the first name serves, the other
    // files are left alone.
    if (!(found[i].form & kFormComputed)) {
      const std::string& used = names[found[group].index].name;
      const std::string& other = names[found[i].index].name;
      g_log.Level(kLogNotice) << "Message number " << found[i].number << " exists as both "
                              << dir_ << used << " and " << dir_ << other << "; " << dir_
                              << other << " skipped.\n";
    }
  }
  highest_ = table_.empty() ? 0 : table_.back().number;

  g_log.Level(kLogTrace) << "------------------\n";
  g_log.Level(kLogTrace) << "Max message number is: " << highest_ << '\n';
  current_ = 1;
  if (highest_ == 0) return 0;
  current_ = table_.front().number;
  cursor_ = 0;
  g_log.Level(kLogTrace) << "First message number is: " << current_ << '\n';
  g_log.Level(kLogTrace) << "------------------\n";
  return 1;
}

int MSGASMSG::Next() {
  if (!bound_ || current_ == 0 || highest_ == 0) return 0;
  // The first entry above current_.
  size_t i;
  if (cursor_ < table_.size() && table_[cursor_].number == current_) {
    i = cursor_ + 1;
  } else {
    i = static_cast<size_t>(
        std::upper_bound(table_.begin(), table_.end(), current_,
                         [](uint32_t v, const Entry& e) { return v < e.number; }) -
        table_.begin());
  }
  for (; i < table_.size(); ++i) {
    if (!(table_[i].form & kFormDeleted)) {
      current_ = table_[i].number;
      cursor_ = i;
      return 1;
    }
  }
  current_ = 0;
  return 0;
}

int MSGASMSG::ReadMsg(cMSG* msg, int* err_no) {
  SetErr(err_no, 0);
  if (!bound_) return 0;
  // FilePath, built in a buffer that every call reuses (the name part is short enough not
  // to allocate).
  thread_local std::string path;
  path.assign(dir_);
  AppendFileName(current_, &path);
  std::unique_ptr<File> f;
  int e = 0;
  if (!Os().Open(path, OpenMode::kRead, &f, &e)) {
    SetErr(err_no, e);
    SetFailure(e);
    // EACCES: the caller skips the message and says why (on this system no other process
    // can hold a file from us, so the reason is a permission).
    if (e == EACCES) return 0;
    g_log.Level(kLogError) << "Unable to open message '" << path << "', Errno: " << e
                           << ReasonSuffix() << '\n';
    return 0;
  }
  // One read takes the header and, for all but big messages, the whole text: a file that
  // ends within it needs no seeking. The text ends at its first NUL, so once one has arrived
  // the rest of the file cannot matter and is not read (this spares the read that would
  // only report the end of the file).
  buf_.resize(kFirstRead);
  size_t got = 0;
  long r = 0;
  const char* nul = nullptr;  // the text's first NUL; every byte read after the header is sought
  e = 0;
  while (got < kFirstRead && (r = f->Read(&buf_[got], kFirstRead - got, &e)) > 0) {
    const size_t from = got > msgfile::kHeaderSize ? got : msgfile::kHeaderSize;
    got += static_cast<size_t>(r);
    if (got > from) nul = static_cast<const char*>(std::memchr(&buf_[from], '\0', got - from));
    if (nul != nullptr) break;
  }
  if (got < msgfile::kHeaderSize) {
    if (r < 0) {
      SetErr(err_no, e);
      SetFailure(e);
      g_log.Level(kLogError) << "Unable to read message header, Errno: " << e << ReasonSuffix()
                             << '\n';
    } else {  // no system error: the file is shorter than a header
      SetErr(err_no, 0);
      SetFailureText("the file ends after " + std::to_string(got) + " of " +
                     std::to_string(msgfile::kHeaderSize) + " header bytes");
      g_log.Level(kLogError) << "Unable to read message header" << ReasonSuffix() << '\n';
    }
    return 0;
  }
  if (r < 0) {
    SetErr(err_no, e);
    SetFailure(e);
    g_log.Level(kLogError) << "Unable to read message body, Errno: " << e << ReasonSuffix()
                           << '\n';
    return 0;
  }

  const char* hdr = buf_.data();
  msg->Reset();
  GetField(msg->fromName, hdr + msgfile::kFromNameOffset, msgfile::kFromNameSize);
  GetField(msg->toName, hdr + msgfile::kToNameOffset, msgfile::kToNameSize);
  GetField(msg->subject, hdr + msgfile::kSubjectOffset, msgfile::kSubjectSize);
  char date[msgfile::kDateSize + 1];
  std::memcpy(date, hdr + msgfile::kDateOffset, msgfile::kDateSize);
  date[msgfile::kDateSize] = '\0';
  msg->written = ParseFidoDate(date);
  msg->timesRead = Get16(hdr + msgfile::kTimesReadOffset);
  msg->toAddr.node = Get16(hdr + msgfile::kDestNodeOffset);
  msg->fromAddr.node = Get16(hdr + msgfile::kOrigNodeOffset);
  msg->cost = Get16(hdr + msgfile::kCostOffset);
  msg->fromAddr.net = Get16(hdr + msgfile::kOrigNetOffset);
  msg->toAddr.net = Get16(hdr + msgfile::kDestNetOffset);
  std::memcpy(msg->zonePointBlock, hdr + msgfile::kZonePointOffset, msgfile::kZonePointSize);
  msg->replyTo = Get16(hdr + msgfile::kReplyToOffset);
  msg->SetStoredAttr(Get16(hdr + msgfile::kAttrOffset));
  msg->nextReply = Get16(hdr + msgfile::kNextReplyOffset);

  if (nul != nullptr || got < kFirstRead) {  // the end of the text or of the file was seen
    // The text up to its NUL, or all that was read: either way without a NUL, which was
    // sought above, so the parser need not seek it again.
    const char* text = buf_.data() + msgfile::kHeaderSize;
    const char* end = nul != nullptr ? nul : buf_.data() + got;
    msg->ParseTextWithoutNul(text, static_cast<size_t>(end - text));
    return 1;  // an empty text fills the zones when UseOwnZone asks for it
  }

  // A big message: its size, then the whole text.
  int64_t size = -1;
  if (f->Seek(0, Whence::kEnd, &e)) size = f->Tell();
  if (size < 0) {
    SetErr(err_no, e);
    SetFailure(e);
    g_log.Level(kLogError) << "Unable to seek to end of message, Errno: " << e << ReasonSuffix()
                           << '\n';
    return 0;
  }
  size_t text_len = size > static_cast<int64_t>(msgfile::kHeaderSize)
                        ? static_cast<size_t>(size) - msgfile::kHeaderSize
                        : 0;
  if (!f->Seek(static_cast<int64_t>(msgfile::kHeaderSize), Whence::kSet, &e)) {
    SetErr(err_no, e);
    SetFailure(e);
    g_log.Level(kLogError) << "Unable to seek to begin of message, Errno: " << e
                           << ReasonSuffix() << '\n';
    return 0;
  }
  long text_got = ReadUpTo(f.get(), text_len, &buf_, &e);
  if (text_got < 0) {
    SetErr(err_no, e);
    SetFailure(e);
    g_log.Level(kLogError) << "Unable to read message body, Errno: " << e << ReasonSuffix()
                           << '\n';
    return 0;
  }
  // A file that shrank meanwhile: the text ends where the file does.
  msg->ParseText(buf_.data(), static_cast<size_t>(text_got));
  if (buf_.capacity() > kKeepBufferBytes) std::string().swap(buf_);
  return 1;
}

void MSGASMSG::BuildFile(cMSG* msg, std::string* out) {
  out->assign(msgfile::kHeaderSize, '\0');
  char* h = &(*out)[0];
  PutField(h + msgfile::kFromNameOffset, msg->fromName, msgfile::kFromNameSize);
  PutField(h + msgfile::kToNameOffset, msg->toName, msgfile::kToNameSize);
  PutField(h + msgfile::kSubjectOffset, msg->subject, msgfile::kSubjectSize);
  PutField(h + msgfile::kDateOffset, FidoDateText(msg->written), msgfile::kDateSize - 1);
  Put16(h + msgfile::kTimesReadOffset, msg->timesRead);
  Put16(h + msgfile::kDestNodeOffset, msg->toAddr.Node());
  Put16(h + msgfile::kOrigNodeOffset, msg->fromAddr.Node());
  Put16(h + msgfile::kCostOffset, msg->cost);
  Put16(h + msgfile::kOrigNetOffset, msg->fromAddr.Net());
  Put16(h + msgfile::kDestNetOffset, msg->toAddr.Net());
  std::memcpy(h + msgfile::kZonePointOffset, msg->zonePointBlock, msgfile::kZonePointSize);
  Put16(h + msgfile::kReplyToOffset, msg->replyTo);
  Put16(h + msgfile::kAttrOffset, msg->StoredAttr());
  Put16(h + msgfile::kNextReplyOffset, msg->nextReply);
  std::string text;
  msg->WriteTextTo(&text);
  out->append(text);
}

int MSGASMSG::WriteTempFile(const std::string& bytes, std::string* tmp) {
  static unsigned serial = 0;
  std::unique_ptr<File> f;
  int e = 0;
  for (int tries = 0;; ++tries) {
    *tmp = dir_ + kTempPrefix + std::to_string(Os().Now()) + "-" + std::to_string(serial++);
    if (Os().CreateExclusive(*tmp, &f, &e)) break;
    if (e != EEXIST || tries >= 100) {
      SetFailure(e);
      return 0;
    }
  }
  bool ok = (bytes.empty() || f->Write(bytes.data(), bytes.size(), &e)) && f->Sync(&e);
  int close_err = 0;
  if (!f->Close(&close_err) && ok) {
    ok = false;
    e = close_err;
  }
  if (!ok) {
    SetFailure(e);
    Os().Remove(*tmp, nullptr);
  }
  return ok ? 1 : 0;
}

int MSGASMSG::WriteFileSafely(const std::string& path, const std::string& bytes) {
  // The rename would replace a file that the user may not write, and give it our owner and
  // mode: refuse such a file, and give the new one the old one's owner, group and mode.
  FileStat st;
  int e = 0;
  if (!Os().Stat(path, &st, &e) || !Os().CheckAccess(path, Access::kWrite, &e)) {
    SetFailure(e);
    return 0;
  }
  std::string tmp;
  if (!WriteTempFile(bytes, &tmp)) return 0;
  // The owner only root may give; the group then alone, as far as the user may (errors of
  // both leave the new file ours, as any write by this user would).
  if (!Os().SetOwner(tmp, st.uid, st.gid, nullptr)) Os().SetOwner(tmp, kKeepId, st.gid, nullptr);
  if (!Os().SetMode(tmp, st.mode, &e)) {
    SetFailure(e);
    Os().Remove(tmp, nullptr);
    return 0;
  }
  if (Os().Rename(tmp, path, &e)) return 1;
  SetFailure(e);
  Os().Remove(tmp, nullptr);
  return 0;
}

int MSGASMSG::WriteNewFile(const std::string& bytes) {
  uint32_t n = FreeNumber(highest_);
  if (n == 0) {
    SetFailureText(kBaseFull);
    return 0;
  }
  std::string tmp;
  if (!WriteTempFile(bytes, &tmp)) return 0;
  // The second name is only given when it is free; a number another program took between
  // the look-up and now is stepped over.
  bool stored = false;
  int e = 0;
  while (n != 0) {
    e = 0;
    if (Os().Link(tmp, dir_ + std::to_string(n) + Extension(kFormLower), &e)) {
      stored = true;
      break;
    }
    if (e == EPERM || e == ENOTSUP || e == EOPNOTSUPP) {
      // A file system without hard links: put the file in place by renaming, as closely
      // after the look-up as can be.
      e = EEXIST;
      stored = !Taken(n) && Os().Rename(tmp, dir_ + std::to_string(n) + Extension(kFormLower),
                                        &e);
      break;
    }
    if (e != EEXIST) break;
    n = FreeNumber(n);
  }
  Os().Remove(tmp, nullptr);
  if (!stored) {
    if (n == 0) {
      SetFailureText(kBaseFull);
    } else {
      SetFailure(e);
    }
    return 0;
  }
  Enter(n, kFormLower);
  last_new_ = n;
  return 1;
}

bool MSGASMSG::Taken(uint32_t n) const {
  std::string stem = dir_ + std::to_string(n);
  for (uint8_t form = 0; form <= kFormLower; ++form) {
    if (Os().CheckAccess(stem + Extension(form), Access::kExists, nullptr)) return true;
  }
  return false;
}

bool MSGASMSG::Free(uint32_t n) const { return Find(n) < 0 && !Taken(n); }

uint32_t MSGASMSG::FreeNumber(uint32_t after) const {
  for (uint32_t n = after + 1; n != 0; ++n) {
    if (Free(n)) return n;
  }
  // Nothing fits above: the lowest gap. The table is sorted, so it is walked beside n.
  size_t i = 0;
  for (uint32_t n = 1; n != 0; ++n) {
    while (i < table_.size() && table_[i].number < n) ++i;
    if (i < table_.size() && table_[i].number == n) continue;
    if (!Taken(n)) return n;
  }
  return 0;
}

int MSGASMSG::WriteOneMsg(cMSG* msg) {
  if (!bound_ || current_ == 0) return 0;
  std::string bytes;
  BuildFile(msg, &bytes);
  return WriteFileSafely(FilePath(current_), bytes);
}

int MSGASMSG::WriteNewMsg(cMSG* msg) {
  if (!bound_) return 0;
  std::string bytes;
  BuildFile(msg, &bytes);
  return WriteNewFile(bytes);
}

int MSGASMSG::WriteRaw(const RawMsg& raw) {
  if (!bound_) return 0;
  return WriteNewFile(raw.bytes);
}

int MSGASMSG::DeleteMsg() {
  long i = Find(current_);
  if (i < 0 || (table_[i].form & kFormDeleted)) return 1;
  std::string path = FilePath(current_);
  int e = 0;
  if (!Os().Remove(path, &e)) {
    SetFailure(e);
    return 0;  // the file is still there, and so is its entry
  }
  table_[i].form |= kFormDeleted;
  return 1;
}

int MSGASMSG::DeleteNewMsg() {
  const uint32_t n = last_new_;
  long i = n != 0 ? Find(n) : -1;
  if (i < 0 || (table_[i].form & kFormDeleted)) return 0;
  int e = 0;
  if (!Os().Remove(FilePath(n), &e)) {
    SetFailure(e);
    return 0;
  }
  table_[i].form |= kFormDeleted;
  last_new_ = 0;
  return 1;
}

std::unique_ptr<RawMsg> MSGASMSG::ReadRaw() {
  if (!bound_) return nullptr;
  std::unique_ptr<File> f;
  int e = 0;
  if (!Os().Open(FilePath(current_), OpenMode::kRead, &f, &e)) return nullptr;
  int64_t size = -1;
  if (f->Seek(0, Whence::kEnd, &e)) size = f->Tell();
  if (size < 0 || !f->Seek(0, Whence::kSet, &e)) return nullptr;
  auto raw = std::make_unique<RawMsg>();
  if (size != 0 && ReadUpTo(f.get(), static_cast<size_t>(size), &raw->bytes, &e) != size) {
    return nullptr;
  }
  return raw;
}

std::string MSGASMSG::MsgName() { return FilePath(current_); }

std::string MSGASMSG::BaseName() { return dir_; }

int MSGASMSG::Renumber() {
  g_log.Level(kLogTrace) << "\n";
  g_log.Level(kLogTrace) << "Do Renumber for base '" << dir_ << "'\n";
  g_log.Level(kLogTrace) << "----------------------------------------\n";
  if (!Rewind()) {
    if (!FailureReason().empty()) return 0;  // not listed: Rewind said why
    g_log.Level(kLogTrace) << "Base is Empty?\n";
    return 1;
  }
  // The k-th message (by number) becomes number k. Like the OS/2 rename, never replace a
  // file: a number still held by a file outside the table (a name skipped by Rewind, or one
  // another program just made) is passed over.
  uint32_t k = 0;
  for (size_t i = 0; i < table_.size(); ++i) {
    Entry& entry = table_[i];
    ++k;
    while (k < entry.number && Taken(k)) ++k;
    if (entry.number == k) continue;
    std::string from = FilePath(entry.number);
    std::string to = dir_ + std::to_string(k) + Extension(kFormLower);
    g_log.Level(kLogTrace) << "Rename '" << from << "' to '" << to << "'\n";
    int e = 0;
    if (!Os().Rename(from, to, &e)) {
      SetFailure(e);
      g_log.Level(kLogError) << "Unable to rename '" << from << "' to '" << to << "'"
                             << ReasonSuffix() << '\n';
      return 0;
    }
    entry.number = k;
    entry.form = kFormLower;
  }
  cursor_ = 0;
  return 1;
}
