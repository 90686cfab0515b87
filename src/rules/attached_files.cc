#include "rules/attached_files.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/file_util.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "msg/cmsg.h"
#include "outbound/flow_file.h"

namespace {

const std::string* g_file_inbound = nullptr;  // the override in force, or null
const std::string kNone;

// path with "." and ".." resolved and repeated '/' collapsed, by the text alone (the file
// system is not asked, so symbolic links do not take part). A leading '/' is kept; ".." at the
// start of a relative path stays. A trailing '/' is dropped.
std::string Normalize(const std::string& path) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }  // "/.." is "/"
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out;
}

// True when normalized path lies strictly below the normalized directory dir.
bool Inside(const std::string& path, const std::string& dir) {
  if (dir.empty()) return false;
  if (dir == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

bool IsHiddenName(const std::string& path) {
  const std::string base = AttachBaseName(path);
  return !base.empty() && base[0] == '.';
}

}  // namespace

std::vector<std::string> AttachedNames(const cMSG& msg) {
  std::vector<std::string> names;
  const char* s = msg.subject;
  const void* nul = std::memchr(s, 0, sizeof(msg.subject));
  const size_t len =
      nul ? static_cast<size_t>(static_cast<const char*>(nul) - s) : sizeof(msg.subject);
  size_t i = 0;
  while (i < len) {
    while (i < len && s[i] == ' ') ++i;
    const size_t start = i;
    while (i < len && s[i] != ' ') ++i;
    if (i > start) names.emplace_back(s + start, i - start);
  }
  return names;
}

std::string AttachBaseName(const std::string& listed) {
  const size_t slash = listed.rfind('/');
  return slash == std::string::npos ? listed : listed.substr(slash + 1);
}

const std::string& CurrentFileInbound() {
  if (g_file_inbound) return *g_file_inbound;
  return g_cfg.has_file_inbound ? g_cfg.file_inbound : kNone;
}

ScopedFileInbound::ScopedFileInbound(const std::string* dir) : previous_(g_file_inbound) {
  if (dir) g_file_inbound = dir;
}

ScopedFileInbound::~ScopedFileInbound() { g_file_inbound = previous_; }

bool AttachFullPath(const cMSG& msg, const std::string& listed, std::string* full) {
  full->clear();
  const std::string& inbound = CurrentFileInbound();
  const bool has_slash = listed.find('/') != std::string::npos;
  if (msg.flags & kMsgLoc) {
    // Written on this system: the names are the sysop's own.
    *full = has_slash ? listed : inbound + listed;
    return true;
  }
  // Mail from other systems: the subject is outside input and must not reach files outside
  // the FileInbound directory ("/etc/passwd", "../x"). The checked path is the resolved one,
  // so that a ".." after a symbolic link cannot lead elsewhere than the check saw.
  if (has_slash) {
    const std::string resolved = Normalize(listed);
    if (Inside(resolved, Normalize(inbound))) {
      *full = resolved;
      return true;
    }
  }
  const std::string base = AttachBaseName(listed);
  if (base.empty() || base == "." || base == "..") return false;
  *full = inbound + base;
  return true;
}

int AttachAllExist(const cMSG& msg) {
  const std::vector<std::string> names = AttachedNames(msg);
  if (names.empty()) return 0;
  std::string full;
  for (const std::string& n : names) {
    if (!AttachFullPath(msg, n, &full)) return 0;
    FileStat st;
    if (!Os().Stat(full, &st, nullptr) || !st.is_regular) return 0;
    if (g_cfg.skip_hidden_files && IsHiddenName(full)) return 0;
  }
  return 1;
}

int64_t AttachTotalSize(const cMSG& msg) {
  const std::vector<std::string> names = AttachedNames(msg);
  if (names.empty()) return -1;
  int64_t total = 0;
  std::string full;
  for (const std::string& n : names) {
    if (!AttachFullPath(msg, n, &full)) continue;  // names no file: counts as missing
    std::unique_ptr<File> f;
    int err_no = 0;
    FileStat st;
    // Only regular files are opened: a directory has no size of its own, and opening a FIFO
    // would wait for a writer.
    if (Os().Stat(full, &st, &err_no) && !st.is_regular) {
      err_no = st.is_dir ? EISDIR : EINVAL;
    } else if (Os().Open(full, OpenMode::kRead, &f, &err_no)) {
      err_no = 0;
    }
    if (!f) {
      if (err_no == ENOENT) continue;
      g_log.Level(kLogError) << "   Unable to open file: '" << full << "', Errno: " << err_no
                             << '\n';
      return -1;
    }
    int64_t size = -1;
    if (f->Seek(0, Whence::kEnd, &err_no)) size = f->Tell();
    if (size < 0) {
      g_log.Level(kLogError) << "   Unable to get size of file: '" << full << "', Errno: " << err_no
                             << '\n';
      return -1;
    }
    total += size;
  }
  return total;
}

std::string AttachTargetDir(const std::string& configured) {
  if (configured.empty() || configured.back() == '/') return configured;
  return configured + '/';
}

namespace {

bool Exists(const std::string& path) {
  FileStat st;
  return Os().Stat(path, &st, nullptr) != 0;
}

// The subject for the files moved to (or named in) target: target + base name each,
// blank-separated. False after the level-100 line when it would not fit the field.
bool NewSubject(const cMSG& msg, const std::vector<std::string>& names, const std::string& target,
                std::string* subject) {
  subject->clear();
  std::string full;
  for (const std::string& n : names) {
    *subject += target;
    // The name of the file as it was found (the same base name unless ".." was resolved).
    *subject += AttachBaseName(AttachFullPath(msg, n, &full) ? full : n);
    *subject += ' ';
  }
  if (!subject->empty()) subject->pop_back();
  if (subject->size() > 71) {
    g_log.Level(kLogError) << "New subject too long. '" << *subject << "'\n";
    return false;
  }
  return true;
}

void StoreSubject(cMSG* msg, const std::string& subject) {
  std::memset(msg->subject, 0, sizeof(msg->subject));
  std::memcpy(msg->subject, subject.data(), subject.size());
}

// Walks the listed files of msg: a missing one is logged and passed over, every existing one
// goes to step (its full path), and a step that fails stops the walk. 0 also for no names.
template <typename Step>
int ForEachExisting(const cMSG& msg, Step step) {
  const std::vector<std::string> names = AttachedNames(msg);
  if (names.empty()) return 0;
  std::string full;
  for (const std::string& n : names) {
    if (!AttachFullPath(msg, n, &full) || !Exists(full)) {
      g_log.Level(kLogAction) << "   File not found: '" << (full.empty() ? n : full) << "'\n";
      continue;
    }
    if (!step(full)) return 0;
  }
  return 1;
}

// Copies (or moves) every listed file into target.
int Transfer(const cMSG& msg, const std::string& target, bool move) {
  return ForEachExisting(msg, [&](const std::string& full) {
    const std::string dest = target + AttachBaseName(full);
    // A file that already is where it should go stays as it is.
    const bool same = Normalize(dest) == Normalize(full);
    // Only files travel: a rename would carry a whole directory along.
    FileStat st;
    const bool regular = Os().Stat(full, &st, nullptr) && st.is_regular;
    if (!regular || (!same && !(move ? MoveFile(full, dest) : CopyFile(full, dest)))) {
      g_log.Level(kLogError) << (move ? "   Unable to move file '" : "   Unable to copy file '")
                             << full << "' to " << target << '\n';
      return false;
    }
    g_log.Level(kLogAction) << (move ? "   Move: '" : "   Copy: '") << full << "' ==> " << target
                            << '\n';
    return true;
  });
}

}  // namespace

int AttachDeleteAll(const cMSG& msg) {
  return ForEachExisting(msg, [](const std::string& full) {
    if (!Os().Remove(full, nullptr)) {
      g_log.Level(kLogError) << "   Unable to delete: '" << full << "'\n";
      return false;
    }
    g_log.Level(kLogAction) << "   Delete: '" << full << "'\n";
    return true;
  });
}

int AttachCopyAll(const cMSG& msg, const std::string& dir) {
  return Transfer(msg, AttachTargetDir(dir), false);
}

int AttachMoveAll(cMSG* msg, const std::string& dir) {
  const std::vector<std::string> names = AttachedNames(*msg);
  if (names.empty()) return 0;
  const std::string target = AttachTargetDir(dir);
  std::string subject;
  if (!NewSubject(*msg, names, target, &subject)) return 0;
  if (!Transfer(*msg, target, true)) return 0;
  StoreSubject(msg, subject);
  return 1;
}

int AttachChangePath(cMSG* msg, const std::string& dir) {
  const std::vector<std::string> names = AttachedNames(*msg);
  if (names.empty()) return 0;
  std::string subject;
  if (!NewSubject(*msg, names, AttachTargetDir(dir), &subject)) return 0;
  StoreSubject(msg, subject);
  return 1;
}

int AttachAddToFlowList(const cMSG& msg) {
  const std::vector<std::string> names = AttachedNames(msg);
  if (names.empty()) return 0;
  const char* mark = (msg.flags & kMsgKfs) ? "^" : (msg.flags & kMsgTfs) ? "#" : "";
  std::string full;
  for (const std::string& n : names) {
    if (AttachFullPath(msg, n, &full)) LoList::Add(mark + full);
  }
  return 1;
}

int AttachRemoveFromFlowList(const cMSG& msg) {
  const std::vector<std::string> names = AttachedNames(msg);
  if (names.empty()) return 0;
  std::string full;
  for (const std::string& n : names) {
    if (AttachFullPath(msg, n, &full)) LoList::Delete(full);
  }
  return 1;
}

uint64_t cMSG::AttachSize() const {
  const int64_t total = AttachTotalSize(*this);
  return total < 0 ? 0 : static_cast<uint64_t>(total);
}

std::vector<std::string> AttachFullPaths(const cMSG& msg) {
  std::vector<std::string> paths;
  if (!(msg.flags & kMsgAtt)) return paths;
  std::string full;
  for (const std::string& name : AttachedNames(msg)) {
    if (AttachFullPath(msg, name, &full)) paths.push_back(full);
  }
  return paths;
}
