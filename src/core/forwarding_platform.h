/*
 * Most overrides hand their arguments unchanged to the wrapped platform and return its result, so
 * control runs from the caller through a subclass's changes, if it has them, to base_.
 * OpenDirectory differs: it puts an object of its own around what base_ returns. The class keeps
 * no state besides the reference to base_, and because base_ is itself a Platform, such objects
 * can be stacked.
 */
#ifndef SULVEX_CORE_FORWARDING_PLATFORM_H_
#define SULVEX_CORE_FORWARDING_PLATFORM_H_

// A platform that passes every call to another one: the base of test platforms that change a
// few operations and leave the rest alone.

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/path_directory.h"
#include "core/platform.h"

class ForwardingPlatform : public Platform {
 public:
  // base is borrowed and must outlive this object.
  explicit ForwardingPlatform(Platform& base) : base_(base) {}
  // A copy made through this type would keep base_ but slice off the changes of a subclass.
  ForwardingPlatform(const ForwardingPlatform&) = delete;
  ForwardingPlatform& operator=(const ForwardingPlatform&) = delete;

  // The File comes straight from base_, so later reads and writes on it do not pass through this
  // object; a subclass that wants to change them must wrap *file.
  int Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file,
           int* err_no) override {
    return base_.Open(path, mode, file, err_no);
  }
  // CreateHeldFlag passes a null file, so an override must not dereference it unchecked.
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
  int SetMode(const std::string& path, uint32_t mode, int* err_no) override {
    return base_.SetMode(path, mode, err_no);
  }
  int SetOwner(const std::string& path, uint32_t uid, uint32_t gid, int* err_no) override {
    return base_.SetOwner(path, uid, gid, err_no);
  }
  // RemoveHeldFlags passes a null err_no, so an override that reports its own error must test the
  // pointer first.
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
  // The held directory makes its calls through this platform's path calls, so that what a
  // subclass changes there applies to held directories too.
  int OpenDirectory(const std::string& path, std::unique_ptr<Directory>* dir,
                    int* err_no) override {
    // Opened into a local first, so that on failure *dir stays as the caller had it. On success
    // the wrapper takes over real and refers to this platform, which must therefore outlive the
    // directory.
    std::unique_ptr<Directory> real;
    if (!base_.OpenDirectory(path, &real, err_no)) return 0;
    *dir = std::make_unique<PathDirectory>(*this, path, std::move(real));
    return 1;
  }
  // Calls that base_ makes on itself do not come back here: an overridden clock is seen only by
  // those who ask this object.
  int64_t Now() override { return base_.Now(); }
  int64_t MonotonicMillis() override { return base_.MonotonicMillis(); }
  void TimeZoneSet() override { base_.TimeZoneSet(); }
  int LocalTime(int64_t t, std::tm* out) override { return base_.LocalTime(t, out); }
  int UtcTime(int64_t t, std::tm* out) override { return base_.UtcTime(t, out); }
  int64_t MakeLocalTime(std::tm* fields) override { return base_.MakeLocalTime(fields); }
  int GetEnv(const std::string& name, std::string* value) override {
    return base_.GetEnv(name, value);
  }
  int RunCommand(const std::string& command_line, int* exit_code, int* err_no) override {
    return base_.RunCommand(command_line, exit_code, err_no);
  }
  void SleepSeconds(unsigned seconds) override { base_.SleepSeconds(seconds); }
  int ScreenIsTerminal() override { return base_.ScreenIsTerminal(); }
  long OpenFileLimit() override { return base_.OpenFileLimit(); }
  int AtExit(void (*fn)()) override { return base_.AtExit(fn); }
  // Callers are compiled on the promise that control does not come back, so an override must not
  // return either.
  [[noreturn]] void Exit(int status) override {
    base_.Exit(status);
    std::abort();  // not reached: Exit does not return
  }
  [[noreturn]] void QuickExit(int status) override {
    base_.QuickExit(status);
    std::abort();  // not reached
  }
  int InstallCrashHandler(void (*handler)(int signal_number)) override {
    return base_.InstallCrashHandler(handler);
  }
  int InstallStopHandler(void (*handler)(int signal_number)) override {
    return base_.InstallStopHandler(handler);
  }
  // The flag list brackets its changes with true and then false; an override that does not pass
  // both on leaves base_ unaware of the hold.
  void HoldStopRequests(bool hold) override { base_.HoldStopRequests(hold); }

 protected:
  // Lets a subclass reach the wrapped platform without passing through its own overrides.
  Platform& base() { return base_; }

 private:
  Platform& base_;
};

#endif  // SULVEX_CORE_FORWARDING_PLATFORM_H_
