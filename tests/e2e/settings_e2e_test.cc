// Start-up settings as a user meets them: own address, log lines, final checks, semaphore and
// timestamp file, with the real program.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/platform.h"
#include "core/test_util.h"
#include "msg_files.h"

namespace {

// Starts the real program on a small configuration and judges it by exit status, printed output,
// log and the files it leaves. The fixture gives each test its own temporary directory. Cfg writes
// the configuration there under one fixed name, so a later call replaces the earlier text, and Log
// reads back the file that LogLine names. In these tests a refused start ends with 255. Count is
// for lines that must appear exactly once, where a plain find would let a repeat pass.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character on, so overlapping matches count too: "aa" is found twice in
  // "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SettingsE2eTest : public ::testing::Test {
 protected:
  std::string Cfg(const std::string& body) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void.
    EXPECT_TRUE(WriteFile(dir_.File("sulvex.cfg"), body));
    return dir_.File("sulvex.cfg");
  }
  std::string LogLine() { return "LogFile: \"" + dir_.File("sulvex.log") + "\"\n"; }
  std::string Log() { return ReadFileOrMissing(dir_.File("sulvex.log")); }

  TempDir dir_;
};

TEST_F(SettingsE2eTest, AddressAndLogFileAreEnough) {
  ProgramResult r = RunProgram({"-c", Cfg("Address: 2:345/6\n" + LogLine())}, dir_.path());
  EXPECT_EQ(0, r.status) << r.out << r.err;
  std::string log = Log();
  EXPECT_EQ(1u, Count(log, " --- Sulvex 3.01/OS2 started.\n")) << log;
  EXPECT_EQ(1u, Count(log, " --- Sulvex 3.01/OS2 stopped.\n")) << log;
  // Needs the two counts above: a missing "stopped." gives npos, the largest size_t, and would
  // pass this comparison.
  EXPECT_LT(log.find("started."), log.find("stopped."));
}

