#include "core/held_flags.h"

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/platform.h"

namespace {

std::vector<std::string>& Held() {
  static std::vector<std::string>* held = new std::vector<std::string>;  // lives to exit
  return *held;
}

// The hash of every held path, in the same order: a release looks for its flag among many
// (a busy flag for every packet held open) by comparing numbers.
std::vector<size_t>& HeldHashes() {
  static std::vector<size_t>* hashes = new std::vector<size_t>;  // lives to exit
  return *hashes;
}

size_t PathHash(const std::string& path) { return std::hash<std::string>()(path); }

void Hold(const std::string& path) {
  Held().push_back(path);
  HeldHashes().push_back(PathHash(path));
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
  Hold(path);
  return 1;
}

void HoldFlag(const std::string& path) {
  StopRequestsHeld held;
  Hold(path);
}

int ReleaseFlag(const std::string& path) {
  StopRequestsHeld hold;
  std::vector<std::string>& held = Held();
  std::vector<size_t>& hashes = HeldHashes();
  const size_t hash = PathHash(path);
  size_t i = 0;
  while (i < held.size() && (hashes[i] != hash || held[i] != path)) ++i;
  int e = 0;
  if (!Os().Remove(path, &e) && e != ENOENT) return 0;
  if (i < held.size()) {
    // The last takes its place: the order of the held flags means nothing (all go at once),
    // and closing many packets would otherwise move the rest of the list for each.
    held[i].swap(held.back());
    held.pop_back();
    hashes[i] = hashes.back();
    hashes.pop_back();
  }
  return 1;
}

void RemoveHeldFlags() {
  std::vector<std::string>& held = Held();
  for (const std::string& path : held) Os().Remove(path, nullptr);
  held.clear();
  HeldHashes().clear();
}

size_t HeldFlagCount() { return Held().size(); }
