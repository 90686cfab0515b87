#include "core/crash_report.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/checkpoint.h"
#include "core/held_flags.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/semaphore.h"
#include "core/version.h"
#include "core/write_barrier.h"

namespace {
void (*g_crash_shutdown)() = nullptr;
}

int InstallCrashReport() { return Os().InstallCrashHandler(CrashReport); }

int InstallStopReport() { return Os().InstallStopHandler(StopReport); }

void StopReport(int /*signal_number*/) {
  ForgetBarrier();
  ReleaseSemaphore();
  RemoveHeldFlags();
  if (g_crash_shutdown) g_crash_shutdown();
  Os().QuickExit(-1);
  std::_Exit(-1);  // not reached: QuickExit does not return
}

void SetCrashShutdown(void (*shutdown)()) { g_crash_shutdown = shutdown; }

void CrashReport(int signal_number) {
  std::printf("Internal Error!!! Please, read report.err in documentation.\n");
  std::fflush(stdout);

  std::unique_ptr<File> f;
  if (Os().Open(kCrashReportFile, OpenMode::kAppend, &f, nullptr)) {
    static const char kRule[] = "---------------------------------------\n";
    char line[160];
    std::string block = kRule;
    std::snprintf(line, sizeof line, "%s Sulvex %s\n", LocalTimeText().c_str(), kVersion);
    block += line;
    std::snprintf(line, sizeof line, "Check point: %ld\n", static_cast<long>(g_checkpoint));
    block += line;
    std::snprintf(line, sizeof line, "Signal: %u\n", static_cast<unsigned>(signal_number));
    block += line;
    block += kRule;
    f->WriteString(block, nullptr);
    f->Close(nullptr);
  }

  // Nothing is removed on the way out of a crash: files kept aside for the barrier stay, and
  // the next run gives them back (a duplicate at worst, never a loss).
  ForgetBarrier();
  // Release the semaphore here (delete the semaphore file if one is configured).
  ReleaseSemaphore();
  RemoveHeldFlags();

  if (g_crash_shutdown) g_crash_shutdown();
  Os().QuickExit(-1);
  std::_Exit(-1);  // not reached: QuickExit does not return
}
