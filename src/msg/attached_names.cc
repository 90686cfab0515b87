#include "msg/attached_names.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include "core/log_stream.h"
#include "core/path.h"
#include "core/platform.h"
#include "core/settings.h"
#include "msg/cmsg.h"

namespace {

const std::string* g_file_inbound = nullptr;  // the override in force, or null
const std::string kNone;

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
    const std::string resolved = NormalizePath(listed);
    bool trusted = Inside(resolved, NormalizePath(inbound));
    // A path into a MoveAttach or ChangePath directory is one this system wrote (or the sysop
    // pointed to): taken as the base name in FileInbound, the file moved there would never be
    // found, nor sent by a later Route.
    for (size_t i = 0; !trusted && i < g_cfg.attach_dirs.size(); ++i) {
      trusted = Inside(resolved, NormalizePath(g_cfg.attach_dirs[i]));
    }
    if (trusted) {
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
