#include "rules/attached_files.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

#include "core/error_text.h"
#include "core/file_util.h"
#include "core/log_stream.h"
#include "core/path.h"
#include "core/platform.h"
#include "core/settings.h"
#include "msg/cmsg.h"
#include "outbound/flow_file.h"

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

// Whether the regular file b holds exactly the bytes of a (both readable to the end).
bool SameBytes(const std::string& a, const std::string& b) {
  std::unique_ptr<File> fa, fb;
  if (!Os().Open(a, OpenMode::kRead, &fa, nullptr) ||
      !Os().Open(b, OpenMode::kRead, &fb, nullptr)) {
    return false;
  }
  char ba[4096], bb[4096];
  for (;;) {
    const long na = fa->Read(ba, sizeof ba, nullptr);
    if (na < 0) return false;
    long nb = 0;
    while (nb < na) {  // as much of b as a gave
      const long n = fb->Read(bb + nb, static_cast<size_t>(na - nb), nullptr);
      if (n <= 0) break;
      nb += n;
    }
    if (nb != na || std::memcmp(ba, bb, static_cast<size_t>(na)) != 0) return false;
    if (na == 0) return fb->Read(bb, 1, nullptr) == 0;  // b ends where a ends
  }
}

// The first listed file whose place in target is taken, by another file there (not its own
// earlier copy) or by another listed file of the same base name; "" when every place is free.
std::string FirstBlocked(const cMSG& msg, const std::vector<std::string>& names,
                         const std::string& target) {
  std::map<std::string, std::string> places;  // destination -> the file going there
  std::string full;
  for (const std::string& n : names) {
    if (!AttachFullPath(msg, n, &full) || !Exists(full)) continue;
    const std::string from = NormalizePath(full);
    const std::string dest = NormalizePath(target + AttachBaseName(full));
    if (dest == from) continue;
    const auto it = places.find(dest);
    if (it != places.end()) {
      if (it->second != from && !SameBytes(full, it->second)) return full;
      continue;
    }
    places.emplace(dest, from);
    FileStat there;
    if (Os().Stat(dest, &there, nullptr) && !(there.is_regular && SameBytes(full, dest))) {
      return full;
    }
  }
  return "";
}

// Copies (or moves) every listed file into target.
int Transfer(const cMSG& msg, const std::string& target, bool move) {
  return ForEachExisting(msg, [&](const std::string& full) {
    const std::string dest = target + AttachBaseName(full);
    // A file that already is where it should go stays as it is.
    const bool same = NormalizePath(dest) == NormalizePath(full);
    // Only files travel: a rename would carry a whole directory along.
    FileStat st;
    const bool regular = Os().Stat(full, &st, nullptr) && st.is_regular;
    // Another file of that name in the target (the attach of another message, say) is never
    // replaced: it would be lost. The same bytes there are this file's earlier copy (a move
    // that stopped between its copy and the removal of the source): it counts as copied.
    FileStat there;
    const bool taken = !same && Os().Stat(dest, &there, nullptr);
    const bool copied = taken && there.is_regular && SameBytes(full, dest);
    int e = 0;
    bool ok = regular;
    if (ok && !same) {
      if (copied) {
        ok = !move || Os().Remove(full, &e);
      } else if (taken) {
        ok = false;
        e = EEXIST;
      } else {
        ok = move ? MoveFile(full, dest, &e) : CopyFile(full, dest, &e);
      }
    }
    if (!ok) {
      g_log.Level(kLogError) << (move ? "   Unable to move file '" : "   Unable to copy file '")
                             << full << "' to " << target << (e == EEXIST ? ErrorSuffix(e) : "")
                             << '\n';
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
  // A taken place refuses the move before any file moves: files moved before a refusal would
  // keep the old subject, and the message would no longer find them.
  const std::string blocked = FirstBlocked(*msg, names, target);
  if (!blocked.empty()) {
    g_log.Level(kLogError) << "   Unable to move file '" << blocked << "' to " << target
                           << ErrorSuffix(EEXIST) << '\n';
    return 0;
  }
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
