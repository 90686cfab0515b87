#ifndef SULVEX_CORE_TEST_UTIL_H_
#define SULVEX_CORE_TEST_UTIL_H_

// Helpers shared by the tests (linked into sulvex_tests only).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class FaultPlatform;
class Platform;

// A fresh directory under /tmp, removed with everything in it when the object dies. Works on
// the real POSIX platform whatever platform a test installed.
// Gives the whole state of the run its start values: the one reset of the run, which the test
// main also calls before every test. It is ResetRun of app/run_context.h, declared here so
// that the tests of every floor reach it without including the top floor.
void ResetRun();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, without a trailing '/'.
  const std::string& path() const { return path_; }
  // path() + "/" + name.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Removes path and, for a directory, everything under it. Returns 1, or 0 when something
// could not be removed.
int RemoveTree(const std::string& path);

// Whole-file helpers over the real POSIX platform. WriteFile creates or truncates; both
// return 1, or 0 on failure (ReadFile leaves *bytes empty then).
int WriteFile(const std::string& path, const std::string& bytes);
int ReadFile(const std::string& path, std::string* bytes);
// The file's bytes, or "<missing>" when it cannot be read.
std::string ReadFileOrMissing(const std::string& path);
bool FileExists(const std::string& path);

// Makes *platform the one Os() answers with for the lifetime of the object, then restores the
// one before, on every way out of the scope (an ASSERT that returns early included). Declare
// the platform before the swap, so that it outlives it.
class ScopedPlatform {
 public:
  explicit ScopedPlatform(Platform* platform);
  ~ScopedPlatform();
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

  // Restores the platform before now, for checks the test makes on the real one; the end of
  // the scope then changes nothing.
  void Restore();

 private:
  Platform* previous_;
  bool restored_ = false;
};

// Sets TZ (and the platform's time-zone conversion) for the lifetime of the object; the
// previous value, or its absence, comes back at destruction.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  // Switches to another zone within the same scope.
  void Set(const char* tz);

 private:
  bool had_ = false;
  std::string old_;
};

// Redirects the screen output of g_log into a string and sets its limit for the lifetime of
// the object; restores stdout, the previous limit (and the platform, see FixClock) after.
class LogCapture {
 public:
  explicit LogCapture(uint32_t limit = 2);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // What reached the screen so far.
  const std::string& Screen() const { return screen_; }
  void ClearScreen() { screen_.clear(); }

  // Opens g_log on a fresh file "sulvex.log" in a temporary directory; closed at destruction.
  void OpenFile();
  std::string FilePath() const;
  // The log file's bytes so far ("" before OpenFile).
  std::string FileText() const;

  // Installs a platform whose clock stands at t (over the one in use), so that file lines
  // get a known time stamp; the previous platform comes back at destruction.
  void FixClock(int64_t t);
  FaultPlatform* Clock() { return clock_.get(); }

 private:
  std::string screen_;
  uint32_t old_limit_;
  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<FaultPlatform> clock_;
  Platform* previous_os_ = nullptr;
};

// What a child program left behind.
struct ProgramResult {
  std::string out;  // its standard output
  std::string err;  // its standard error
  int status = -1;  // its exit status (128 + signal when killed); -1 when it could not run
};

// Runs the sulvex program built beside the tests with args (argv[1..]) in directory cwd,
// with the extra environment entries (NAME, value) added, standard input from /dev/null.
ProgramResult RunProgram(const std::vector<std::string>& args, const std::string& cwd,
                         const std::vector<std::pair<std::string, std::string>>& env = {});
// Runs a /bin/sh script in cwd the same way (for tests that need more than one command).
ProgramResult RunShellScript(const std::string& script, const std::string& cwd);
// The path of the sulvex program the tests drive.
std::string ProgramPath();
// The text quoted for /bin/sh (single quotes).
std::string ShellQuote(const std::string& text);

// The path of a fixture file under testdata/ of the source tree.
std::string FixturePath(const std::string& name);

#endif  // SULVEX_CORE_TEST_UTIL_H_
