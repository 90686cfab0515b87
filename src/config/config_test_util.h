#ifndef SULVEX_CONFIG_CONFIG_TEST_UTIL_H_
#define SULVEX_CONFIG_CONFIG_TEST_UTIL_H_

// Test helpers of the configuration reader (linked into sulvex_tests only).

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/platform.h"

// A platform that passes every call to the one in use when it was made, except that GetEnv
// sees the variables set here first. Installs itself on construction, restores on destruction.
class EnvPlatform final : public Platform {
 public:
  EnvPlatform();
  ~EnvPlatform() override;
  EnvPlatform(const EnvPlatform&) = delete;
  EnvPlatform& operator=(const EnvPlatform&) = delete;

  void Set(const std::string& name, const std::string& value) { vars_[name] = value; }

  int Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file,
           int* err_no) override {
    return base_.Open(path, mode, file, err_no);
  }
  int CreateExclusive(const std::string& path, std::unique_ptr<File>* file,
                      int* err_no) override {
    return base_.CreateExclusive(path, file, err_no);
  }
  int Stat(const std::string& path, FileStat* st, int* err_no) override {
    return base_.Stat(path, st, err_no);
  }
  int CheckAccess(const std::string& path, Access how, int* err_no) override {
    return base_.CheckAccess(path, how, err_no);
  }
  int SetTimes(const std::string& path, int64_t atime, int64_t mtime, int* err_no) override {
    return base_.SetTimes(path, atime, mtime, err_no);
  }
  int Remove(const std::string& path, int* err_no) override { return base_.Remove(path, err_no); }
  int Rename(const std::string& from, const std::string& to, int* err_no) override {
    return base_.Rename(from, to, err_no);
  }
  int Link(const std::string& from, const std::string& to, int* err_no) override {
    return base_.Link(from, to, err_no);
  }
  int MakeDir(const std::string& path, int* err_no) override {
    return base_.MakeDir(path, err_no);
  }
  int RemoveDir(const std::string& path, int* err_no) override {
    return base_.RemoveDir(path, err_no);
  }
  int ListDir(const std::string& dir, std::vector<DirEntry>* out, int* err_no) override {
    return base_.ListDir(dir, out, err_no);
  }
  int64_t Now() override { return base_.Now(); }
  void TimeZoneSet() override { base_.TimeZoneSet(); }
  int LocalTime(int64_t t, std::tm* out) override { return base_.LocalTime(t, out); }
  int UtcTime(int64_t t, std::tm* out) override { return base_.UtcTime(t, out); }
  int64_t MakeLocalTime(std::tm* fields) override { return base_.MakeLocalTime(fields); }
  int GetEnv(const std::string& name, std::string* value) override;
  int RunCommand(const std::string& command_line, int* exit_code, int* err_no) override {
    return base_.RunCommand(command_line, exit_code, err_no);
  }
  void SleepSeconds(unsigned seconds) override { base_.SleepSeconds(seconds); }
  int AtExit(void (*fn)()) override { return base_.AtExit(fn); }
  [[noreturn]] void Exit(int status) override {
    base_.Exit(status);
    std::abort();  // Exit does not return
  }
  [[noreturn]] void QuickExit(int status) override {
    base_.QuickExit(status);
    std::abort();
  }
  int InstallCrashHandler(void (*handler)(int signal_number)) override {
    return base_.InstallCrashHandler(handler);
  }

 private:
  Platform& base_;
  std::map<std::string, std::string> vars_;
};

// Replaces the statement handlers by test handlers for the lifetime of the object, and
// records what they saw in Seen(). ResetConfigReader() runs at destruction.
//   LogLevel: NUMBER          records "<file base name>:<number>"
//   LogFile: STRING           records "S:<text>"; empty: "Missed parameter: Log file name."
//   UTC: [ "+" | "-" ] NUMBER records "U:<signed number>" (uses Peek/AcceptChar)
//   Mask: STRING flags        flags in flags mode up to the end of line: records "F:<chars>"
//   Address:                  peeks the end of line, then reports "Address at end."
//   Origin:                   reports "first" and then "second" (only one may show)
class TestStatements {
 public:
  TestStatements();
  ~TestStatements();
  TestStatements(const TestStatements&) = delete;
  TestStatements& operator=(const TestStatements&) = delete;

  static std::vector<std::string>& Seen();
};

#endif  // SULVEX_CONFIG_CONFIG_TEST_UTIL_H_
