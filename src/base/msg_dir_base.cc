#include "base/msg_dir_base.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/msg_file_format.h"
#include "base/msg_table.h"
#include "core/coding.h"
#include "core/error_text.h"
#include "core/fido_date.h"
#include "core/file_util.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/semaphore.h"
#include "core/settings.h"
#include "core/write_barrier.h"
#include "msg/cmsg.h"

namespace {

constexpr char kTempPrefix[] = ".sulvex-tmp-";
// A temporary file this old belongs to no live run, even without a semaphore.
constexpr int64_t kTempFileMaxAge = 3600;
// A message removed while writes wait for the barrier is kept under this prefix, a serial and
// "-", then its name, until the barrier; one found when listing was left by a run that ended
// before its barrier, and is given back.
constexpr char kKeptPrefix[] = ".sulvex-kept-";
constexpr size_t kKeepBufferBytes = 1 << 20;
// The first read of a message file: header and text of all but big messages.
constexpr size_t kFirstRead = 64 * 1024;
// How long the listing Open took may serve the Rewind that follows it (in the scan, only the
// flag and time checks come between).
constexpr int64_t kFreshListingMillis = 250;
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
  // Waiting writes and removals are settled before the object forgets them.
  if (synced_pending_ || !kept_.empty()) WriteBarrier();
  LeaveBarrier(this);
  synced_pending_ = false;
  kept_.clear();
  bound_ = false;
  listed_ = false;
  dir_.clear();
  dir_handle_.reset();
  dir_os_ = nullptr;
  current_ = 0;
  highest_ = 0;
  table_.Clear();
  std::vector<ListedName>().swap(listed_names_);
  cursor_ = 0;
  last_new_ = 0;
  swept_ = false;
  open_listing_ = false;
  std::string().swap(buf_);
  ClearFailure();
}

int MSGASMSG::Open() {
  if (bound_ && !swept_) {
    swept_ = true;
    if (g_log.Enabled(kLogTrace)) {
      // The scan's listing writes a trace line for each file, so it lists by itself.
      RemoveLeftoverTempFiles();
    } else {
      // One listing serves the sweep and what follows (the scan, or the first new number).
      List(ListPurpose::kOpen);
    }
  }
  return 1;
}

void MSGASMSG::RemoveLeftoverTempFiles() {
  Directory* d = Dir();
  if (!d) return;  // Rewind says why
  std::vector<std::string> found;  // few: only what killed writers left
  auto take = [&](const DirEntry& entry) {
    if (entry.is_regular && entry.name.compare(0, sizeof kTempPrefix - 1, kTempPrefix) == 0) {
      found.push_back(entry.name);
    }
  };
  if (d->ForEachEntry(take, nullptr)) RemoveTempFiles(found);
}

void MSGASMSG::RemoveTempFiles(const std::vector<std::string>& found) {
  Directory* d = Dir();
  if (!d) return;
  const bool alone = HoldsSemaphore();
  const int64_t now = Os().Now();
  for (const std::string& name : found) {
    FileStat st;
    if (!alone && !(Os().Stat(dir_ + name, &st, nullptr) && now - st.mtime > kTempFileMaxAge)) {
      continue;
    }
    g_log.Level(kLogNotice) << "Removing temporary file " << dir_ << name
                            << " left by a broken run.\n";
    d->Remove(name, nullptr);
  }
}

int MSGASMSG::Set(const std::string& name, int /*purpose*/) {
  Reset();
  // An empty name (a %VARIABLE% that is not set, say) names no directory. With the slash
  // added below it would name the root, which CreateMissingBase would then bind.
  if (name.empty()) return 0;
  if (!DirExists(name) && !g_cfg.create_missing_base) return 0;
  std::string dir = name;
  if (dir.empty() || dir.back() != '/') dir += '/';
  MakeDirs(dir);
  if (!DirExists(dir)) return 0;
  dir_ = dir;
  bound_ = true;
  return 1;
}

