#include "core/semaphore.h"

#include <cerrno>

#include "core/error_text.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/write_barrier.h"

namespace {

bool g_owned = false;  // this run created the semaphore file

bool Exists(const std::string& name) { return Os().CheckAccess(name, Access::kExists, nullptr); }

}  // namespace

// The existence test and the creation are one exclusive create, so that two runs starting
// together never both go on; a run that loses the race waits like any other.
int TakeSemaphore() {
  if (!g_cfg.has_semaphore) return 1;
  const std::string& name = g_cfg.semaphore_file;
  bool detected = false;
  for (;;) {
    int n = g_cfg.semaphore_wait;
    bool waited = false;
    while (Exists(name)) {
      if (!detected) {
        g_log.Level(kLogNotice) << "Detected semaphore file '" << name << "'.\n";
        detected = true;
      }
      Os().SleepSeconds(1);
      waited = true;
      --n;
      if (n == 0) break;
    }
    if (waited) {
      if (Exists(name)) {
        g_log.Level(kLogNotice) << "Semaphore file '" << name << "' now ignored by time.\n";
        // A file we cannot delete cannot be replaced by ours: fail instead of waiting for it
        // again and again.
        int rm_err = 0;
        if (!Os().Remove(name, &rm_err) && rm_err != ENOENT) {
          g_log.Level(kLogError) << "Unable to create semaphore file '" << name
                                 << "': " << ErrorText(rm_err) << ".\n";
          return 0;
        }
      } else {
        g_log.Level(kLogNotice) << "Semaphore file '" << name << "' now released.\n";
      }
    }
    int err_no = 0;
    if (Os().CreateExclusive(name, nullptr, &err_no)) {
      g_owned = true;
      return 1;
    }
    // Another run created it between our test and our creation: wait for it again.
    if (err_no == EEXIST && Exists(name)) {
      continue;
    }
    g_log.Level(kLogError) << "Unable to create semaphore file '" << name << "'"
                           << (err_no ? ": " + ErrorText(err_no) : std::string()) << ".\n";
    return 0;
  }
}

void ReleaseSemaphore() {
  // Another run may start as soon as the file is gone: it must find this run's writes
  // durable and its removals done.
  WriteBarrier();
  if (!g_owned) return;
  g_owned = false;
  if (g_cfg.has_semaphore) Os().Remove(g_cfg.semaphore_file, nullptr);
}

bool HoldsSemaphore() { return g_owned && g_cfg.has_semaphore; }

void ForgetSemaphore() { g_owned = false; }
