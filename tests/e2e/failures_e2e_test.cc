// Failures as a sysop meets them with the real program: a full disk, directories and files
// the run may not use. Each case checks the exit status (a cron job sees nothing else), the
// line that says why, and that every message is left exactly once.
//
// Permission cases run as an unprivileged user (root is never refused by file modes) and skip
// when that is impossible; the full-disk case mounts a small tmpfs in a private mount
// namespace and skips where that is not allowed.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/test_util.h"
#include "msg_files.h"

namespace {

// A stored message from 2:5020/1 to Sysop at 2:5020/1000.
std::string MsgFile(const std::string& subject) {
  MsgSpec m;
  m.subject = subject.substr(0, 71);
  m.from_zone = m.to_zone = 0;  // the zone comes from the configuration
  return MsgBytes(m);
}

std::string Replace(std::string text, const std::string& dir) {
  for (size_t p; (p = text.find("$D")) != std::string::npos;) text.replace(p, 2, dir);
  return text;
}

bool HasLine(const std::string& out, const std::string& line) {
  for (size_t at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) {
    const bool starts = at == 0 || out[at - 1] == '\n';
    const bool ends = at + line.size() == out.size() || out[at + line.size()] == '\n';
    if (starts && ends) return true;
  }
  return false;
}

// The command prefix that runs a program as an unprivileged user, or "" when we are one.
// False (with *why) when neither is possible.
bool UnprivilegedRunner(std::string* runner, std::string* why) {
  TempDir probe;
  if (RunShellScript("id -u", probe.path()).out != "0\n") {
    runner->clear();
    return true;
  }
  if (RunShellScript("command -v setpriv", probe.path()).status != 0) {
    *why = "running as root without setpriv: file modes refuse nothing to root";
    return false;
  }
  *runner = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  return true;
}

enum class As { kRoot, kUnprivileged, kRootFullDisk };

struct Case {
  const char* id;  // the test's name
  const char* name;
  As as;
  const char* setup;  // shell lines run (as root) in $D after the files are made
  const char* rules;  // after Address: and LogLevel:; $D = the directory
  std::vector<std::string> msgs;  // "dir/n.msg=subject"
  int runs;
  int status;  // of every run
  std::vector<std::string> lines;   // screen lines of the last run
  std::vector<std::string> listing; // `ls` of these directories afterwards, "dir: a b"
  const char* check = "";           // a shell line run in $D afterwards (as root) ...
  const char* check_out = "";       // ... and what it must print
};

const Case kCases[] = {
    {"CleanRun", "a clean run ends with 0", As::kRoot, "",
     "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Move \"$D/dst\"\n",
     {"net/1.msg=a"}, 1, 0,
     {"Move msg $D/net/1.msg to $D/dst/"},
     {"net:", "dst: 1.msg"}},
    {"FullDiskDestination", "a destination on a full disk fails the run", As::kRootFullDisk, "",
     "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Move \"$D/dst\"\n",
     {"net/1.msg=a"}, 1, 1,
     {"Error writing message $D/net/1.msg to $D/dst/: No space left on device"},
     {"net: 1.msg"}},
    {"ReadOnlyDestination", "a read-only destination fails the run", As::kUnprivileged, "chmod 555 dst",
     "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Move \"$D/dst\"\n",
     {"net/1.msg=a"}, 1, 1,
     {"Error writing message $D/net/1.msg to $D/dst/: Permission denied"},
     {"net: 1.msg", "dst:"}},
    {"UndeletableOriginal", "an original that cannot be deleted: the copy goes, three runs leave one message",
     As::kUnprivileged, "chmod 555 net",
     "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Move \"$D/dst\"\n",
     {"net/1.msg=a"}, 3, 1,
     {"Error deleting message $D/net/1.msg: Permission denied"},
     {"net: 1.msg", "dst:"}},
    {"UnlistableScanDir", "a scanned directory that cannot be listed fails the run", As::kUnprivileged,
     "chmod 333 net",
     "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Move \"$D/dst\"\n"
     "ScanDir: \"$D/dst\"\n",
     {"net/1.msg=a"}, 1, 1,
     {"Scanning message base $D/net/", "Error in opendir. ERRNO == 13: Permission denied"},
     {}},
    {"UnreadableMessage", "a message we may not read is skipped with the reason", As::kUnprivileged,
     "chmod 000 net/1.msg",
     "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Move \"$D/dst\"\n",
     {"net/1.msg=a", "net/2.msg=b"}, 1, 0,
     {"Message $D/net/1.msg skipped: Permission denied", "Move msg $D/net/2.msg to $D/dst/"},
     {"net: 1.msg", "dst: 1.msg"}},
    {"LeadingZeros", "leading zeros: the message is read and moved under its listed name", As::kRoot, "",
     "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Move \"$D/dst\"\n",
     {"net/007.msg=a"}, 1, 0,
     {"Move msg $D/net/007.msg to $D/dst/"},
     {"net:", "dst: 1.msg"}},
    {"ReadOnlyMessage", "a read-only message in a writable directory is not rewritten",
     As::kUnprivileged, "chmod 444 net/1.msg",
     "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Rewrite * * * * \"changed\" *\n",
     {"net/1.msg=a"}, 1, 1,
     {"Error rewriting message $D/net/1.msg: Permission denied"},
     {"net: 1.msg"},
     "stat -c %a net/1.msg; grep -c changed net/1.msg", "444\n0\n"},
    {"RewriteKeepsOwnerAndMode", "a rewritten message keeps its owner, group and mode",
     As::kRoot, "chown 65534:65534 net/1.msg && chmod 640 net/1.msg",
     "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Rewrite * * * * \"changed\" *\n",
     {"net/1.msg=a"}, 1, 0,
     {"Rewrite msg $D/net/1.msg"},
     {"net: 1.msg"},
     "stat -c '%a %u:%g' net/1.msg; grep -c changed net/1.msg", "640 65534:65534\n1\n"},
    {"LeftoverTempFiles", "a run that holds the semaphore removes what a killed run left",
     As::kRoot, "echo x > net/.sulvex-tmp-1-0 && echo y > dst/.sulvex-tmp-2-0",
     "Semaphore: 1 \"$D/sem\"\n"
     "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Move \"$D/dst\"\n",
     {"net/1.msg=a"}, 1, 0,
     {"Removing temporary file $D/net/.sulvex-tmp-1-0 left by a broken run.",
      "Removing temporary file $D/dst/.sulvex-tmp-2-0 left by a broken run."},
     {},
     "ls -A net dst", "dst:\n1.msg\n\nnet:\n"},
};

class FailuresE2eTest : public ::testing::TestWithParam<Case> {};

TEST_P(FailuresE2eTest, StatusLineAndMessagesLeft) {
  const Case& c = GetParam();
  TempDir dir;
  const std::string d = dir.path();
  const bool is_root = RunShellScript("id -u", d).out == "0\n";
  std::string run = ShellQuote(ProgramPath()) + " -c " + ShellQuote(dir.File("sulvex.cfg"));
  if (c.as == As::kUnprivileged) {
    std::string runner, why;
    if (!UnprivilegedRunner(&runner, &why)) GTEST_SKIP() << why;
    run = runner + run;
  }
  if (c.as == As::kRootFullDisk) {
    if (!is_root || RunShellScript("command -v unshare", d).status != 0) {
      GTEST_SKIP() << "a private tmpfs needs root and unshare";
    }
    // A 64 KiB file system on the destination, filled to the last block.
    run = "unshare -m sh -c " +
          ShellQuote("mount -t tmpfs -o size=64k tmpfs dst || exit 99; "
                     "dd if=/dev/zero of=dst/fill bs=4k 2>/dev/null; " +
                     run + "; status=$?; ls dst | grep -v '^fill$'; exit $status");
  }
  ASSERT_EQ(0, RunShellScript("mkdir net dst && chmod 777 . net dst", d).status);
  for (const std::string& m : c.msgs) {
    const size_t eq = m.find('=');
    ASSERT_TRUE(WriteFile(dir.File(m.substr(0, eq)), MsgFile(m.substr(eq + 1))));
  }
  ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"),
                        "Address: 2:5020/1000\nLogLevel: 2\n" + Replace(c.rules, d)));
  ASSERT_EQ(0, RunShellScript("chmod 666 net/* sulvex.cfg", d).status);
  ASSERT_EQ(0, RunShellScript(c.setup, d).status);
  ProgramResult r;
  for (int i = 0; i < c.runs; ++i) {
    r = RunShellScript(run, d);
    if (r.status == 99) GTEST_SKIP() << "no tmpfs could be mounted here: " << r.err;
    EXPECT_EQ(c.status, r.status) << "run " << i + 1 << "\n" << r.out << r.err;
  }
  for (const std::string& line : c.lines) {
    EXPECT_TRUE(HasLine(r.out, Replace(line, d))) << line << "\n" << r.out;
  }
  if (*c.check) {
    EXPECT_EQ(c.check_out, RunShellScript(c.check, d).out);
  }
  RunShellScript("chmod -R u+rwx net dst", d);
  for (const std::string& l : c.listing) {
    const std::string sub = l.substr(0, l.find(':'));
    std::string names = RunShellScript("ls " + sub + " | tr '\\n' ' '", d).out;
    if (!names.empty()) names.pop_back();
    EXPECT_EQ(l, sub + ":" + (names.empty() ? "" : " " + names));
  }
}

INSTANTIATE_TEST_SUITE_P(All, FailuresE2eTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                           return std::string(param.param.id);
                         });

}  // namespace