Directory* MSGASMSG::Dir(int* err_no) {
  // Held while the object is bound; opened again when the platform changed (tests swap it).
  if (dir_handle_ && dir_os_ == &Os()) return dir_handle_.get();
  dir_handle_.reset();
  int e = 0;
  if (!Os().OpenDirectory(dir_, &dir_handle_, &e)) {
    SetFailure(e);
    SetErr(err_no, e);
    return nullptr;
  }
  dir_os_ = &Os();
  return dir_handle_.get();
}

long MSGASMSG::Find(uint32_t n) const { return table_.Find(n, cursor_); }

std::string MSGASMSG::FileName(uint32_t n) const {
  std::string name;
  AppendFileName(n, &name);
  return name;
}

void MSGASMSG::AppendFileName(uint32_t n, std::string* out) const {
  const uint8_t form = table_.FormOf(n);
  if ((form & kFormComputed) && Find(n) >= 0) {
    out->append(ListedNameOf(n));
    return;
  }
  // The digits and the extension are put together in place: this runs for every message read.
  char text[16];
  char* end = text + sizeof text - 4;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  // Extension's letters, in place.
  end[0] = '.';
  end[1] = (form & kFormLowerM) ? 'm' : 'M';
  end[2] = (form & kFormLowerS) ? 's' : 'S';
  end[3] = (form & kFormLowerG) ? 'g' : 'G';
  out->append(p, static_cast<size_t>(end + 4 - p));
}

const std::string& MSGASMSG::ListedNameOf(uint32_t n) const {
  auto it = std::lower_bound(listed_names_.begin(), listed_names_.end(), n,
                             [](const ListedName& e, uint32_t v) { return e.number < v; });
  return it->name;  // every entry of the computed form has its name here
}

void MSGASMSG::Enter(uint32_t n, uint8_t form) {
  if (n == 0) return;
  if (n > highest_) highest_ = n;
  table_.Insert(n, form);
}

int MSGASMSG::Rewind() {
  if (!bound_) return 0;
  ClearFailure();
  current_ = 0;
  highest_ = 0;
  cursor_ = 0;
  g_log.Level(kLogTrace) << "Do Rewind for dir '" << dir_ << "'\n";
  if (open_listing_ && Os().MonotonicMillis() - open_listed_at_ <= kFreshListingMillis) {
    // The listing Open took a moment ago: still the directory's, once the barrier has run as
    // before any listing.
    open_listing_ = false;
    WriteBarrier();
  } else if (!List(ListPurpose::kScan)) {
    return 0;
  }
  highest_ = table_.Last();

  g_log.Level(kLogTrace) << "------------------\n";
  g_log.Level(kLogTrace) << "Max message number is: " << highest_ << '\n';
  current_ = 1;
  if (highest_ == 0) return 0;
  current_ = table_.NumberAt(0);
  cursor_ = 0;
  g_log.Level(kLogTrace) << "First message number is: " << current_ << '\n';
  g_log.Level(kLogTrace) << "------------------\n";
  return 1;
}

