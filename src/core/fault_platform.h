#ifndef SULVEX_CORE_FAULT_PLATFORM_H_
#define SULVEX_CORE_FAULT_PLATFORM_H_

// A Platform for tests that passes every call to another Platform, except the faults it was
// told to inject: a disk that fills up after a number of written bytes, chosen operations that
// fail on matching paths, and a clock that stands still.

#include <cstdint>
#include <string>
#include <vector>

#include "core/platform.h"

class FaultPlatform final : public Platform {
 public:
  // The operations that can be made to fail.
  enum class Op {
    kOpenRead,        // Open with kRead
    kOpenWrite,       // Open with any mode that may write
    kCreateExclusive,
    kStat,
    kCheckAccess,
    kSetTimes,
    kSetMode,
    kSetOwner,
    kRemove,
    kRename,  // matched against both names
    kLink,    // matched against both names
    kMakeDir,
    kRemoveDir,
    kListDir,
    kRunCommand,  // matched against the command line
    kLock,        // File::TryLock, matched against the path the file was opened under
    kSync,        // File::Sync (the file's path) and Directory::SyncAll (the directory's)
    kOpenDirectory,
  };
  // A Directory of OpenDirectory matches its calls against "dir/name": Open as kOpenRead or
  // kOpenWrite, Exists as kCheckAccess, Remove, RemovalAllowed and MoveAside as kRemove (a
  // removal to the base), Rename and Restore as kRename (both names), CreateUnnamed as
  // kCreateExclusive ("dir/"), Publish as kLink, ForEachEntry as kListDir ("dir").

  // base is borrowed and must outlive this object.
  explicit FaultPlatform(Platform& base) : base_(base) {}
  FaultPlatform(const FaultPlatform&) = delete;
  FaultPlatform& operator=(const FaultPlatform&) = delete;

  // After `bytes` more bytes were written through files opened here, writes fail with ENOSPC
  // (the part that still fits is written first). Negative: no limit.
  void SetWriteLimit(int64_t bytes) { write_budget_ = bytes; growth_only_ = false; }
  // The same, but only bytes that grow a file count and fail, as on a real full disk, where
  // rewriting bytes a file already holds needs no room.
  void SetGrowthLimit(int64_t bytes) { write_budget_ = bytes; growth_only_ = true; }
  // After `calls` more whole writes, every write and truncation fails and changes nothing, as
  // when the process is killed there (no write is cut short). Negative: no limit.
  void SetWriteCallLimit(int64_t calls) { write_calls_ = calls; }
  // Makes op fail with err_no on every path that contains `path_part` ("" matches all).
  void FailOp(Op op, const std::string& path_part, int err_no);
  void ClearFaults() { rules_.clear(); write_budget_ = -1; write_calls_ = -1; }
  // Now() returns t from now on (LocalTime and the rest stay real).
  void SetNow(int64_t t) { fixed_now_ = t; has_fixed_now_ = true; }
  void ClearNow() { has_fixed_now_ = false; }
  // MonotonicMillis() returns ms from now on: time-driven work waits, however slow the machine.
  void FreezeMonotonic(int64_t ms) { frozen_millis_ = ms; has_frozen_millis_ = true; }
  // Local time becomes UTC plus offset_seconds, without daylight saving (LocalTime and
  // MakeLocalTime), whatever TZ says.
  void SetLocalOffset(int offset_seconds) { local_offset_ = offset_seconds; has_local_offset_ = true; }
  // ScreenIsTerminal() answers is_terminal from now on (1 or 0; negative: the base's answer).
  void SetScreenTerminal(int is_terminal) { screen_terminal_ = is_terminal; }
  // How many calls failed because of an injected fault.
  int InjectedFailures() const { return injected_failures_; }

  int Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file,
           int* err_no) override;
  int CreateExclusive(const std::string& path, std::unique_ptr<File>* file,
                      int* err_no) override;
  int Stat(const std::string& path, FileStat* st, int* err_no) override;
  int CheckAccess(const std::string& path, Access how, int* err_no) override;
  int SetTimes(const std::string& path, int64_t atime, int64_t mtime, int* err_no) override;
  int SetMode(const std::string& path, uint32_t mode, int* err_no) override;
  int SetOwner(const std::string& path, uint32_t uid, uint32_t gid, int* err_no) override;
  int Remove(const std::string& path, int* err_no) override;
  int Rename(const std::string& from, const std::string& to, int* err_no) override;
  int Link(const std::string& from, const std::string& to, int* err_no) override;
  int MakeDir(const std::string& path, int* err_no) override;
  int RemoveDir(const std::string& path, int* err_no) override;
  int ListDir(const std::string& dir, std::vector<DirEntry>* out, int* err_no) override;
  int OpenDirectory(const std::string& path, std::unique_ptr<Directory>* dir,
                    int* err_no) override;
  int64_t Now() override;
  int64_t MonotonicMillis() override {
    return has_frozen_millis_ ? frozen_millis_ : base_.MonotonicMillis();
  }
  void TimeZoneSet() override { base_.TimeZoneSet(); }
  int LocalTime(int64_t t, std::tm* out) override;
  int UtcTime(int64_t t, std::tm* out) override { return base_.UtcTime(t, out); }
  int64_t MakeLocalTime(std::tm* fields) override;
  int GetEnv(const std::string& name, std::string* value) override {
    return base_.GetEnv(name, value);
  }
  int RunCommand(const std::string& command_line, int* exit_code, int* err_no) override;
  void SleepSeconds(unsigned seconds) override { base_.SleepSeconds(seconds); }
  int ScreenIsTerminal() override {
    return screen_terminal_ >= 0 ? screen_terminal_ : base_.ScreenIsTerminal();
  }
  long OpenFileLimit() override { return base_.OpenFileLimit(); }
  int AtExit(void (*fn)()) override { return base_.AtExit(fn); }
  [[noreturn]] void Exit(int status) override;
  [[noreturn]] void QuickExit(int status) override;
  int InstallCrashHandler(void (*handler)(int signal_number)) override {
    return base_.InstallCrashHandler(handler);
  }
  int InstallStopHandler(void (*handler)(int signal_number)) override {
    return base_.InstallStopHandler(handler);
  }
  void HoldStopRequests(bool hold) override { base_.HoldStopRequests(hold); }

 private:
  class FaultFile;
  class FaultDirectory;
  struct Rule {
    Op op;
    std::string path_part;
    int err_no;
  };

  // True (with *err_no set) when a rule makes op on path fail.
  bool Fails(Op op, const std::string& path, int* err_no);
  // True (and EIO) once the write-call limit is used up; otherwise takes one call from it.
  bool StoppedWriting(int* err_no);
  // Wraps a freshly opened file so that its writes draw on the budget.
  void Wrap(const std::string& path, std::unique_ptr<File>* file);

  Platform& base_;
  int screen_terminal_ = -1;
  std::vector<Rule> rules_;
  int64_t write_budget_ = -1;
  bool growth_only_ = false;
  int64_t write_calls_ = -1;
  int64_t frozen_millis_ = 0;
  bool has_frozen_millis_ = false;
  int64_t fixed_now_ = 0;
  bool has_fixed_now_ = false;
  int local_offset_ = 0;
  bool has_local_offset_ = false;
  int injected_failures_ = 0;
};

#endif  // SULVEX_CORE_FAULT_PLATFORM_H_
