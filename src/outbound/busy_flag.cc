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

BusyResult TakeBusyFlag(const std::string& base, std::string* flag, int* err_no) {
  const std::string probe = base + kProbeExtension;
  std::unique_ptr<File> f;
  if (!OpenWithDirs(probe, OpenMode::kWrite, &f, err_no)) return BusyResult::kNoProbe;
  f->Close(nullptr);
  f.reset();
  Os().Remove(probe, nullptr);

  std::string existing;
  if (FindOutboundFile(base, kBusyExtension, &existing)) {
    if (err_no) *err_no = EEXIST;
    return BusyResult::kBusy;
  }
  const std::string path = base + kBusyExtension;
  if (!Os().CreateExclusive(path, nullptr, err_no)) return BusyResult::kBusy;
  HoldFlag(path);
  *flag = path;
  return BusyResult::kTaken;
}

int DropBusyFlag(const std::string& flag) { return ReleaseFlag(flag); }