int MSGASMSG::List(ListPurpose purpose) {
  // What this run set aside must be gone (or given back) before the directory is read, here
  // or through another object bound to it: a kept file found below is then a killed run's.
  WriteBarrier();
  table_.Clear();
  listed_names_.clear();
  listed_ = false;
  open_listing_ = false;
  const bool opening = purpose == ListPurpose::kOpen;
  int e = 0;
  Directory* d = Dir(&e);
  // A message file under an unusual name (not "N.msg"): its number, form and, for the computed
  // form, the index of its name, so that a number listed under several names is told once,
  // by the first name in the order below. "N.msg" files go straight into the table.
  struct Odd {
    uint32_t number;
    uint8_t form;
    uint32_t name;  // index in computed_names
  };
  std::vector<Odd> odd;
  std::vector<std::string> computed_names;
  std::vector<std::string> kept;  // left aside by a run that ended before its barrier
  std::vector<std::string> temps;  // temporary files of writers that may have been killed
  // The trace lines below are all at the level the line above set and each ends its line, so
  // leaving them out when they would be filtered changes no log state.
  const bool trace = purpose == ListPurpose::kScan && g_log.Enabled(kLogTrace);
  auto take = [&](const DirEntry& entry) {
    // Only regular files are messages: a directory named "5.msg" is no message, and opening a
    // FIFO of that name would block the run.
    if (!entry.is_regular) return;
    const std::string& name = entry.name;
    if (name[0] == '.') {
      if (name.compare(0, sizeof kKeptPrefix - 1, kKeptPrefix) == 0) {
        kept.push_back(name);
        return;
      }
      if (name.compare(0, sizeof kTempPrefix - 1, kTempPrefix) == 0) {
        if (opening) temps.push_back(name);
        return;
      }
    }
    if (!MatchesMsgMask(name)) return;
    if (trace) g_log.Level(kLogTrace) << "File '" << name << "' matched with mask.\n";
    const size_t dot = name.find('.');
    for (size_t i = 0; i < dot; ++i) {
      if (name[i] < '0' || name[i] > '9') return;
    }
    uint32_t n = 0;
    if (!ParseNumber(name.substr(0, dot), &n)) {
      if (trace) g_log.Level(kLogTrace) << name.substr(0, dot) << " is out of range. Skipped.\n";
      return;
    }
    if (trace) g_log.Level(kLogTrace) << name.substr(0, dot) << " is a number. Add to list.\n";
    if (n == 0) return;
    uint8_t form = 0;
    const bool canonical = name[0] != '0' && name.size() == dot + 4;
    if (!canonical) {
      form = kFormComputed;
    } else {
      const char* ext = name.c_str() + dot + 1;
      if (ext[0] == 'm') form |= kFormLowerM;
      if (ext[1] == 's') form |= kFormLowerS;
      if (ext[2] == 'g') form |= kFormLowerG;
    }
    if (form == kFormLower) {
      table_.Append(n);
      return;
    }
    uint32_t index = 0;
    if (form == kFormComputed) {
      index = static_cast<uint32_t>(computed_names.size());
      computed_names.push_back(name);
    }
    odd.push_back(Odd{n, form, index});
  };
  if (!d || !d->ForEachEntry(take, &e)) {
    table_.Clear();
    if (opening) return 0;  // the listing that needs it says why
    SetFailure(e);
    // A base that cannot be listed is no empty base: the scan of it fails, and says why.
    g_log.Level(kLogError) << "Error in opendir. ERRNO == " << e << ReasonSuffix() << '\n';
    return 0;
  }
  table_.Sort();  // the "N.msg" files alone so far
  if (opening) {
    RemoveTempFiles(temps);
    // What would be told here (files given back, names that differ in case) is told by the
    // listing that needs it, where it always was: this one is dropped.
    if (!kept.empty() || !odd.empty()) {
      table_.Clear();
      return 0;
    }
  }

  auto name_of = [&computed_names](const Odd& o) {
    return o.form == kFormComputed ? computed_names[o.name]
                                   : std::to_string(o.number) + Extension(o.form);
  };
  // By number; for one number a proper name before a computed one, then by name bytes.
  std::sort(odd.begin(), odd.end(), [&name_of](const Odd& a, const Odd& b) {
    if (a.number != b.number) return a.number < b.number;
    bool ac = a.form == kFormComputed, bc = b.form == kFormComputed;
    if (ac != bc) return !ac;
    return name_of(a) < name_of(b);
  });
  bool added = false;
  for (size_t i = 0; i < odd.size();) {
    const uint32_t n = odd[i].number;
    size_t j = i;
    while (j < odd.size() && odd[j].number == n) ++j;
    // "N.msg" sorts after every other spelling of N's proper name (lower case after upper).
    size_t proper_end = i;
    while (proper_end < j && odd[proper_end].form != kFormComputed) ++proper_end;
    const bool has_usual = table_.Find(n, 0) >= 0;
    std::vector<std::string> proper;
    for (size_t k = i; k < proper_end; ++k) proper.push_back(name_of(odd[k]));
    if (has_usual) proper.push_back(std::to_string(n) + Extension(kFormLower));
    // One number under names that differ in letter case: the first name serves, the other
    // files are left alone.
    for (size_t k = 1; k < proper.size(); ++k) {
      g_log.Level(kLogNotice) << "Message number " << n << " exists as both " << dir_
                              << proper[0] << " and " << dir_ << proper[k] << "; " << dir_
                              << proper[k] << " skipped.\n";
    }
    // The first proper name serves, else the first computed one; "N.msg" is in the table.
    if (proper_end > i || !has_usual) {
      const Odd& winner = odd[i];
      table_.SetForm(n, winner.form);
      if (winner.form == kFormComputed) listed_names_.push_back({n, name_of(winner)});
      if (!has_usual) {
        table_.Append(n);
        added = true;
      }
    }
    i = j;
  }
  if (added) table_.Sort();
  listed_ = true;
  std::sort(kept.begin(), kept.end());
  for (const std::string& k : kept) RestoreLeftover(k);
  listed_ = true;
  open_listing_ = opening;
  if (opening) open_listed_at_ = Os().MonotonicMillis();
  return 1;
}

