#ifndef SULVEX_APP_RUN_H_
#define SULVEX_APP_RUN_H_

// The program's run: banner, options, initialisation, the scan of every ScanDir, shutdown.

#include <cstdint>
#include <string>

// Run-wide state set while the run starts, read by the later steps.
struct RunState {
  std::string config_file;   // -c; "sulvex.cfg" once initialisation began without one
  bool has_config_file = false;  // -c was given (even with an empty name)
  int64_t start_atime = 0;   // the start of the run: the timestamp file gets these at exit
  int64_t start_mtime = 0;
  bool unpack = false;           // -u: unpack the outbound first (needs Outbound: and TempMail:)
  bool reset_last_time = false;  // -t: LastTime is set to 0 after initialisation
  bool shut_down = false;        // the shutdown routine has done its work
};

extern RunState g_run;

inline constexpr char kDefaultConfigFile[] = "sulvex.cfg";

// Exit statuses. A cron job or service manager tells a clean run from one that left work
// undone by the status alone.
inline constexpr int kExitClean = 0;        // every ScanDir ran; also after the usage text
inline constexpr int kExitScanFailed = 1;   // a ScanDir failed: the rest were skipped
inline constexpr int kExitFatal = -1;       // 255: the start or unpacking failed, a bad
                                            // message with BadMessages: Exit, a crash, no memory

// The whole run; the result is the process exit status (one of the above).
int RunSulvex(int argc, char** argv);

// Reads the options "c:uh?t" into *run. Returns 1 to go on, or 0 after printing the usage
// text (for -h, -?, a lone "-" and after an option error reported on stderr).
int ParseOptions(int argc, char** argv, RunState* run);

// Prints the four-line usage text on stdout.
void PrintUsage();

// Initialisation: crash handler, time zone, log limit, configuration and the checks that
// follow. Returns 1, or 0 when the run must end with kExitFatal (already reported).
int Initialise();

// The shutdown routine registered at exit: does its work once, whatever calls it again.
void ShutDown();

#endif  // SULVEX_APP_RUN_H_
