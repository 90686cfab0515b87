#ifndef SULVEX_CORE_CRASH_REPORT_H_
#define SULVEX_CORE_CRASH_REPORT_H_

// The crash handler: on an invalid memory access or an illegal instruction it tells the user,
// appends a five-line block (time, version, check point, signal) to "Sulvex.err" in the
// current directory, runs the shutdown routine (the log gets its "stopped" line, the timestamp
// file is touched, the semaphore released) and ends the process with status -1. It does not
// go through exit(): from a signal handler, at-exit routines and static destructors could meet
// the data the crash left half-changed.

inline constexpr char kCrashReportFile[] = "Sulvex.err";

// Installs CrashReport for SIGSEGV, SIGBUS and SIGILL. Returns the platform's result.
int InstallCrashReport();

// The handler itself (never returns).
[[noreturn]] void CrashReport(int signal_number);

// The shutdown routine the handler runs before it ends the process (null: none).
void SetCrashShutdown(void (*shutdown)());

// A run stopped from outside (SIGTERM from kill or a service manager, SIGHUP from a closed
// terminal, SIGINT from Ctrl-C) gives back what it holds as after a crash, without the report:
// its busy flags and semaphore go, the log gets its "stopped" line, and it ends with status
// -1. What it wrote stays as a kill -9 would leave it: a duplicate at worst, never a loss.
int InstallStopReport();
[[noreturn]] void StopReport(int signal_number);

#endif  // SULVEX_CORE_CRASH_REPORT_H_
