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

}  // namespace

void HoldFlag(const std::string& path) { Held().push_back(path); }

int ReleaseFlag(const std::string& path) {
  std::vector<std::string>& held = Held();
  auto it = std::find(held.begin(), held.end(), path);
  int e = 0;
  if (!Os().Remove(path, &e) && e != ENOENT) return 0;
  if (it != held.end()) held.erase(it);
  return 1;
}

void RemoveHeldFlags() {
  std::vector<std::string>& held = Held();
  for (const std::string& path : held) Os().Remove(path, nullptr);
  held.clear();
}

size_t HeldFlagCount() { return Held().size(); }
