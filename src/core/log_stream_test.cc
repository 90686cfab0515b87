/*
 * Checks the global g_log from outside: which levels reach the log file, the screen or both, when
 * a line gets its time stamp, when gathered text is written out, and what follows when the file
 * cannot be opened or written. The tests send pieces with << and compare the texts that arrive at
 * both ends with expected ones, the file's lines carrying a stamp and the screen's none. g_log and
 * the platform behind Os() are shared by the whole process. Tests that swap the platform therefore
 * open the log after the swap and close it before Restore, so the log holds no file of a wrapper
 * that is about to go.
 */
#include "core/log_stream.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "core/fault_platform.h"
#include "core/forwarding_platform.h"
#include "core/platform.h"
#include "core/test_util.h"

namespace {

constexpr int64_t kClock = 951825909;  // a fixed moment for every time stamp below

// The time stamp a file line gets at kClock, built from the calendar fields.
std::string Stamp() {
  // Asks PosixOs() rather than Os(), so a platform installed by a test cannot bend the expected
  // text. The result follows the zone of the machine, as the stamps under test do.
  std::tm tm{};
  EXPECT_TRUE(PosixOs().LocalTime(kClock, &tm));
  char buf[40];
  // tm_mon counts from 0 and tm_year from 1900, hence the two additions. The blank at the end
  // belongs to the stamp: 20 characters in all, which with the terminator fit buf.
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d ", tm.tm_mday, tm.tm_mon + 1,
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

// Each test gets a new fixture, and so begins with its own LogCapture, the clock at kClock and a
// log file open.
class LogStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_.FixClock(kClock);
    log_.OpenFile();
  }
  LogCapture log_;
};

TEST_F(LogStreamTest, LevelsChooseDestinations) {
  // Below 100 a level goes to the file, from 100 to 199 to both, from 200 on to the screen alone.
  // What is left after taking off 0, 100 or 200 must not exceed the limit: 105 leaves 5, dropped
  // at limit 2 and shown at 5. Above 200 no further hundreds are taken off, so 300 leaves 100 and
  // needs a limit of 100.
  const struct {
    uint32_t level, limit;
    bool screen, file;
  } kCases[] = {
      {0, 0, false, true},     {2, 2, false, true},      {3, 2, false, false},
      {99, 2, false, false},   {99, 99, false, true},    {100, 0, true, true},
      {101, 0, false, false},  {101, 1, true, true},     {102, 2, true, true},
      {105, 2, false, false},  {105, 5, true, true},     {199, 99, true, true},
      {200, 0, true, false},   {202, 1, false, false},   {205, 5, true, false},
      {300, 2, false, false},  {300, 100, true, false},  {4000000000u, 0, false, false},
      {99, 0xFFFFFFFFu, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + " limit " + std::to_string(c.limit));
    log_.ClearScreen();
    // The screen is cleared for each case but the file keeps growing, so the check compares
    // against the text from before plus at most one new line.
    std::string before = log_.FileText();
    g_log.SetLimit(c.limit);
    EXPECT_EQ(c.screen || c.file, g_log.Enabled(c.level));
    g_log.Level(c.level) << "text" << '\n';
    EXPECT_EQ(c.screen ? "text\n" : "", log_.Screen());
    EXPECT_EQ(before + (c.file ? Stamp() + "text\n" : ""), log_.FileText());
  }
}

TEST_F(LogStreamTest, OneTimeStampPerLine) {
  g_log.Level(kLogAction) << "Message " << 5 << " moved" << '.' << '\n';
  g_log.Level(kLogError) << "second" << '\n';
  EXPECT_EQ(Stamp() + "Message 5 moved.\n" + Stamp() + "second\n", log_.FileText());
  EXPECT_EQ("Message 5 moved.\nsecond\n", log_.Screen());
}

TEST_F(LogStreamTest, TextEndingWithNewlineEndsTheLine) {
  g_log.Level(kLogError) << "one\n" << "two" << std::string("\n");
  g_log.Level(kLogAction) << "x";
  // The filtered text is not written, yet its newline ends the line begun by "x". The file thus
  // holds "x" with the next stamp directly behind it and no line break between.
  g_log.Level(kLogTrace) << "filtered\n";
  g_log.Level(kLogError) << "a\nb" << '\n';  // no stamp inside a piece
  EXPECT_EQ(Stamp() + "one\n" + Stamp() + "two\n" + Stamp() + "x" + Stamp() + "a\nb\n",
            log_.FileText());
}

