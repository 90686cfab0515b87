// The command line of the real program: banner, usage, option errors, exit statuses, and the
// crash report. Outputs are compared byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "core/test_util.h"

namespace {

const char kBanner[] = "\nSulvex 3.01/OS2  Netmail tracker and router\n";
const char kUsage[] =
    "\nSyntax: Sulvex -c \"ConfigFile\"   - To select configuration file\n"
    "               -u                - Unpack outbound\n"
    "               -t                - Do ScanDir: with expired date of execution\n"
    "               -h | -?           - To get this text again\n";

std::string NotFound(const std::string& name) {
  return "Configuration file '" + name + "' not found.\n";
}

TEST(CliTest, CommandLines) {
  const std::string bin = ProgramPath();
  const std::string usage = std::string(kBanner) + kUsage;
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  } kCases[] = {
      {{"-h"}, usage, "", 0},
      {{"-?"}, usage, "", 0},
      {{"-"}, usage, "", 0},
      {{"-x"}, usage, bin + ": illegal option -- x\n", 0},
      {{"-:"}, usage, bin + ": illegal option -- :\n", 0},
      {{"-c"}, usage, bin + ": option requires an argument -- c\n", 0},
      {{"-u", "-c"}, usage, bin + ": option requires an argument -- c\n", 0},
      {{"-ut", "-h"}, usage, "", 0},
      {{"-tuh"}, usage, "", 0},
      {{"-utx", "-h"}, usage, bin + ": illegal option -- x\n", 0},
      {{"-h", "-x"}, usage, "", 0},  // the first stop wins
      // Options end at "--" and at the first argument that is not an option.
      {{"--"}, kBanner + NotFound("sulvex.cfg"), "", 255},
      {{"--", "-x"}, kBanner + NotFound("sulvex.cfg"), "", 255},
      {{"file", "-x"}, kBanner + NotFound("sulvex.cfg"), "", 255},
      {{}, kBanner + NotFound("sulvex.cfg"), "", 255},
      // -c attached or separate; the last one counts; its argument may begin with "-".
      {{"-cmy.cfg"}, kBanner + NotFound("my.cfg"), "", 255},
      {{"-c", "my.cfg"}, kBanner + NotFound("my.cfg"), "", 255},
      {{"-c", "a.cfg", "-cb.cfg"}, kBanner + NotFound("b.cfg"), "", 255},
      {{"-c", "-h"}, kBanner + NotFound("-h"), "", 255},
      {{"-tc", "x.cfg"}, kBanner + NotFound("x.cfg"), "", 255},
      // An empty name is a name: it is not replaced by the default.
      {{"-c", ""}, kBanner + NotFound(""), "", 255},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    std::string line;
    for (const std::string& a : c.args) line += " " + a;
    SCOPED_TRACE("sulvex" + line);
    ProgramResult r = RunProgram(c.args, dir.path());
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ(c.status, r.status);
  }
}

// Options come before anything is read or written: -h leaves no log behind.
TEST(CliTest, UsageReadsNoConfiguration) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"), "LogFile: " + dir.File("sulvex.log") + "\n"));
  ProgramResult r = RunProgram({"-h"}, dir.path());
  EXPECT_EQ(0, r.status);
  EXPECT_FALSE(FileExists(dir.File("sulvex.log")));
}

// A crash while the run waits for the semaphore of another run: the test sends it SIGSEGV
// once the log says it waits. The report is appended to Sulvex.err, the exit status is -1,
// the shutdown routine still writes the "stopped" line, and the other run's semaphore stays.
TEST(CliTest, CrashReport) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("crash.cfg"),
                        "LogFile: \"sulvex.log\"\nAddress: 2:5020/1\nSemaphore: 0 \"sem\"\n"));
  ASSERT_TRUE(WriteFile(dir.File("sem"), "other run"));
  // The bounded wait keeps a program that never gets there from hanging us.
  auto script = [](int run) {
    return ShellQuote(ProgramPath()) +
           " -c crash.cfg &\n"
           "pid=$!\n"
           "i=0\n"
           "until [ \"$(grep -c Detected sulvex.log 2>/dev/null)\" = " +
           std::to_string(run) +
           " ]; do\n"
           "  i=$((i + 1)); if [ $i -gt 600 ]; then kill -KILL $pid; break; fi; sleep 0.1\n"
           "done\n"
           "kill -SEGV $pid\n"
           "wait $pid\n";
  };
  const std::regex block(
      "---------------------------------------\n"
      "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d Sulvex 3\\.01/OS2\n"
      "Check point: -?\\d+\n"
      "Signal: 11\n"
      "---------------------------------------\n");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    ProgramResult r = RunShellScript(script(run), dir.path());
    EXPECT_EQ(255, r.status);
    EXPECT_EQ(std::string(kBanner) + "--- Sulvex 3.01/OS2 started.\n" +
                  "Detected semaphore file 'sem'.\n" +
                  "Internal Error!!! Please, read report.err in documentation.\n" +
                  "--- Sulvex 3.01/OS2 stopped.\n",
              r.out);
    EXPECT_EQ("", r.err);
    EXPECT_EQ("other run", ReadFileOrMissing(dir.File("sem")));
  }
  const std::string report = ReadFileOrMissing(dir.File("Sulvex.err"));
  ASSERT_EQ(10, std::count(report.begin(), report.end(), '\n')) << report;  // appended twice
  const size_t half = report.size() / 2;
  EXPECT_TRUE(std::regex_match(report.substr(0, half), block)) << report;
  EXPECT_TRUE(std::regex_match(report.substr(half), block)) << report;

  const std::string log = ReadFileOrMissing(dir.File("sulvex.log"));
  const std::regex log_lines(
      "(\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d --- Sulvex 3\\.01/OS2 started\\.\n"
      "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d Detected semaphore file 'sem'\\.\n"
      "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d --- Sulvex 3\\.01/OS2 stopped\\.\n){2}");
  EXPECT_TRUE(std::regex_match(log, log_lines)) << log;
}

}  // namespace
