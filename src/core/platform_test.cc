// The contract every Platform keeps, run on the POSIX platform and on a FaultPlatform that
// injects nothing (it must pass everything through unchanged).

#include "core/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>

#include "core/fault_platform.h"
#include "core/forwarding_platform.h"
#include "core/test_util.h"

namespace {

struct PlatformCase {
  const char* name;
  std::function<std::unique_ptr<Platform>()> make;  // null result: PosixOs() itself
};

class PlatformContractTest : public ::testing::TestWithParam<PlatformCase> {
 protected:
  void SetUp() override {
    owned_ = GetParam().make();
    os_ = owned_ ? owned_.get() : &PosixOs();
  }
  Platform& os() { return *os_; }

  std::string Read(const std::string& path) {
    std::unique_ptr<File> f;
    if (!os().Open(path, OpenMode::kRead, &f, nullptr)) return "<missing>";
    std::string s;
    char buf[7];  // small on purpose: reads must continue where they stopped
    long n;
    while ((n = f->Read(buf, sizeof buf, nullptr)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
  }
  void Write(const std::string& path, OpenMode mode, const std::string& bytes) {
    std::unique_ptr<File> f;
    int err = 0;
    ASSERT_TRUE(os().Open(path, mode, &f, &err)) << path << " errno " << err;
    ASSERT_TRUE(f->WriteString(bytes, &err));
    ASSERT_TRUE(f->Close(&err));
  }

  TempDir dir_;
  std::unique_ptr<Platform> owned_;
  Platform* os_ = nullptr;
};

TEST_P(PlatformContractTest, OpenModes) {
  const std::string p = dir_.File("a.txt");
  Write(p, OpenMode::kWrite, "hello world");
  Write(p, OpenMode::kWrite, "new");  // truncates
  EXPECT_EQ("new", Read(p));
  Write(p, OpenMode::kAppend, "+more");
  EXPECT_EQ("new+more", Read(p));

  std::unique_ptr<File> f;
  ASSERT_TRUE(os().Open(p, OpenMode::kReadWrite, &f, nullptr));
  ASSERT_TRUE(f->WriteString("N", nullptr));  // starts at offset 0
  ASSERT_TRUE(f->Seek(0, Whence::kEnd, nullptr));
  EXPECT_EQ(8, f->Tell());
  ASSERT_TRUE(f->Truncate(3, nullptr));
  f.reset();
  EXPECT_EQ("New", Read(p));

  // Read-append: reads anywhere, writes at the end.
  ASSERT_TRUE(os().Open(p, OpenMode::kReadAppend, &f, nullptr));
  ASSERT_TRUE(f->Seek(0, Whence::kSet, nullptr));
  ASSERT_TRUE(f->WriteString("!", nullptr));
  ASSERT_TRUE(f->Seek(1, Whence::kSet, nullptr));
  char c[3] = {};
  EXPECT_EQ(3, f->Read(c, 3, nullptr));
  EXPECT_EQ("ew!", std::string(c, 3));
  ASSERT_TRUE(f->Close(nullptr));

  // Modes that create a missing file, and those that do not.
  const struct {
    OpenMode mode;
    bool creates;
  } kModes[] = {{OpenMode::kRead, false},      {OpenMode::kReadWrite, false},
                {OpenMode::kWrite, true},      {OpenMode::kAppend, true},
                {OpenMode::kReadAppend, true}};
  int i = 0;
  for (const auto& m : kModes) {
    const std::string q = dir_.File("new" + std::to_string(i++));
    int err = 0;
    EXPECT_EQ(m.creates ? 1 : 0, os().Open(q, m.mode, &f, &err)) << q;
    if (!m.creates) {
      EXPECT_EQ(ENOENT, err);
    }
    f.reset();
  }
}

TEST_P(PlatformContractTest, CreateExclusiveRefusesExistingName) {
  const std::string p = dir_.File("x.bsy");
  std::unique_ptr<File> f;
  ASSERT_TRUE(os().CreateExclusive(p, &f, nullptr));
  ASSERT_TRUE(f->WriteString("1", nullptr));
  f.reset();
  int err = 0;
  EXPECT_FALSE(os().CreateExclusive(p, nullptr, &err));
  EXPECT_EQ(EEXIST, err);
  EXPECT_EQ("1", Read(p));
}

TEST_P(PlatformContractTest, ReadAndWriteAtOffsets) {
  const std::string p = dir_.File("area.jdx");
  Write(p, OpenMode::kWrite, "0123456789");
  std::unique_ptr<File> f;
  ASSERT_TRUE(os().Open(p, OpenMode::kReadWrite, &f, nullptr));
  int err = 0;
  ASSERT_TRUE(f->WriteAt("ab", 2, 3, &err));
  ASSERT_TRUE(f->WriteAt("XYZ", 3, 12, &err));  // past the end: a hole of NULs
  uint64_t size = 0;
  ASSERT_TRUE(f->Size(&size, &err));
  EXPECT_EQ(15u, size);
  char buf[8] = {};
  EXPECT_EQ(4, f->ReadAt(buf, 4, 2, &err));
  EXPECT_EQ(std::string("2ab5"), std::string(buf, 4));
  EXPECT_EQ(2, f->ReadAt(buf, 8, 13, &err));  // short at the end
  EXPECT_EQ(0, f->ReadAt(buf, 8, 15, &err));
  ASSERT_TRUE(f->Close(nullptr));
  EXPECT_EQ(std::string("012ab56789\0\0XYZ", 15), Read(p));
}

TEST_P(PlatformContractTest, RecordLocksBelongToTheOpenFile) {
  const std::string p = dir_.File("area.jhr");
  Write(p, OpenMode::kWrite, "JAM");
  std::unique_ptr<File> a, b, c;
  ASSERT_TRUE(os().Open(p, OpenMode::kReadWrite, &a, nullptr));
  ASSERT_TRUE(os().Open(p, OpenMode::kReadWrite, &b, nullptr));
  ASSERT_TRUE(os().Open(p, OpenMode::kRead, &c, nullptr));
  int err = 0;
  ASSERT_TRUE(a->TryLock(0, 1, &err)) << err;
  EXPECT_FALSE(b->TryLock(0, 1, &err));
  EXPECT_TRUE(err == EAGAIN || err == EACCES) << err;
  EXPECT_TRUE(b->TryLock(1, 1, &err)) << "other bytes stay free";
  ASSERT_TRUE(c->Close(nullptr));  // closing another descriptor keeps a's lock
  EXPECT_FALSE(b->TryLock(0, 1, &err));
  ASSERT_TRUE(a->Unlock(0, 1, &err));
  EXPECT_TRUE(b->TryLock(0, 1, &err)) << err;
  a.reset();
  b.reset();
  ASSERT_TRUE(os().Open(p, OpenMode::kReadWrite, &a, nullptr));
  EXPECT_TRUE(a->TryLock(0, 1, &err)) << "closing the holder releases its lock";
}

TEST_P(PlatformContractTest, StatTimesAccessRemoveRename) {
  const std::string p = dir_.File("f");
  Write(p, OpenMode::kWrite, "12345");
  FileStat st;
  ASSERT_TRUE(os().Stat(p, &st, nullptr));
  EXPECT_TRUE(st.is_regular);
  EXPECT_FALSE(st.is_dir);
  EXPECT_EQ(5u, st.size);
  ASSERT_TRUE(os().SetTimes(p, 1000000000, 1200000000, nullptr));
  ASSERT_TRUE(os().Stat(p, &st, nullptr));
  EXPECT_EQ(1000000000, st.atime);
  EXPECT_EQ(1200000000, st.mtime);
  EXPECT_TRUE(os().CheckAccess(p, Access::kExists, nullptr));
  EXPECT_TRUE(os().CheckAccess(p, Access::kRead, nullptr));

  const std::string q = dir_.File("g");
  Write(q, OpenMode::kWrite, "old");
  ASSERT_TRUE(os().Rename(p, q, nullptr));  // replaces the target
  EXPECT_EQ("12345", Read(q));
  EXPECT_EQ("<missing>", Read(p));
  int err = 0;
  EXPECT_FALSE(os().Stat(p, &st, &err));
  EXPECT_EQ(ENOENT, err);
  EXPECT_FALSE(os().CheckAccess(p, Access::kExists, &err));
  ASSERT_TRUE(os().Remove(q, nullptr));
  EXPECT_FALSE(os().Remove(q, &err));
  EXPECT_EQ(ENOENT, err);
}

TEST_P(PlatformContractTest, DirectoriesAndListing) {
  const std::string d = dir_.File("sub");
  ASSERT_TRUE(os().MakeDir(d, nullptr));
  int err = 0;
  EXPECT_FALSE(os().MakeDir(d, &err));
  EXPECT_EQ(EEXIST, err);
  Write(d + "/One.MSG", OpenMode::kWrite, "");
  Write(d + "/.hidden", OpenMode::kWrite, "");
  ASSERT_TRUE(os().MakeDir(d + "/inner", nullptr));

  std::vector<DirEntry> entries;
  ASSERT_TRUE(os().ListDir(d, &entries, nullptr));
  std::vector<std::string> names;
  for (const DirEntry& e : entries) {
    names.push_back(e.name + (e.is_dir ? "/" : "") + (e.is_regular ? "" : "!"));
  }
  std::sort(names.begin(), names.end());
  // "!" marks an entry that is not a regular file.
  EXPECT_EQ((std::vector<std::string>{".hidden", "One.MSG", "inner/!"}), names);

  FileStat st;
  ASSERT_TRUE(os().Stat(d, &st, nullptr));
  EXPECT_TRUE(st.is_dir);
  EXPECT_FALSE(os().RemoveDir(d, &err));  // not empty
  EXPECT_FALSE(os().ListDir(dir_.File("none"), &entries, &err));
  EXPECT_EQ(ENOENT, err);
}

// Names listed through a held directory, sorted; "!" marks an entry that is not a regular
// file, a hidden name (a temporary file) shows as "(hidden)".
std::vector<std::string> Listed(Directory& d) {
  std::vector<std::string> names;
  EXPECT_TRUE(d.ForEachEntry(
      [&names](const DirEntry& e) {
        names.push_back(e.name[0] == '.' ? "(hidden)" : e.name + (e.is_regular ? "" : "!"));
      },
      nullptr));
  std::sort(names.begin(), names.end());
  return names;
}

TEST_P(PlatformContractTest, HeldDirectory) {
  std::unique_ptr<Directory> d;
  int err = 0;
  EXPECT_FALSE(os().OpenDirectory(dir_.File("none"), &d, &err));
  EXPECT_EQ(ENOENT, err);
  ASSERT_TRUE(os().OpenDirectory(dir_.path(), &d, &err));
  ASSERT_TRUE(os().MakeDir(dir_.File("inner"), nullptr));
  Write(dir_.File("1.msg"), OpenMode::kWrite, "one");

  // A new file has no name until it is complete, and never takes an existing one.
  std::unique_ptr<File> f;
  ASSERT_TRUE(d->CreateUnnamed(&f, &err));
  ASSERT_TRUE(f->WriteString("two", &err));
  EXPECT_EQ((std::vector<std::string>{"1.msg", "inner!"}),
            [&] {
              auto v = Listed(*d);
              v.erase(std::remove(v.begin(), v.end(), "(hidden)"), v.end());
              return v;
            }());
  EXPECT_FALSE(d->Publish(f.get(), "1.msg", &err));
  EXPECT_EQ(EEXIST, err);
  ASSERT_TRUE(d->Publish(f.get(), "2.msg", &err)) << err;
  ASSERT_TRUE(f->Close(&err));
  f.reset();
  EXPECT_EQ("one", Read(dir_.File("1.msg")));
  EXPECT_EQ("two", Read(dir_.File("2.msg")));
  EXPECT_EQ((std::vector<std::string>{"1.msg", "2.msg", "inner!"}), Listed(*d));
  // One never published leaves nothing behind.
  ASSERT_TRUE(d->CreateUnnamed(&f, &err));
  ASSERT_TRUE(f->WriteString("lost", &err));
  f.reset();
  EXPECT_EQ((std::vector<std::string>{"1.msg", "2.msg", "inner!"}), Listed(*d));

  // Opening, existence, renaming, a removal kept aside and undone, removal, the barrier.
  ASSERT_TRUE(d->Open("2.msg", OpenMode::kRead, &f, &err));
  char buf[8];
  EXPECT_EQ(3, f->Read(buf, sizeof buf, &err));
  f.reset();
  EXPECT_TRUE(d->Exists("inner", &err));
  EXPECT_FALSE(d->Exists("3.msg", &err));
  EXPECT_EQ(ENOENT, err);
  ASSERT_TRUE(d->Rename("2.msg", "3.msg", &err));
  EXPECT_FALSE(d->MoveAside("1.msg", "3.msg", &err));  // the aside name must be free
  EXPECT_EQ(EEXIST, err);
  ASSERT_TRUE(d->MoveAside("1.msg", ".aside-1.msg", &err));
  EXPECT_FALSE(d->Exists("1.msg", &err));
  EXPECT_TRUE(d->SyncAll(&err));
  Write(dir_.File("1.msg"), OpenMode::kWrite, "someone else's");
  EXPECT_FALSE(d->Restore(".aside-1.msg", "1.msg", &err));
  EXPECT_EQ(EEXIST, err);
  ASSERT_TRUE(d->Restore(".aside-1.msg", "4.msg", &err));
  EXPECT_EQ("one", Read(dir_.File("4.msg")));
  EXPECT_EQ("someone else's", Read(dir_.File("1.msg")));
  ASSERT_TRUE(d->Remove("4.msg", &err));
  EXPECT_FALSE(d->Remove("4.msg", &err));
  EXPECT_EQ(ENOENT, err);
  EXPECT_EQ((std::vector<std::string>{"1.msg", "3.msg", "inner!"}), Listed(*d));
  EXPECT_GE(os().MonotonicMillis() + 0, 0);
}

// Files get 0666 and directories 0777, less the umask the process was started with.
TEST_P(PlatformContractTest, ModesLeaveTheUmaskToTheSystem) {
  std::string status;
  ASSERT_TRUE(ReadFile("/proc/self/status", &status));
  size_t at = status.find("Umask:");
  ASSERT_NE(std::string::npos, at);
  unsigned umask = static_cast<unsigned>(std::strtoul(status.c_str() + at + 6, nullptr, 8));
  Write(dir_.File("f"), OpenMode::kWrite, "");
  ASSERT_TRUE(os().MakeDir(dir_.File("d"), nullptr));
  FileStat f, d;
  ASSERT_TRUE(os().Stat(dir_.File("f"), &f, nullptr));
  ASSERT_TRUE(os().Stat(dir_.File("d"), &d, nullptr));
  EXPECT_EQ(0666u & ~umask, f.mode & 0777u);
  EXPECT_EQ(0777u & ~umask, d.mode & 0777u);
}

TEST_P(PlatformContractTest, ClockAndCalendar) {
  std::tm tm{};
  ASSERT_TRUE(os().UtcTime(951782400, &tm));  // 29.02.2000 00:00:00 UTC
  EXPECT_EQ(100, tm.tm_year);
  EXPECT_EQ(1, tm.tm_mon);
  EXPECT_EQ(29, tm.tm_mday);
  ASSERT_TRUE(os().LocalTime(951782400, &tm));
  tm.tm_mday += 1;  // out-of-range fields are normalised
  EXPECT_EQ(951782400 + 86400, os().MakeLocalTime(&tm));
  EXPECT_GT(os().Now(), 1600000000);
}

TEST_P(PlatformContractTest, CommandsReportTheirExitCode) {
  const struct {
    const char* command;
    int code;
  } kCases[] = {{"true", 0}, {"exit 3", 3}, {"kill -9 $$", 128 + 9}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    int code = -1;
    ASSERT_TRUE(os().RunCommand(c.command, &code, nullptr));
    EXPECT_EQ(c.code, code);
  }
  // The command line goes to the interpreter unchanged.
  const std::string out = dir_.File("out");
  int code = -1;
  ASSERT_TRUE(os().RunCommand("printf '%s|' a 'b c' > " + ShellQuote(out), &code, nullptr));
  EXPECT_EQ("a|b c|", Read(out));

  // COMSPEC names the interpreter: a bare name is looked up in PATH; one that cannot be
  // started makes the call fail.
  const char* saved = std::getenv("COMSPEC");
  const std::string saved_value = saved ? saved : "";
  setenv("COMSPEC", "sh", 1);
  EXPECT_TRUE(os().RunCommand("exit 4", &code, nullptr));
  EXPECT_EQ(4, code);
  setenv("COMSPEC", "/nonexistent/shell", 1);
  EXPECT_FALSE(os().RunCommand("true", &code, nullptr));
  if (saved) setenv("COMSPEC", saved_value.c_str(), 1); else unsetenv("COMSPEC");
}

TEST_P(PlatformContractTest, Environment) {
  std::string value;
  EXPECT_TRUE(os().GetEnv("PATH", &value));
  EXPECT_FALSE(value.empty());
  EXPECT_FALSE(os().GetEnv("SULVEX_SURELY_UNSET_VARIABLE", &value));
}

INSTANTIATE_TEST_SUITE_P(
    All, PlatformContractTest,
    ::testing::Values(
        PlatformCase{"Posix", [] { return std::unique_ptr<Platform>(); }},
        PlatformCase{"FaultOverPosix",
                     [] { return std::unique_ptr<Platform>(new FaultPlatform(PosixOs())); }},
        PlatformCase{"ForwardingOverPosix",
                     [] { return std::unique_ptr<Platform>(new ForwardingPlatform(PosixOs())); }}),
    [](const ::testing::TestParamInfo<PlatformCase>& p) { return p.param.name; });

// Each frame keeps a buffer the compiler cannot drop, and the call is no tail call, so the
// bound is far beyond any stack.
int Recurse(volatile char* prev, int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  frame[sizeof frame - 1] = prev ? prev[0] : 0;
  if (depth > 10000000) return 0;
  return Recurse(frame, depth + 1) + frame[sizeof frame - 1];
}

void ExitFromCrashHandler(int /*signal_number*/) { std::_Exit(42); }

// Running out of stack is an invalid memory access too: the handler has a stack of its own.
TEST(PlatformDeathTest, CrashHandlerRunsWhenTheStackRunsOut) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        PosixOs().InstallCrashHandler(ExitFromCrashHandler);
        Recurse(nullptr, 0);
      },
      ::testing::ExitedWithCode(42), "");
}

