#ifndef SULVEX_CORE_CRASH_REPORT_H_
#define SULVEX_CORE_CRASH_REPORT_H_

// The crash handler: on an invalid memory access or an illegal instruction it tells the user,
// appends a five-line block (time, version, check point, signal) to "Sulvex.err" in the
// current directory and ends the process with status -1 through the ordinary exit path, so
// that the shutdown routine runs too.

inline constexpr char kCrashReportFile[] = "Sulvex.err";

// Installs CrashReport for SIGSEGV, SIGBUS and SIGILL. Returns the platform's result.
int InstallCrashReport();

// The handler itself (never returns).
[[noreturn]] void CrashReport(int signal_number);

#endif  // SULVEX_CORE_CRASH_REPORT_H_
