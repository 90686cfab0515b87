#include "rules/attached_files.h"

#include <cerrno>
#include <cstring>
#include <memory>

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

// Copies (or moves) every listed file into target.
int Transfer(const cMSG& msg, const std::string& target, bool move) {
  return ForEachExisting(msg, [&](const std::string& full) {
    const std::string dest = target + AttachBaseName(full);
    // A file that already is where it should go stays as it is.
    const bool same = NormalizePath(dest) == NormalizePath(full);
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