TEST_F(LogStreamTest, FilteredNewlineStillEndsTheLine) {
  g_log.Level(kLogAction) << "begun";
  g_log.Level(kLogTrace) << "dropped" << '\n';
  g_log.Level(kLogAction) << "next" << '\n';
  // The dropped newline leaves no character behind, only a new stamp in the file. The screen has
  // no stamps, so there the two parts simply join.
  EXPECT_EQ(Stamp() + "begun" + Stamp() + "next\n", log_.FileText());
  EXPECT_EQ("begunnext\n", log_.Screen());
}

// A filtered line end with nothing waiting (the part before it already written out by Flush)
// still ends the line: the next line gets its own time stamp.
TEST_F(LogStreamTest, FilteredNewlineEndsAFlushedLine) {
  g_log.Level(kLogAction) << "part";
  g_log.Flush();
  g_log.Level(kLogTrace) << "dropped\n";
  g_log.Level(kLogAction) << "next";
  g_log.Flush();
  g_log.Level(kLogTrace) << '\n';
  g_log.Level(kLogAction) << "last\n";
  EXPECT_EQ(Stamp() + "part" + Stamp() + "next" + Stamp() + "last\n", log_.FileText());
}

TEST_F(LogStreamTest, NumbersAndTexts) {
  // One value for each overload, with the largest unsigned values to show that none passes through
  // a signed or narrower type. A null text is written as "(null)".
  g_log.Level(200) << -5 << ' ' << 4294967295u << ' ' << -7L << ' ' << 18446744073709551615UL
                   << ' ' << -8LL << ' ' << 9ULL << ' ' << std::string("str") << ' '
                   << static_cast<const char*>(nullptr) << '\n';
  // The same kinds of value at a filtered level: every overload must check the level itself, or
  // its piece would show up on the screen.
  g_log.Level(kLogTrace) << "dropped " << -5 << ' ' << 7u << ' ' << 8L << ' ' << 9UL << ' '
                         << 10LL << ' ' << 11ULL << '\n';
  // The smallest values are written as a subtraction because 2147483648 does not fit an int and
  // 9223372036854775808 does not fit a long long. The minus binds tighter than <<, so no brackets
  // are needed.
  g_log.Level(200) << -2147483647 - 1 << ' ' << -9223372036854775807LL - 1 << '\n';
  EXPECT_EQ("-5 4294967295 -7 18446744073709551615 -8 9 str (null)\n"
            "-2147483648 -9223372036854775808\n",
            log_.Screen());
}

TEST_F(LogStreamTest, AfterCloseOnlyTheScreen) {
  g_log.Level(kLogError) << "in file" << '\n';
  EXPECT_EQ(1, g_log.Close());
  EXPECT_FALSE(g_log.IsOpen());
  // Close returns 1 only when it had a file to close, so a second call is harmless and gives 0.
  EXPECT_EQ(0, g_log.Close());
  g_log.Level(kLogError) << "screen only" << '\n';
  g_log.Level(50) << "nowhere" << '\n';
  EXPECT_EQ(Stamp() + "in file\n", log_.FileText());
  EXPECT_EQ("in file\nscreen only\n", log_.Screen());
}

// Opening for writing with truncation would lose "first run"; both runs must be there, each with
// its own stamp.
TEST_F(LogStreamTest, OpenAppendsToAnExistingLog) {
  g_log.Level(kLogError) << "first run" << '\n';
  log_.OpenFile();  // reopening closes, then appends
  g_log.Level(kLogError) << "second run" << '\n';
  EXPECT_EQ(Stamp() + "first run\n" + Stamp() + "second run\n", log_.FileText());
}

