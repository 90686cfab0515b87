#include "core/held_flags.h"

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/platform.h"

namespace {

// A held flag and the hash of its path: a release looks for its flag among many (a busy flag
// for every packet held open) by comparing numbers.
struct HeldPath {
  std::string path;
  size_t hash;
};

size_t PathHash(const std::string& path) { return std::hash<std::string>()(path); }

std::vector<HeldPath>& Held() {
  static std::vector<HeldPath>* held = new std::vector<HeldPath>;  // lives to exit
  return *held;
}

void Hold(const std::string& path) { Held().push_back({path, PathHash(path)}); }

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
  Hold(path);
  return 1;
}

void HoldFlag(const std::string& path) {
  StopRequestsHeld held;
  Hold(path);
}

int ReleaseFlag(const std::string& path) {
  StopRequestsHeld hold;
  std::vector<HeldPath>& held = Held();
  const size_t hash = PathHash(path);
  size_t i = 0;
  while (i < held.size() && (held[i].hash != hash || held[i].path != path)) ++i;
  int e = 0;
  if (!Os().Remove(path, &e) && e != ENOENT) return 0;
  if (i < held.size()) {
    // The last takes its place: the order of the held flags means nothing (all go at once),
    // and closing many packets would otherwise move the rest of the list for each.
    std::swap(held[i], held.back());
    held.pop_back();
  }
  return 1;
}

void RemoveHeldFlags() {
  std::vector<HeldPath>& held = Held();
  for (const HeldPath& h : held) Os().Remove(h.path, nullptr);
  held.clear();
}

size_t HeldFlagCount() { return Held().size(); }