TEST_F(SettingsE2eTest, MissingOwnAddressFails) {
  ProgramResult r = RunProgram({"-c", Cfg(LogLine())}, dir_.path());
  EXPECT_EQ(255, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Error. Own Address is not defined.\n")) << r.out;
  // A start refused by the final checks must still close its log with the stop line.
  EXPECT_EQ(1u, Count(Log(), " --- Sulvex 3.01/OS2 stopped.\n")) << Log();
}

TEST_F(SettingsE2eTest, UnpackNeedsOutboundThenTempMail) {
  ProgramResult r = RunProgram({"-u", "-c", Cfg("Address: 2:345/6\n" + LogLine())}, dir_.path());
  EXPECT_EQ(255, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Outbound directory not specified.\n")) << r.out;
  // The checks go in order and end at the first failure, so TempMail is not mentioned until
  // Outbound is set.
  EXPECT_EQ(std::string::npos, r.out.find("TempMail base not specified.")) << r.out;

  r = RunProgram({"-u", "-c", Cfg("Address: 2:345/6\nOutbound: \"" + dir_.File("out") + "\"\n")},
                 dir_.path());
  EXPECT_EQ(255, r.status);
  EXPECT_NE(std::string::npos, r.out.find("TempMail base not specified.\n")) << r.out;

  // Without -u the same configuration is accepted.
  r = RunProgram({"-c", dir_.File("sulvex.cfg")}, dir_.path());
  EXPECT_EQ(0, r.status) << r.out;

  // With both the request passes the checks and the (empty) outbound is unpacked.
  Os().MakeDir(dir_.File("tmpmail"), nullptr);
  // The earlier runs did without this directory; the run below really unpacks, so it gets one.
  Os().MakeDir(dir_.File("out"), nullptr);
  r = RunProgram({"-u", "-c",
                  Cfg("Address: 2:345/6\nOutbound: \"" + dir_.File("out") + "\"\nTempMail: \"" +
                      dir_.File("tmpmail") + "\"\n")},
                 dir_.path());
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Unable unpack outbound")) << r.out;
}

TEST_F(SettingsE2eTest, SemaphoreIsWaitedForAndReleased) {
  const std::string sem = dir_.File("sulvex.sem");
  // The limit of 10 outlasts the two seconds until the script removes the file, so the wait must
  // end by release and not by time.
  Cfg("Address: 2:345/6\nSemaphore: 10 \"" + sem + "\"\n");
  ASSERT_TRUE(WriteFile(sem, "other run"));
  // The program's status is saved before wait, which would overwrite $?. The wait itself keeps the
  // background rm from outliving the test's directory.
  ProgramResult r = RunShellScript(
      "(sleep 2; rm -f " + ShellQuote(sem) + ") &\n" + ShellQuote(ProgramPath()) + " -c " +
          ShellQuote(dir_.File("sulvex.cfg")) + "\nstatus=$?\nwait\nexit $status\n",
      dir_.path());
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(1u, Count(r.out, "Detected semaphore file '" + sem + "'.\n")) << r.out;
  EXPECT_EQ(1u, Count(r.out, "Semaphore file '" + sem + "' now released.\n")) << r.out;
  EXPECT_FALSE(FileExists(sem));  // deleted at exit
}

TEST_F(SettingsE2eTest, StaleSemaphoreIsIgnoredAfterTheWaitTime) {
  const std::string sem = dir_.File("sulvex.sem");
  ASSERT_TRUE(WriteFile(sem, "stale"));
  ProgramResult r = RunProgram(
      {"-c", Cfg("Address: 2:345/6\nSemaphore: 1 \"" + sem + "\"\n")}, dir_.path());
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(1u, Count(r.out, "Detected semaphore file '" + sem + "'.\n")) << r.out;
  EXPECT_EQ(1u, Count(r.out, "Semaphore file '" + sem + "' now ignored by time.\n")) << r.out;
  // The run takes the semaphore over once the wait is up, so the stale file must be gone at the
  // end as well.
  EXPECT_FALSE(FileExists(sem));
}

TEST_F(SettingsE2eTest, UncreatableSemaphoreFailsTheStart) {
  // The parent directories do not exist, so creating the file fails with the system's "No such
  // file or directory", which the message must carry.
  const std::string sem = dir_.File("no/such/dir/sulvex.sem");
  ProgramResult r = RunProgram(
      {"-c", Cfg("Address: 2:345/6\n" + LogLine() + "Semaphore: 1 \"" + sem + "\"\n")},
      dir_.path());
  EXPECT_EQ(255, r.status);
  EXPECT_NE(std::string::npos, r.out.find("Unable to create semaphore file '" + sem +
                                          "': No such file or directory.\n"))
      << r.out;
  EXPECT_EQ(1u, Count(Log(), " --- Sulvex 3.01/OS2 stopped.\n")) << Log();
}

// A run that fails to start leaves the semaphore of the live run alone: deleting it would let
// a third run work beside the live one.
TEST_F(SettingsE2eTest, FailedStartLeavesTheLiveRunsSemaphore) {
  const std::string sem = dir_.File("sulvex.sem");
  const std::string semaphore = "Semaphore: 1 \"" + sem + "\"\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string config;
  };
  // One failure while the configuration is read, after the Semaphore line, and two from the checks
  // on the finished settings.
  const Case kCases[] = {
      {"configuration error after Semaphore:", {}, "Address: 2:345/6\n" + semaphore + "Bogus: 1\n"},
      {"no Address:", {}, semaphore},
      {"-u without Outbound:", {"-u"}, "Address: 2:345/6\n" + semaphore},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, so that a file deleted in one case cannot spoil the next.
    ASSERT_TRUE(WriteFile(sem, "live run"));
    std::vector<std::string> args = c.args;
    args.push_back("-c");
    args.push_back(Cfg(c.config));
    ProgramResult r = RunProgram(args, dir_.path());
    EXPECT_EQ(255, r.status) << r.out << r.err;
    // Comparing the content also catches a run that replaced the file with its own, which a test
    // for existence would miss.
    EXPECT_EQ("live run", ReadFileOrMissing(sem));
  }
}

// A stored message, so that a ScanDir has something to act on.
std::string MsgFile() {
  MsgSpec m;
  m.from = "Joe";
  m.to = "Sysop";
  m.subject = "Test";
  m.attr = 0;
  // From 345/1 to 345/6, the net and node of the own address in these configurations.
  m.from_net = m.to_net = 345;
  m.from_node = 1;
  m.to_node = 6;
  return MsgBytes(m);
}

// Each run stays inside for a while and records whether another run was inside at the same
// time; the semaphore (wait without limit) must keep them apart.
TEST_F(SettingsE2eTest, ConcurrentRunsNeverOverlap) {
  ASSERT_EQ(0, RunShellScript("mkdir net", dir_.path()).status);
  ASSERT_TRUE(WriteFile(dir_.File("net/1.msg"), MsgFile()));
  // mkdir is the test and the claim in one atomic step: it fails while another run's directory
  // stands, and that run is noted in overlap.txt. The sleep widens the window for a clash, and
  // rmdir comes last so that the directory covers the whole stay. The cd makes the relative names
  // independent of where the program was started.
  ASSERT_TRUE(WriteFile(dir_.File("inside.sh"),
                        "cd \"$(dirname \"$0\")\"\n"
                        "mkdir inside 2>/dev/null || echo overlap >> overlap.txt\n"
                        "echo ran >> ran.txt\n"
                        "sleep 0.3\n"
                        "rmdir inside\n"));
  // Call leaves the message in the directory, so each of the three runs finds it and starts the
  // script once.
  Cfg("Address: 2:345/6\n"
      "Semaphore: 0 \"" + dir_.File("sulvex.sem") + "\"\n"
      "ScanDir: \"" + dir_.File("net") + "\"\n"
      "Mask: * * * * * *\n"
      "Action: Call \"sh " + dir_.File("inside.sh") + "\"\n");
  const std::string run =
      ShellQuote(ProgramPath()) + " -c " + ShellQuote(dir_.File("sulvex.cfg")) + " >/dev/null";
  ProgramResult r = RunShellScript(run + " &\n" + run + " &\n" + run + " &\nwait\n", dir_.path());
  EXPECT_EQ(0, r.status) << r.err;
  // Three lines show that every run got its turn, which the status of a bare wait does not tell.
  EXPECT_EQ("ran\nran\nran\n", ReadFileOrMissing(dir_.File("ran.txt")));
  EXPECT_FALSE(FileExists(dir_.File("overlap.txt")));
  EXPECT_FALSE(FileExists(dir_.File("sulvex.sem")));
}

// The timestamp file gets the time the run started, not the time it ended.
TEST_F(SettingsE2eTest, TimestampFileGetsTheStartTime) {
  ASSERT_EQ(0, RunShellScript("mkdir net", dir_.path()).status);
  ASSERT_TRUE(WriteFile(dir_.File("net/1.msg"), MsgFile()));
  const std::string stamp = dir_.File("stamp");
  // The two-second Call keeps start and end apart; in a quick run both could fall in the same
  // second.
  Cfg("Address: 2:345/6\n"
      "TimeStampFile: \"" + stamp + "\"\n"
      "ScanDir: \"" + dir_.File("net") + "\"\n"
      "Mask: * * * * * *\n"
      "Action: Call \"sleep 2\"\n");
  int64_t before = PosixOs().Now();
  ProgramResult r = RunProgram({"-c", dir_.File("sulvex.cfg")}, dir_.path());
  int64_t after = PosixOs().Now();
  EXPECT_EQ(0, r.status) << r.out;
  FileStat st;
  ASSERT_EQ(1, PosixOs().Stat(stamp, &st, nullptr));
  EXPECT_GE(st.mtime, before);
  // With a start at 100 and an end at 102, after is at least 102 and the limit at least 100: a
  // stamp of 100 passes, while one taken at the end would give 102 and fail if after is 102.
  EXPECT_LE(st.mtime, after - 2);  // the run lasted at least two seconds after its start
  EXPECT_EQ(st.mtime, st.atime);
}

}  // namespace