int MSGASMSG::Next() {
  if (!bound_ || current_ == 0 || highest_ == 0) return 0;
  // The first entry above current_.
  size_t i;
  if (cursor_ < table_.Size() && table_.NumberAt(cursor_) == current_) {
    i = cursor_ + 1;
  } else {
    i = table_.After(current_);
  }
  for (; i < table_.Size(); ++i) {
    if (!table_.DeletedAt(i)) {
      current_ = table_.NumberAt(i);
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
  // The name, built in a buffer that every call reuses (short enough not to allocate).
  thread_local std::string name;
  name.clear();
  AppendFileName(current_, &name);
  std::unique_ptr<File> f;
  int e = 0;
  Directory* d = Dir(&e);
  if (!d || RemovedInThisRun(&e) || !d->Open(name, OpenMode::kRead, &f, &e)) {
    const std::string path = dir_ + name;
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
      g_log.Level(kLogError) << "Unable to read message header, Errno: 0" << ReasonSuffix()
                             << '\n';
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
  msg->AppendTextTo(out);
}

int MSGASMSG::WriteFileSafely(const std::string& name, const std::string& bytes) {
  // The new version is complete and durable under a temporary name before it replaces the
  // old one, so the message is always either the old or the new version. The rename would
  // replace a file that the user may not write, and give it our owner and mode: refuse such a
  // file, and give the new one the old one's owner, group and mode.
  static unsigned serial = 0;
  const std::string path = dir_ + name;
  FileStat st;
  int e = 0;
  if (!Os().Stat(path, &st, &e) || !Os().CheckAccess(path, Access::kWrite, &e)) {
    SetFailure(e);
    return 0;
  }
  Directory* d = Dir(&e);
  std::unique_ptr<File> f;
  if (!d || !d->CreateUnnamed(&f, &e)) {
    SetFailure(e);
    return 0;
  }
  std::string tmp;
  bool named = false;
  bool ok = (bytes.empty() || f->Write(bytes.data(), bytes.size(), &e)) && f->Sync(&e);
  for (int tries = 0; ok && !named; ++tries) {
    tmp = kTempPrefix + std::to_string(Os().Now()) + "-" + std::to_string(serial++);
    named = d->Publish(f.get(), tmp, &e) != 0;
    if (!named && (e != EEXIST || tries >= 100)) ok = false;
  }
  int close_err = 0;
  if (!f->Close(&close_err) && ok) {
    ok = false;
    e = close_err;
  }
  f.reset();
  if (ok) {
    // The owner only root may give; the group then alone, as far as the user may (errors of
    // both leave the new file ours, as any write by this user would).
    const std::string tmp_path = dir_ + tmp;
    if (!Os().SetOwner(tmp_path, st.uid, st.gid, nullptr)) {
      Os().SetOwner(tmp_path, kKeepId, st.gid, nullptr);
    }
    if (!Os().SetMode(tmp_path, st.mode, &e)) ok = false;
  }
  if (ok && !d->Rename(tmp, name, &e)) ok = false;
  if (!ok) {
    SetFailure(e);
    if (named) d->Remove(tmp, nullptr);
    return 0;
  }
  return 1;
}

int MSGASMSG::WriteNewFile(const std::string& bytes) {
  if (!listed_ && !List(ListPurpose::kWrite)) return 0;
  uint32_t n = FreeNumber(highest_);
  if (n == 0) {
    SetFailureText(kBaseFull);
    return 0;
  }
  int e = 0;
  Directory* d = Dir(&e);
  std::unique_ptr<File> f;
  if (!d || !d->CreateUnnamed(&f, &e) ||
      (!bytes.empty() && !f->Write(bytes.data(), bytes.size(), &e))) {
    SetFailure(e);
    return 0;
  }
  // The file gets its name only when complete, and only a free name: a number another
  // program took since the listing is stepped over. Not synced here: the barrier makes
  // many new files durable at once, before any removal that depends on them.
  bool stored = false;
  while (n != 0) {
    e = 0;
    if (d->Publish(f.get(), std::to_string(n) + Extension(kFormLower), &e)) {
      stored = true;
      break;
    }
    if (e == EPERM || e == ENOTSUP || e == EOPNOTSUPP) {
      // The directory cannot give names that way: a temporary file renamed into place, as
      // closely after the look-up as can be.
      f.reset();
      stored = PutInPlaceByRename(bytes, n, &e);
      break;
    }
    if (e != EEXIST) break;
    n = FreeNumber(n);
  }
  int close_err = 0;
  if (f && !f->Close(&close_err) && stored) {
    // The name is given, but the data may not all be there: the file goes again.
    d->Remove(std::to_string(n) + Extension(kFormLower), nullptr);
    stored = false;
    e = close_err;
  }
  if (!stored) {
    if (n == 0) {
      SetFailureText(kBaseFull);
    } else {
      SetFailure(e);
    }
    return 0;
  }
  Enter(n, kFormLower);
  open_listing_ = false;  // a Rewind after writes lists again
  last_new_ = n;
  synced_pending_ = true;
  JoinBarrier(this);
  if (!CountWrite()) {
    // The barrier failed: the message is stored, but nothing it was to replace was removed
    // (or a removal that waited for it was refused, which its line told).
    SetFailureText(LastBarrierSynced() ? "a removal that waited for the barrier failed"
                                       : "the written messages could not be made durable");
    return 0;
  }
  return 1;
}

bool MSGASMSG::PutInPlaceByRename(const std::string& bytes, uint32_t n, int* err_no) {
  static unsigned serial = 0;
  std::unique_ptr<File> f;
  std::string tmp;
  for (int tries = 0;; ++tries) {
    tmp = dir_ + kTempPrefix + std::to_string(Os().Now()) + "-" + std::to_string(serial++);
    if (Os().CreateExclusive(tmp, &f, err_no)) break;
    if (*err_no != EEXIST || tries >= 100) return false;
  }
  bool ok = (bytes.empty() || f->Write(bytes.data(), bytes.size(), err_no)) && f->Sync(err_no);
  ok = f->Close(ok ? err_no : nullptr) && ok;
  if (ok && TakenInAnyCase(n)) {
    *err_no = EEXIST;
    ok = false;
  }
  ok = ok && Os().Rename(tmp, dir_ + std::to_string(n) + Extension(kFormLower), err_no);
  if (!ok) Os().Remove(tmp, nullptr);
  return ok;
}

bool MSGASMSG::Taken(uint32_t n) {
  // The listing names every spelling; since then, another program's "N.msg" is met by the
  // link that refuses to replace it, and its "N.MSG", the other usual spelling, is sought.
  if (Find(n) >= 0) return true;
  Directory* d = Dir();
  return d && d->Exists(std::to_string(n) + Extension(0), nullptr);
}

bool MSGASMSG::TakenInAnyCase(uint32_t n) {
  if (Find(n) >= 0) return true;
  Directory* d = Dir();
  if (!d) return false;
  const std::string stem = std::to_string(n);
  for (uint8_t form = 0; form <= kFormLower; ++form) {
    if (d->Exists(stem + Extension(form), nullptr)) return true;
  }
  return false;
}

uint32_t MSGASMSG::FreeNumber(uint32_t after) {
  for (uint32_t n = after + 1; n != 0; ++n) {
    if (!Taken(n)) return n;
  }
  // Nothing fits above: the lowest gap.
  for (uint32_t n = 1; n != 0; ++n) {
    if (!Taken(n)) return n;
  }
  return 0;
}

bool MSGASMSG::RemovedInThisRun(int* err_no) const {
  const long i = Find(current_);
  if (i < 0 || !table_.DeletedAt(static_cast<size_t>(i))) return false;
  *err_no = ENOENT;  // as it is once the removal is made
  return true;
}

int MSGASMSG::WriteOneMsg(cMSG* msg) {
  if (!bound_ || current_ == 0) return 0;
  int e = 0;
  if (RemovedInThisRun(&e)) {
    SetFailure(e);
    return 0;
  }
  std::string bytes;
  BuildFile(msg, &bytes);
  return WriteFileSafely(FileName(current_), bytes);
}

int MSGASMSG::WriteNewMsg(cMSG* msg) {
  if (!bound_) return 0;
  // The buffer is kept for the next message, as the read buffer is.
  BuildFile(msg, &write_buf_);
  const int r = WriteNewFile(write_buf_);
  if (write_buf_.capacity() > kKeepBufferBytes) std::string().swap(write_buf_);
  return r;
}

int MSGASMSG::WriteRaw(const RawMsg& raw) {
  if (!bound_) return 0;
  return WriteNewFile(raw.bytes);
}

int MSGASMSG::DeleteMsg() {
  long i = Find(current_);
  if (i < 0 || table_.DeletedAt(static_cast<size_t>(i))) return 1;
  const std::string name = FileName(current_);
  int e = 0;
  Directory* d = Dir(&e);
  if (!d) return 0;
  if (!WritesPending()) {
    if (!d->Remove(name, &e)) {
      SetFailure(e);
      return 0;  // the file is still there, and so is its entry
    }
  } else if (d->RemovalAllowed(name, nullptr)) {
    // A copy of this message may still be on its way to the disk: the file goes at the
    // barrier, once every copy is durable. Until then it keeps its name, but this run no
    // longer sees it: the table marks it removed, and a listing of the directory (also by
    // another object) runs the barrier first. A crash meanwhile leaves it, a duplicate.
    kept_.push_back(Kept{current_, name, std::string()});
    JoinBarrier(this);
  } else {
    // The directory may refuse the removal: the file steps aside now, so that a refusal is
    // met at once, and goes at the barrier.
    static unsigned serial = 0;
    std::string aside;
    for (int tries = 0;; ++tries) {
      aside = kKeptPrefix + std::to_string(serial++) + "-" + name;
      if (d->MoveAside(name, aside, &e)) break;
      if (e != EEXIST || tries >= 100) {
        SetFailure(e);
        return 0;
      }
    }
    kept_.push_back(Kept{current_, name, aside});
    JoinBarrier(this);
  }
  table_.SetDeletedAt(static_cast<size_t>(i), true);
  open_listing_ = false;
  return 1;
}

int MSGASMSG::DeleteNewMsg() {
  const uint32_t n = last_new_;
  long i = n != 0 ? Find(n) : -1;
  if (i < 0 || table_.DeletedAt(static_cast<size_t>(i))) return 0;
  int e = 0;
  Directory* d = Dir(&e);
  if (!d || !d->Remove(FileName(n), &e)) {
    SetFailure(e);
    return 0;
  }
  table_.SetDeletedAt(static_cast<size_t>(i), true);
  open_listing_ = false;
  last_new_ = 0;
  return 1;
}

int MSGASMSG::SyncWrites() {
  if (!synced_pending_) return 1;
  synced_pending_ = false;
  int e = 0;
  Directory* d = Dir(&e);
  if (d && d->SyncAll(&e)) return 1;
  SetFailure(e);
  g_log.Level(kLogError) << "Unable to make the messages written to " << dir_ << " durable"
                         << ReasonSuffix() << '\n';
  return 0;
}

int MSGASMSG::FinishRemovals(bool synced) {
  std::vector<Kept> kept;
  kept.swap(kept_);
  int ok = 1;
  Directory* d = Dir();
  for (const Kept& k : kept) {
    int e = 0;
    if (k.aside.empty()) {
      // Removed in place: the file still has its name.
      if (!synced) {
        const long i = Find(k.number);
        if (i >= 0) table_.SetDeletedAt(static_cast<size_t>(i), false);
        continue;
      }
      // Gone already (another program removed it) is what was wanted.
      if (d && (d->Remove(k.name, &e) || e == ENOENT)) continue;
      SetFailure(e);
      g_log.Level(kLogError) << "Error deleting message " << dir_ << k.name << ReasonSuffix()
                             << '\n';
      const long i = Find(k.number);
      if (i >= 0) table_.SetDeletedAt(static_cast<size_t>(i), false);
      ok = 0;
      continue;
    }
    if (synced) {
      if (d && d->Remove(k.aside, &e)) continue;
      SetFailure(e);
      g_log.Level(kLogError) << "Unable to remove message " << dir_ << k.name << " (kept as "
                             << k.aside << ")" << ReasonSuffix() << '\n';
      ok = 0;
      continue;
    }
    // A copy may be lost: the message stays where it was.
    if (d && GiveBack(k.aside, k.name)) {
      const long i = Find(k.number);
      if (i >= 0) table_.SetDeletedAt(static_cast<size_t>(i), false);
      continue;
    }
    ok = 0;
  }
  // The list's room is kept for the next group (one entry a message removed).
  kept.clear();
  if (kept_.empty()) kept_.swap(kept);
  return ok;
}

int MSGASMSG::GiveBack(const std::string& aside, const std::string& name) {
  int e = 0;
  Directory* d = Dir(&e);
  if (d && d->Restore(aside, name, &e)) return 1;
  if (d && e == EEXIST) {
    // The name was taken meanwhile: the message comes back under a new number.
    const uint32_t n = FreeNumber(highest_);
    const std::string other = std::to_string(n) + Extension(kFormLower);
    if (n != 0 && d->Restore(aside, other, &e)) {
      Enter(n, kFormLower);
      return 1;
    }
  }
  SetFailure(e);
  g_log.Level(kLogError) << "Unable to give back message " << dir_ << name << " (kept as "
                         << dir_ << aside << ")" << ReasonSuffix() << '\n';
  return 0;
}

void MSGASMSG::RestoreLeftover(const std::string& aside) {
  // ".sulvex-kept-<serial>-<name>": the name the message had.
  const size_t dash = aside.find('-', sizeof kKeptPrefix - 1);
  if (dash == std::string::npos) return;
  const std::string name = aside.substr(dash + 1);
  g_log.Level(kLogNotice) << "Message " << dir_ << name << " given back: the run that removed"
                          << " it ended before its copy was durable.\n";
  if (!MatchesMsgMask(name) || !GiveBack(aside, name)) return;
  uint32_t n = 0;
  const std::string digits = name.substr(0, name.find('.'));
  if (ParseNumber(digits, &n) && Find(n) < 0) Enter(n, kFormLower);
}

std::unique_ptr<RawMsg> MSGASMSG::ReadRaw() {
  if (!bound_) return nullptr;
  std::unique_ptr<File> f;
  int e = 0;
  Directory* d = Dir(&e);
  if (!d || RemovedInThisRun(&e) || !d->Open(FileName(current_), OpenMode::kRead, &f, &e)) {
    return nullptr;
  }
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
  int e = 0;
  Directory* d = Dir(&e);
  uint32_t k = 0;
  for (size_t i = 0; i < table_.Size(); ++i) {
    const uint32_t number = table_.NumberAt(i);
    ++k;
    while (k < number && TakenInAnyCase(k)) ++k;
    if (number == k) continue;
    const std::string from_name = FileName(number);
    const std::string to_name = std::to_string(k) + Extension(kFormLower);
    const std::string from = dir_ + from_name;
    const std::string to = dir_ + to_name;
    g_log.Level(kLogTrace) << "Rename '" << from << "' to '" << to << "'\n";
    if (!d || !d->Rename(from_name, to_name, &e)) {
      SetFailure(e);
      g_log.Level(kLogError) << "Unable to rename '" << from << "' to '" << to << "'"
                             << ReasonSuffix() << '\n';
      return 0;
    }
    table_.Renumber(i, k);
  }
  cursor_ = 0;
  return 1;
}
