/*
 * Keeps one process-wide list of lock-file paths for deletion at the end of the run.
 * CreateHeldFlag, HoldFlag and ReleaseFlag hold stop requests until they return, while
 * RemoveHeldFlags walks and empties the list without holding them.
 */
#include "core/held_flags.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "core/platform.h"

namespace {

std::vector<std::string>& Held() {
  static std::vector<std::string>* held = new std::vector<std::string>;  // lives to exit
  return *held;
}

// The stop handler walks the list: it changes only while the requests to stop are held.
class StopRequestsHeld {
 public:
  StopRequestsHeld() { Os().HoldStopRequests(true); }
  ~StopRequestsHeld() { Os().HoldStopRequests(false); }
  StopRequestsHeld(const StopRequestsHeld&) = delete;
  StopRequestsHeld& operator=(const StopRequestsHeld&) = delete;
};

}  // namespace

int CreateHeldFlag(const std::string& path, int* err_no) {
  StopRequestsHeld held;
  if (!Os().CreateExclusive(path, nullptr, err_no)) return 0;
  Held().push_back(path);
  return 1;
}

void HoldFlag(const std::string& path) {
  StopRequestsHeld held;
  Held().push_back(path);
}

int ReleaseFlag(const std::string& path) {
  StopRequestsHeld hold;
  std::vector<std::string>& held = Held();
  auto it = std::find(held.begin(), held.end(), path);
  int e = 0;
  if (!Os().Remove(path, &e) && e != ENOENT) return 0;
  // A path that was never recorded leaves it at end(), which must not be passed to erase. If a
  // path was recorded twice, one entry goes per call.
  if (it != held.end()) held.erase(it);
  return 1;
}

void RemoveHeldFlags() {
  std::vector<std::string>& held = Held();
  for (const std::string& path : held) Os().Remove(path, nullptr);
  held.clear();
}

size_t HeldFlagCount() { return Held().size(); }
