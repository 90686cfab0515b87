// A Move killed with SIGKILL at several moments on the disk: every message is afterwards in its
// source or its destination (both at worst), every file there is whole, and the next run
// finishes the job, giving back what the killed run had set aside.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/test_util.h"
#include "msg_files.h"

namespace {

constexpr int kMessages = 1000;

std::string Body(int n) { return "Body of message " + std::to_string(n) + "\r"; }

// The message numbers (subjects "Message N") held by the *.msg files of dir; a file that is
// not one whole message of the set counts as -1.
std::vector<int> Held(const std::string& dir, std::string* odd) {
  std::vector<DirEntry> entries;
  PosixOs().ListDir(dir, &entries, nullptr);
  std::vector<int> held;
  for (const DirEntry& e : entries) {
    if (e.name[0] == '.') {
      // Only messages kept aside for a barrier may be hidden here; no temporary files.
      if (e.name.rfind(".sulvex-kept-", 0) != 0) *odd += e.name + " ";
      continue;
    }
    std::string bytes;
    ReadFile(dir + "/" + e.name, &bytes);
    int n = -1;
    if (bytes.size() > 190 && bytes.back() == '\0') {
      const std::string subject(bytes.c_str() + 72);
      if (subject.rfind("Message ", 0) == 0) n = std::stoi(subject.substr(8));
      if (bytes.find(Body(n)) == std::string::npos) n = -1;
    }
    if (n < 1 || n > kMessages) *odd += e.name + " ";
    held.push_back(n);
  }
  return held;
}

TEST(MoveKillE2eTest, EveryMessageSurvivesInSourceOrDestination) {
  TempDir dir;
  ASSERT_TRUE(PosixOs().MakeDir(dir.File("net"), nullptr));
  ASSERT_TRUE(PosixOs().MakeDir(dir.File("dest"), nullptr));
  for (int n = 1; n <= kMessages; ++n) {
    MsgSpec m;
    m.subject = "Message " + std::to_string(n);
    m.body = Body(n);
    ASSERT_TRUE(WriteFile(dir.File("net/" + std::to_string(n) + ".msg"), MsgBytes(m)));
  }
  ASSERT_TRUE(WriteFile(dir.File("move.cfg"),
                        ExpandDir("Address: 2:5020/1000\nLogFile: \"$D/sulvex.log\"\n"
                                  "ScanDir: \"$D/net\"\nMask: * * * * * *\n"
                                  "Action: Move \"$D/dest\"\n",
                                  dir.path())));
  // Killed once the destination holds this many files (or when the run ended by itself).
  int interrupted = 0;  // kills that met a run with messages still to move
  for (int kill_at : {1, 250, 600}) {
    SCOPED_TRACE("killed at " + std::to_string(kill_at));
    const std::string script =
        ShellQuote(ProgramPath()) + " -c move.cfg >/dev/null 2>&1 & p=$!\n"
        "while kill -0 $p 2>/dev/null && [ $(ls dest | wc -l) -lt " +
        std::to_string(kill_at) + " ]; do sleep 0.002; done\n"
        "kill -9 $p 2>/dev/null; wait $p; exit 0\n";
    ASSERT_EQ(0, RunShellScript(script, dir.path()).status);
    std::string odd;
    std::set<int> seen;
    for (const char* d : {"net", "dest"}) {
      for (int n : Held(dir.File(d), &odd)) seen.insert(n);
    }
    if (!Held(dir.File("net"), &odd).empty()) ++interrupted;
    EXPECT_EQ("", odd);
    EXPECT_EQ(static_cast<size_t>(kMessages), seen.size());
  }
  EXPECT_GT(interrupted, 0);
  // The next run completes the Move; nothing is left behind in the source.
  ProgramResult r = RunProgram({"-c", "move.cfg"}, dir.path());
  EXPECT_EQ(0, r.status) << r.out;
  std::string odd;
  EXPECT_EQ(std::vector<int>(), Held(dir.File("net"), &odd));
  std::vector<DirEntry> left;
  PosixOs().ListDir(dir.File("net"), &left, nullptr);
  EXPECT_TRUE(left.empty());
  std::set<int> moved;
  for (int n : Held(dir.File("dest"), &odd)) moved.insert(n);
  EXPECT_EQ("", odd);
  EXPECT_EQ(static_cast<size_t>(kMessages), moved.size());
}

}  // namespace