TEST(LogStreamOpenTest, FailuresAreReportedOnStandardError) {
  LogCapture log;
  TempDir dir;
  const struct {
    std::string path;
    std::string message;
  } kCases[] = {
      {"", "Log file is not specified\n"},
      {dir.path(), "Unable to open log file '" + dir.path() + "': Is a directory\n"},
      {dir.File("no/such.log"),
       "Unable to open log file '" + dir.File("no/such.log") + "': No such file or directory\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(0, g_log.Open(c.path));
    EXPECT_EQ(c.message, ::testing::internal::GetCapturedStderr());
    EXPECT_FALSE(g_log.IsOpen());
  }
  g_log.Level(kLogError) << "still shown" << '\n';
  EXPECT_EQ("still shown\n", log.Screen());
}

// A log on a full device loses lines: the screen says so once, with the reason, and goes on
// showing every line.
TEST(LogStreamOpenTest, AFullDeviceIsReportedOnceOnStandardError) {
  LogCapture log;
  TempDir dir;
  FaultPlatform full(PosixOs());
  full.SetWriteLimit(0);
  // Declared after full, so it is destroyed first and the borrowed platform outlives its
  // installation even when the test ends early.
  ScopedPlatform swap_os(&full);
  const std::string path = dir.File("full.log");
  g_log.Open(path);
  ::testing::internal::CaptureStderr();
  g_log.Level(kLogError) << "first" << '\n';
  // This line fails to reach the file as well, but must add nothing to the captured standard
  // error.
  g_log.Level(kLogError) << "second" << '\n';
  const std::string err = ::testing::internal::GetCapturedStderr();
  g_log.Close();
  swap_os.Restore();
  EXPECT_EQ("Unable to write log file '" + path + "': No space left on device\n", err);
  EXPECT_EQ("first\nsecond\n", log.Screen());
  EXPECT_EQ("", ReadFileOrMissing(path));
}

// Counts the writes to the files it opens.
class WriteCountingPlatform final : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  int Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file,
           int* err_no) override {
    // A failed open passes through with its err_no and leaves nothing to wrap.
    if (!base().Open(path, mode, file, err_no)) return 0;
    *file = std::make_unique<Counted>(std::move(*file), &writes);
    return 1;
  }
  int writes = 0;

 private:
  // Hands every call it overrides to the real file. ReadAt, WriteAt and Size keep the defaults of
  // File, which come back through Seek, Read, Write and Tell here, so a WriteAt is counted too.
  class Counted final : public File {
   public:
    Counted(std::unique_ptr<File> f, int* writes) : f_(std::move(f)), writes_(writes) {}
    long Read(void* b, size_t n, int* e) override { return f_->Read(b, n, e); }
    int Write(const void* b, size_t n, int* e) override {
      // Counted before the attempt, so a write that fails counts as well.
      ++*writes_;
      return f_->Write(b, n, e);
    }
    int Seek(int64_t o, Whence w, int* e) override { return f_->Seek(o, w, e); }
    int64_t Tell() override { return f_->Tell(); }
    int Truncate(uint64_t s, int* e) override { return f_->Truncate(s, e); }
    int Sync(int* e) override { return f_->Sync(e); }
    int Close(int* e) override { return f_->Close(e); }
    int TryLock(uint64_t o, uint64_t n, int* e) override { return f_->TryLock(o, n, e); }
    int Unlock(uint64_t o, uint64_t n, int* e) override { return f_->Unlock(o, n, e); }

   private:
    std::unique_ptr<File> f_;
    // Borrowed from the platform, which must therefore outlive the files it opened.
    int* writes_;
  };
};

// A line of many pieces reaches the file with one write, as soon as it ends; a line begun is
// written when the log closes.
TEST(LogStreamWritesTest, OneWritePerLineAndFile) {
  LogCapture log;
  log.FixClock(kClock);
  TempDir dir;
  // Wraps the platform in use, not PosixOs(), so that whatever is installed already stays in force
  // underneath.
  WriteCountingPlatform counting(Os());
  ScopedPlatform swap_os(&counting);
  g_log.Open(dir.File("count.log"));
  g_log.Level(kLogAction) << "Move msg " << 5 << " to " << std::string("dest/") << '\n';
  EXPECT_EQ(1, counting.writes);
  EXPECT_EQ(Stamp() + "Move msg 5 to dest/\n", ReadFileOrMissing(dir.File("count.log")));
  // The newline sends "two" out as the second write, while "unended" waits in memory until Close
  // makes the third.
  g_log.Level(kLogError) << "two" << '\n' << "unended";
  EXPECT_EQ(2, counting.writes);
  g_log.Close();
  swap_os.Restore();
  EXPECT_EQ(3, counting.writes);
  EXPECT_EQ(Stamp() + "Move msg 5 to dest/\n" + Stamp() + "two\n" + Stamp() + "unended",
            ReadFileOrMissing(dir.File("count.log")));
}

// A clock and a time-zone serial that the test sets.
class StampPlatform final : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  int64_t Now() override { return now; }
  // Not 0, since 0 would tell callers to keep no converted times, and the reuse of a stamp would
  // go untested.
  uint64_t TimeZoneSerial() override { return serial; }
  int LocalTime(int64_t t, std::tm* out) override {
    // Local time is UTC plus offset seconds, so the literal stamps expected below hold in any zone
    // of the machine.
    if (!base().UtcTime(t + offset, out)) return 0;
    return 1;
  }
  int64_t now = kClock;
  uint64_t serial = 1;
  int offset = 0;
};

