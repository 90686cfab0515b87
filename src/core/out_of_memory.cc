#include "core/out_of_memory.h"

#include <cstdlib>
#include <new>

#include "core/log_stream.h"
#include "core/platform.h"

namespace {
constexpr size_t kReserveBytes = 64 * 1024;
void* g_reserve = nullptr;
bool g_reporting = false;
}  // namespace

void InstallOutOfMemoryHandler() {
  if (!g_reserve) g_reserve = std::malloc(kReserveBytes);
  std::set_new_handler(OutOfMemory);
}

void OutOfMemory() {
  std::free(g_reserve);
  g_reserve = nullptr;
  // Memory running out again while reporting (or in the shutdown routine that the exit runs)
  // ends the process at once: exit must not be entered twice.
  if (g_reporting) std::_Exit(-1);
  g_reporting = true;
  g_log.Level(kLogError) << "Internal Error. Out of memory." << '\n';
  Os().Exit(-1);
  std::_Exit(-1);  // not reached: Exit does not return
}