TEST(PlatformTest, SetOsInstallsAndRestores) {
  FaultPlatform fault(PosixOs());
  SetOs(&fault);
  EXPECT_EQ(&fault, &Os());
  SetOs(nullptr);
  EXPECT_EQ(&PosixOs(), &Os());
}

}  // namespace

// The POSIX directory tells beforehand whether it lets its files be removed: a writable
// directory does, an append-only one (where the file system has the flag) does not.
TEST(PosixDirectoryTest, TellsWhetherRemovalsAreAllowed) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("1.msg"), "one"));
  std::unique_ptr<Directory> d;
  int err = 0;
  ASSERT_TRUE(PosixOs().OpenDirectory(dir.path(), &d, &err));
  EXPECT_EQ(1, d->RemovalAllowed("1.msg", &err));
  const std::string quoted = "'" + dir.path() + "'";
  if (std::system(("chattr +a " + quoted + " 2>/dev/null").c_str()) != 0) {
    GTEST_SKIP() << "no append-only flag here (chattr +a needs root and a file system with it)";
  }
  EXPECT_EQ(1, d->RemovalAllowed("1.msg", &err));  // judged once until the barrier
  ASSERT_TRUE(d->SyncAll(&err));
  err = 0;
  EXPECT_EQ(0, d->RemovalAllowed("1.msg", &err));
  EXPECT_EQ(EPERM, err);
  EXPECT_FALSE(d->Remove("1.msg", &err));  // as told
  EXPECT_EQ(EPERM, err);
  ASSERT_EQ(0, std::system(("chattr -a " + quoted).c_str()));
  ASSERT_TRUE(d->SyncAll(&err));
  EXPECT_EQ(1, d->RemovalAllowed("1.msg", &err));
}