// The stamp made for one second serves the lines of that second, until the second or the
// zone changes.
TEST(LogStreamStampTest, FollowsTheClockAndTheZone) {
  LogCapture log;
  TempDir dir;
  StampPlatform os(Os());
  ScopedPlatform swap_os(&os);
  g_log.Open(dir.File("stamp.log"));
  g_log.Level(kLogError) << "a" << '\n';
  g_log.Level(kLogError) << "b" << '\n';
  os.now += 1;
  g_log.Level(kLogError) << "c" << '\n';
  os.offset = 3600;  // a new zone, announced by the serial
  // The second has not changed since "c", so only the new serial can make the log drop its kept
  // stamp: 12:05:10 becomes 13:05:10.
  os.serial = 2;
  g_log.Level(kLogError) << "d" << '\n';
  g_log.Close();
  swap_os.Restore();
  EXPECT_EQ("29.02.2000 12:05:09 a\n29.02.2000 12:05:09 b\n29.02.2000 12:05:10 c\n"
            "29.02.2000 13:05:10 d\n",
            ReadFileOrMissing(dir.File("stamp.log")));
}

// A screen that is no terminal gets its lines gathered: each new second, Flush, a program
// run and a pause write them out; a terminal gets every line at once. The log file gets
// every line at once either way.
TEST(LogStreamScreenTest, GathersLinesOnlyOffATerminal) {
  enum class Step { kLine, kNextSecond, kFlush, kRunCommand, kSleep };
  const struct {
    Step step;
    bool shown_off_terminal;  // the screen file holds every line so far afterwards
  } kSteps[] = {
      {Step::kLine, false},      {Step::kLine, false},  {Step::kNextSecond, true},
      {Step::kLine, false},      {Step::kFlush, true},  {Step::kLine, false},
      {Step::kRunCommand, true}, {Step::kLine, false},  {Step::kSleep, true},
      {Step::kLine, false},
  };
  for (int terminal = 0; terminal <= 1; ++terminal) {
    SCOPED_TRACE(terminal ? "terminal" : "file");
    LogCapture log;
    log.FixClock(kClock);
    log.Clock()->SetScreenTerminal(terminal);
    log.OpenFile();
    TempDir dir;
    std::FILE* screen = std::fopen(dir.File("screen").c_str(), "w");
    ASSERT_NE(nullptr, screen);
    // A full buffer of 64 KiB keeps stdio from writing out these short lines by itself, so what
    // appears in the file was flushed on purpose. setvbuf must come before any other use of the
    // stream.
    ASSERT_EQ(0, std::setvbuf(screen, nullptr, _IOFBF, 1 << 16));
    g_log.SetScreenCapture(nullptr);
    g_log.SetScreenStream(screen);
    g_log.Flush();  // the last flush now at kClock
    std::string lines, file_lines;
    int64_t now = kClock;
    int n = 0;
    for (const auto& s : kSteps) {
      SCOPED_TRACE("step " + std::to_string(n));
      const std::string line = "line " + std::to_string(n++) + "\n";
      switch (s.step) {
        case Step::kNextSecond:
          log.Clock()->SetNow(++now);
          [[fallthrough]];
        case Step::kLine:
          g_log.Level(kLogError) << line;
          lines += line;
          file_lines += LocalTimeText(now) + " " + line;
          break;
        case Step::kFlush:
          g_log.Flush();
          break;
        case Step::kRunCommand:
          ASSERT_TRUE(Os().RunCommand("true", nullptr, nullptr));
          break;
        case Step::kSleep:
          // Zero seconds cost no time; what counts is that the gathered lines are written out
          // before the wait.
          Os().SleepSeconds(0);
          break;
      }
      EXPECT_EQ(file_lines, ReadFileOrMissing(log.FilePath()));
      const std::string shown = ReadFileOrMissing(dir.File("screen"));
      if (terminal || s.shown_off_terminal) {
        EXPECT_EQ(lines, shown);
      } else {
        EXPECT_NE(lines, shown);
      }
    }
    // The last step leaves a line gathered off a terminal, and closing the log must bring it out.
    g_log.Close();
    EXPECT_EQ(lines, ReadFileOrMissing(dir.File("screen")));
    // g_log outlives this loop, so it has to let go of the stream before fclose makes the pointer
    // invalid.
    g_log.SetScreenStream(nullptr);
    std::fclose(screen);
  }
}

TEST(LocalTimeTextTest, FormatsTheCurrentLocalTime) {
  LogCapture log;
  log.FixClock(kClock);
  // LocalTimeText gives the stamp without its closing blank.
  EXPECT_EQ(Stamp(), LocalTimeText() + " ");
}

}  // namespace
