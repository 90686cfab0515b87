/*
 * Gives tests scratch directories, whole-file reads and writes, captured log output and runs of
 * the program through /bin/sh. The file helpers use PosixOs() directly, so a platform installed
 * with SetOs does not affect them. The guard classes change process-wide state (log, current
 * platform, TZ) and undo it when destroyed, so nested guards have to end in reverse order.
 */
#include "core/test_util.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/fault_platform.h"
#include "core/log_stream.h"
#include "core/platform.h"

namespace {

// The random seed separates test processes running at once; the atomic counter separates calls
// within one process.
std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08x-%u", seed, counter.fetch_add(1));
  return buf;
}

}  // namespace

TempDir::TempDir() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string p = "/tmp/sulvex-test-" + UniqueSuffix() + "-" + std::to_string(attempt);
    if (PosixOs().MakeDir(p, nullptr)) {
      path_ = p;
      return;
    }
  }
  std::fprintf(stderr, "TempDir: cannot make a directory under /tmp\n");
  std::abort();
}

TempDir::~TempDir() { RemoveTree(path_); }

int RemoveTree(const std::string& path) {
  Platform& os = PosixOs();
  FileStat st;
  if (!os.Stat(path, &st, nullptr)) return os.Remove(path, nullptr);  // dangling link or gone
  if (!st.is_dir) return os.Remove(path, nullptr);
  int ok = 1;
  std::vector<DirEntry> entries;
  if (os.ListDir(path, &entries, nullptr)) {
    // Children go first, since POSIX removes only empty directories. A failure does not stop the
    // loop, but it makes the result 0.
    for (const DirEntry& e : entries) {
      if (!RemoveTree(path + "/" + e.name)) ok = 0;
    }
  }
  if (!os.RemoveDir(path, nullptr)) ok = 0;
  return ok;
}

int WriteFile(const std::string& path, const std::string& bytes) {
  std::unique_ptr<File> f;
  if (!PosixOs().Open(path, OpenMode::kWrite, &f, nullptr)) return 0;
  if (!f->WriteString(bytes, nullptr)) return 0;
  return f->Close(nullptr);
}

int ReadFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  std::unique_ptr<File> f;
  if (!PosixOs().Open(path, OpenMode::kRead, &f, nullptr)) return 0;
  char buf[8192];
  for (;;) {
    long n = f->Read(buf, sizeof buf, nullptr);
    if (n < 0) {
      // Drops what was read so far, so that a failed read never hands back part of a file.
      bytes->clear();
      return 0;
    }
    if (n == 0) break;
    bytes->append(buf, static_cast<size_t>(n));
  }
  return 1;
}

std::string ReadFileOrMissing(const std::string& path) {
  std::string bytes;
  if (!ReadFile(path, &bytes)) return "<missing>";
  return bytes;
}

bool FileExists(const std::string& path) { return PosixOs().Stat(path, nullptr, nullptr) != 0; }

LogCapture::LogCapture(uint32_t limit) : old_limit_(g_log.Limit()) {
  g_log.SetScreenCapture(&screen_);
  g_log.SetLimit(limit);
}

LogCapture::~LogCapture() {
  // The log file is closed before the dir_ member is destroyed, which deletes the directory
  // holding it.
  if (dir_) g_log.Close();
  g_log.SetScreenCapture(nullptr);
  g_log.SetLimit(old_limit_);
  if (clock_) SetOs(previous_os_);
}

void LogCapture::OpenFile() {
  if (!dir_) dir_ = std::make_unique<TempDir>();
  g_log.Open(FilePath());
}

std::string LogCapture::FilePath() const { return dir_ ? dir_->File("sulvex.log") : ""; }

std::string LogCapture::FileText() const {
  g_log.Flush();  // a line still being composed is shown as written so far
  std::string bytes;
  if (dir_) ReadFile(FilePath(), &bytes);
  return bytes;
}

void LogCapture::FixClock(int64_t t) {
  // Only the first call saves the current platform. Saving again would record clock_ itself, and
  // the destructor would then reinstall an object about to be destroyed.
  if (!clock_) {
    previous_os_ = &Os();
    clock_ = std::make_unique<FaultPlatform>(Os());
    SetOs(clock_.get());
  }
  clock_->SetNow(t);
}

std::string ShellQuote(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so this closes them, adds an escaped quote
      // and reopens them: it's becomes 'it'\''s'.
      q += "'\\''";
    } else {
      q += c;
    }
  }
  q += "'";
  return q;
}

std::string ProgramPath() { return SULVEX_BINARY; }

ProgramResult RunShellScript(const std::string& script, const std::string& cwd) {
  ProgramResult result;
  TempDir io;
  std::string script_path = io.File("script.sh");
  if (!WriteFile(script_path, script)) return result;
  // Script and captured output live in io, apart from cwd, so they do not appear among the files a
  // test inspects there. Input from /dev/null gives a reading program end of file instead of a
  // wait.
  std::string command = "cd " + ShellQuote(cwd) + " && /bin/sh " + ShellQuote(script_path) +
                        " </dev/null >" + ShellQuote(io.File("out")) + " 2>" +
                        ShellQuote(io.File("err"));
  int code = -1;
  if (!PosixOs().RunCommand(command, &code, nullptr)) return result;
  result.status = code;
  ReadFile(io.File("out"), &result.out);
  ReadFile(io.File("err"), &result.err);
  return result;
}

ProgramResult RunProgram(const std::vector<std::string>& args, const std::string& cwd,
                         const std::vector<std::pair<std::string, std::string>>& env) {
  // With exec the program replaces the shell, so the status is the program's own.
  std::string script = "exec";
  if (!env.empty()) {
    script += " env";
    for (const auto& kv : env) script += " " + ShellQuote(kv.first + "=" + kv.second);
  }
  script += " " + ShellQuote(ProgramPath());
  for (const std::string& a : args) script += " " + ShellQuote(a);
  script += "\n";
  return RunShellScript(script, cwd);
}

std::string FixturePath(const std::string& name) {
  return std::string(SULVEX_SOURCE_DIR) + "/testdata/" + name;
}

ScopedPlatform::ScopedPlatform(Platform* platform) : previous_(&Os()) { SetOs(platform); }

ScopedPlatform::~ScopedPlatform() { Restore(); }

void ScopedPlatform::Restore() {
  // Without this check, the destructor running after an explicit Restore would undo a platform
  // installed in between.
  if (restored_) return;
  restored_ = true;
  SetOs(previous_);
}

ScopedTimeZone::ScopedTimeZone(const char* tz) {
  const char* old = std::getenv("TZ");
  had_ = old != nullptr;
  // Copied before Set runs, because setenv may invalidate the text getenv returned.
  if (had_) old_ = old;
  Set(tz);
}

ScopedTimeZone::~ScopedTimeZone() {
  if (had_) {
    setenv("TZ", old_.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  Os().TimeZoneSet();
}

void ScopedTimeZone::Set(const char* tz) {
  setenv("TZ", tz, 1);
  Os().TimeZoneSet();
}
