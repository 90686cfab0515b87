#ifndef SULVEX_OUTBOUND_BUSY_FLAG_H_
#define SULVEX_OUTBOUND_BUSY_FLAG_H_

// The busy flag that keeps the mailer and other programs away from a destination while this
// run writes its files: "<base>.bsy", created exclusively. A ".bsy" or ".BSY" made by anybody
// else means busy. A flag this run made is recorded (core/held_flags.h) so that the shutdown
// routine and the crash handler remove it; no other flag is ever removed.

#include <memory>
#include <string>

#include "core/platform.h"

enum class BusyResult {
  kTaken,    // the flag is ours now
  kBusy,     // the flag exists (in either letter case) or exclusive creation failed
  kNoProbe,  // the flag could not be created for another reason: no directory, no rights
};

// Creates the busy flag exclusively, making missing directories (zone and point directories
// come into being here). On kTaken *flag holds its path. Writes no log line.
BusyResult TakeBusyFlag(const std::string& base, std::string* flag, int* err_no = nullptr);

// Deletes a flag TakeBusyFlag made. 1, or 0 when the delete failed.
int DropBusyFlag(const std::string& flag);

// Opens path with mode, making missing directories first when the open fails for want of one.
int OpenWithDirs(const std::string& path, OpenMode mode, std::unique_ptr<File>* file,
                 int* err_no);

#endif  // SULVEX_OUTBOUND_BUSY_FLAG_H_
