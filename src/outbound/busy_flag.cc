#include "outbound/busy_flag.h"

#include <cerrno>

#include "core/held_flags.h"
#include "outbound/outbound_name.h"

int OpenWithDirs(const std::string& path, OpenMode mode, std::unique_ptr<File>* file,
                 int* err_no) {
  int e = 0;
  if (Os().Open(path, mode, file, &e)) return 1;
  if (e != ENOENT) {
    if (err_no) *err_no = e;
    return 0;
  }
  for (size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1)) {
    Os().MakeDir(path.substr(0, i), nullptr);
  }
  return Os().Open(path, mode, file, err_no);
}

// The flag is created exclusively at once: when that fails for want of a directory, the
// missing directories are made and it is tried again. This gives every outcome a probe file
// would (directories made, no rights told from busy) without creating and deleting one more
// file in the outbound for every message.
BusyResult TakeBusyFlag(const std::string& base, std::string* flag, int* err_no) {
  // Another program's flag with the extension in capitals (the base name as it is, as OS/2
  // programs name it) or all in capitals; the lower-case one the exclusive creation finds.
  const std::string path = base + kBusyExtension;
  std::string upper = path;
  for (size_t i = upper.rfind('/') + 1; i < upper.size(); ++i) {
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
  }
  const std::string capital_ext = base + upper.substr(upper.size() - (sizeof kBusyExtension - 1));
  FileStat st;
  if ((capital_ext != path && Os().Stat(capital_ext, &st, nullptr)) ||
      (upper != path && upper != capital_ext && Os().Stat(upper, &st, nullptr))) {
    if (err_no) *err_no = EEXIST;
    return BusyResult::kBusy;
  }
  int e = 0;
  bool made = CreateHeldFlag(path, &e);
  if (!made && e == ENOENT) {
    for (size_t i = path.find('/', 1); i != std::string::npos; i = path.find('/', i + 1)) {
      Os().MakeDir(path.substr(0, i), nullptr);
    }
    made = CreateHeldFlag(path, &e);
  }
  if (!made) {
    if (err_no) *err_no = e;
    return e == EEXIST ? BusyResult::kBusy : BusyResult::kNoProbe;
  }
  *flag = path;
  return BusyResult::kTaken;
}

int DropBusyFlag(const std::string& flag) { return ReleaseFlag(flag); }
