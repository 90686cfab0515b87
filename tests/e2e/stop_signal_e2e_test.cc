// A run stopped from outside (kill, a service manager's stop, a closed terminal) while it
// routes: the busy flag it holds and its semaphore go, the log says the run stopped, and no
// message is lost.

#include <string>

#include <gtest/gtest.h>

#include "core/test_util.h"

#include "msg_files.h"

namespace {

TEST(StopSignalE2eTest, StoppedRunLeavesNoBusyFlagAndLosesNoMessage) {
  for (const char* sig : {"TERM", "HUP", "INT"}) {
    SCOPED_TRACE(sig);
    TempDir dir;
    ASSERT_EQ(0, RunShellScript("mkdir net out", dir.path()).status);
    const int kMessages = 1500;
    ASSERT_TRUE(WriteNetMsgs(dir.path(), kMessages, [](int i, MsgSpec* m) {
      m->subject = "n" + std::to_string(i);
      m->body =
          "\001INTL 2:5020/1000 2:5020/1\r\001MSGID: 2:5020/1 " + std::to_string(i) + "\rText\r";
    }));
    ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"),
                          ExpandDir("Address: 2:5020/1\nLogFile: \"$D/sulvex.log\"\n"
                                    "Semaphore: 0 \"$D/sulvex.sem\"\nOutbound: \"$D/out\"\n"
                                    "ScanDir: \"$D/net\"\nMask: * * * * * *\n"
                                    "Action: Route Normal 2:5020/1000\n",
                                    dir.path())));
    // The signal is sent once the run holds the destination's busy flag. env gives the
    // program the ordinary SIGINT, which a shell takes away from its background jobs.
    const ProgramResult r =
        RunShellScript("env --default-signal=INT " + ShellQuote(ProgramPath()) +
                           " -c sulvex.cfg >run.out 2>&1 &\n"
                           "pid=$!\n"
                           "i=0; while [ ! -e out/139c03e8.bsy ] && [ $i -lt 2000 ]; do sleep "
                           "0.005; i=$((i+1)); done\n"
                           "kill -" +
                           std::string(sig) + " $pid\nwait $pid\necho \"status $?\"\n",
                       dir.path());
    ASSERT_NE(std::string::npos, r.out.find("status ")) << r.out << r.err;
    ASSERT_NE(std::string::npos, r.out.find("status ")) << r.out;
    EXPECT_EQ(std::string::npos, DirListing(dir.File("out")).find(".bsy"))
        << DirListing(dir.File("out"));
    EXPECT_FALSE(FileExists(dir.File("sulvex.sem")));
    const std::string log = ReadFileOrMissing(dir.File("sulvex.log"));
    EXPECT_NE(std::string::npos, log.find("--- Sulvex 3.01/OS2 stopped.")) << log;
    // Every message is still in the base or in the packet.
    const std::string packet = ReadFileOrMissing(dir.File("out/139c03e8.out"));
    for (int i = 1; i <= kMessages; ++i) {
      const std::string id = "\001MSGID: 2:5020/1 " + std::to_string(i) + "\r";
      if (FileExists(dir.File("net/" + std::to_string(i) + ".msg"))) continue;
      ASSERT_NE(std::string::npos, packet.find(id)) << "message " << i << " lost";
    }
  }
}

// A screen that nobody reads any more (`sulvex | head`) ends nothing: the run writes on into
// its log and ends as usual, releasing its semaphore. The reader here is gone long before the
// second semaphore line, written after the one second of waiting.
TEST(StopSignalE2eTest, ClosedScreenEndsNothing) {
  TempDir dir;
  ASSERT_EQ(0, RunShellScript("mkdir net dst && echo stale >sulvex.sem", dir.path()).status);
  ASSERT_TRUE(WriteNetMsgs(dir.path(), 3,
                           [](int i, MsgSpec* m) { m->subject = "n" + std::to_string(i); }));
  ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"),
                        ExpandDir("Address: 2:5020/1\nLogFile: \"$D/sulvex.log\"\n"
                                  "Semaphore: 1 \"$D/sulvex.sem\"\n"
                                  "ScanDir: \"$D/net\"\nMask: * * * * * *\n"
                                  "Action: Move \"$D/dst\"\n",
                                  dir.path())));
  const ProgramResult r = RunShellScript(
      "{ " + ShellQuote(ProgramPath()) +
          " -c sulvex.cfg; echo \"status $?\" >&2; } | head -c 1 >/dev/null\n",
      dir.path());
  EXPECT_EQ("status 0\n", r.err);
  EXPECT_EQ("", DirListing(dir.File("net")));
  EXPECT_EQ("1.msg 2.msg 3.msg", DirListing(dir.File("dst")));
  EXPECT_FALSE(FileExists(dir.File("sulvex.sem")));
  const std::string log = ReadFileOrMissing(dir.File("sulvex.log"));
  EXPECT_NE(std::string::npos, log.find("now ignored by time.")) << log;
  EXPECT_NE(std::string::npos, log.find("Move msg " + dir.File("net/3.msg"))) << log;
  EXPECT_NE(std::string::npos, log.find("--- Sulvex 3.01/OS2 stopped.")) << log;
}

}  // namespace
