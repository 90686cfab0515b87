// Mask lines: what they build, how they gather into DoLists and how they refuse bad lines.

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "config/config_test_util.h"
#include "config/parser.h"
#include "config/rule_context.h"
#include "config/scandir_scope.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "nodelist/nodelist_set.h"
#include "rules/do_list.h"
#include "rules/mask.h"
#include "rules/scan_dir.h"

namespace {

// Feeds small rule texts to the parser and checks both outcomes of a mask line: the rule objects
// it builds, or the exact report it leaves on the screen. Valid texts are read, then Dump walks
// the last ScanDir through its DoLists to the masks and prints them back as one string to compare.
// Bad lines are placed after a few good ones, and the whole screen text is matched against the
// expected line, caret and message. Both tests run tables of cases through one fixture, whose
// captured log serves for printed masks as well as for error reports.
const char kSyntax[] = "Syntax error. Please, refer to documentation.";

// Creates the directory "base" before each test, under the name that kScanDir gives as its scanned
// base.
class MaskStatementTest : public RuleConfigTest {
 protected:
  void SetUp() override {
    RuleConfigTest::SetUp();
    ASSERT_TRUE(Os().MakeDir(dir_.File("base"), nullptr));
  }

  // The DoLists of the last ScanDir: "{mask|mask / N actions}" each, masks as they print.
  std::string Dump() {
    std::string out;
    ScanDir* sd = AllScanDirs().Last();
    if (!sd) return "(no ScanDir)";
    for (DoList* d : sd->doLists) {
      out += "{";
      bool first = true;
      for (Mask* m : d->masks) {
        if (!first) out += "|";
        first = false;
        // Print writes to the log, so the screen is emptied first and then holds the text of this
        // mask alone.
        log_.ClearScreen();
        g_log.Level(kLogError);
        m->Print();
        g_log << '\n';
        // Drops the newline written just above, so that masks join with "|" on one line.
        out += log_.Screen().substr(0, log_.Screen().size() - 1);
        // The owner is set by the mask statement, not by the list, so a wrong one shows up only
        // through this added text.
        if (m->owner != sd) out += "(wrong owner)";
      }
      int n = 0;
      for (Action* a : d->actions) {
        (void)a;
        ++n;
      }
      out += " / " + std::to_string(n) + "}";
    }
    // Removes the last printed mask, which would otherwise stay on the captured screen after the
    // dump.
    log_.ClearScreen();
    return out;
  }
};

constexpr char kScanDir[] = "ScanDir: \"$D/base\"\n";
constexpr char kAnyAddr[] = "*:*/*.*";

std::string Any(const std::string& s) {
  std::string out = s;
  // Each search restarts at the beginning; the loop ends because the replacement text does not
  // itself contain "ANY".
  for (size_t at = out.find("ANY"); at != std::string::npos; at = out.find("ANY")) {
    out.replace(at, 3, kAnyAddr);
  }
  return out;
}

TEST_F(MaskStatementTest, LinesGatherIntoDoLists) {
  struct Case {
    std::string lines;  // after the ScanDir: line
    std::string dump;
  };
  // The second case shows the grouping: Mask and +Mask share a list with 2 actions, and the
  // *KludgeMask after an Action line opens another with 1. Flags print in a fixed order, so "-kr"
  // comes back as "-r-k", and a later flag overrides an earlier one: "+ps -p +3" gives "-p+s+3".
  const Case kCases[] = {
      {"Mask: * * * * * *\n", Any("{Mask: \"*\" ANY \"*\" ANY \"*\" * / 0}")},
      {"Mask: * * * * * *\n+Mask: * * * * * +p\nAction: Delete\nAction: Ignore\n"
       "*KludgeMask: * * *\nAction: Delete\n",
       Any("{Mask: \"*\" ANY \"*\" ANY \"*\" *|+Mask: \"*\" ANY \"*\" ANY \"*\" +p / 2}"
           "{*KludgeMask: \"*\" \"*\" * / 1}")},
      {"Mask: \"Joe\" 2:345/6 \"Ann\" !2:*/*.* \"Subj\" -kr\n",
       "{Mask: \"Joe\" 2:345/6 \"Ann\" !2:*/*.* \"Subj\" -r-k / 0}"},
      {"Mask: $ * % * * +p k\n", Any("{Mask: \"$\" ANY \"%\" ANY \"*\" +p+k / 0}")},
      {"Mask: * * * * * +ps -p +3\n", Any("{Mask: \"*\" ANY \"*\" ANY \"*\" -p+s+3 / 0}")},
      {"Mask: * * * * * - 0 +E S\n", Any("{Mask: \"*\" ANY \"*\" ANY \"*\" +E+S-0 / 0}")},
      {"MaxAge: 5\nMaxAttachSize: 9\nMask: * * * * * +gA-x\n",
       Any("{Mask: \"*\" ANY \"*\" ANY \"*\" +g-x+A / 0}")},
      {"+KludgeMask: \"%01%PID:\" \"~sulvex\" !3\n",
       "{+KludgeMask: \"\001PID:\" \"~sulvex\" !3 / 0}"},
      {"BodyMask: \"*spam*\" 0 !65535\n*BodyMask: * * 65535\n",
       "{BodyMask: \"*spam*\" 0 !65535|*BodyMask: \"*\" * 65535 / 0}"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.lines);
    // An assertion, so the test stops here rather than dumping rules that were not read in full.
    ASSERT_EQ(1, Read(std::string(kScanDir) + c.lines)) << log_.Screen();
    EXPECT_EQ(c.dump, Dump());
  }
  // A global MaxAge: before the ScanDir: serves as well.
  EXPECT_EQ(1, Read(std::string("MaxAge: 5\n") + kScanDir + "Mask: * * * * * -g\n"))
      << log_.Screen();
  // A new ScanDir: starts new DoLists.
  EXPECT_EQ(1, Read(std::string(kScanDir) + "Mask: * * * * * *\n" + kScanDir +
                    "Mask: * * * * * +p\n")) << log_.Screen();
  // Only the "+p" mask appears, since Dump looks at the last ScanDir and the first mask stayed
  // with the earlier one.
  EXPECT_EQ(Any("{Mask: \"*\" ANY \"*\" ANY \"*\" +p / 0}"), Dump());
}

TEST_F(MaskStatementTest, ErrorReports) {
  struct Case {
    std::string before;  // lines before the bad one
    std::string bad;
    // Zero-based offset the parser had reached: "$" in "Mask: * $" sits at 8, so the caret is 9. A
    // blank after a number counts too, so the 3 at offset 14 of "KludgeMask: * 3 *" gives 16.
    size_t caret;
    std::string msg;
  };
  const std::string sd = kScanDir;
  const Case kCases[] = {
      {"", "Mask: * * * * * *", 5, "'Mask:' without 'ScanDir:'"},
      {"", "*Mask: * * * * * *", 6, "'Mask:' without 'ScanDir:'"},
      {"", "+KludgeMask: * * *", 12, "'KludgeMask:' without 'ScanDir:'"},
      {"", "BodyMask: * * *", 9, "'BodyMask:' without 'ScanDir:'"},
      {sd, "Mask: * $ * * * *", 9, "Invalid 'From' Address."},
      {sd, "Mask: * %.0 * * * *", 12, "Invalid 'From' Address."},
      {sd, "Mask: * * * % \"s\" *", 17, "Invalid 'To' Address."},
      {sd, "Mask: * * * # * *", 13, "You can't use '#' mask without nodelist."},
      {sd, "Mask: * * * 2:345/6.& * *", 21, "You can't use '&' mask without nodelist."},
      {sd, "Mask: * * * * * +g", 18, "Not one (global or local) MaxAge is not defined."},
      {sd, "Mask: * * * * * -pA", 19,
       "Not one (global or local) MaxAttachSize is not defined."},
      {sd, "Mask: * * * * * +1 -2", 21, "Only one loop count should be in mask."},
      {sd, "Mask: * * * * * +z", 18, kSyntax},
      {sd, "Mask: * * * * * +", 17, kSyntax},
      {sd, "Mask: * * * * *", 15, kSyntax},
      {sd, "Mask: * * * * * p *", 19, kSyntax},
      {sd, "Mask: * * * * 1 *", 16, kSyntax},
      {sd, "Mask: * * * \"x\" * *", 15, kSyntax},
      {sd, "KludgeMask: * * 65536", 21, "Parameter shoul be less that 65535"},
      {sd, "BodyMask: * * !70000", 20, "Parameter shoul be less that 65535"},
      {sd, "BodyMask: * * ", 14, kSyntax},
      {sd, "KludgeMask: * 3 *", 16, kSyntax},
      {sd + "Mask: * * * * * *\n",
       "Action: Rewrite * * * * * +g", 28, "You can use 'g' flag only in 'Mask:'."},
      {sd + "Mask: * * * * * *\n",
       "Action: Rewrite * * * * * +p 2", 30, "You can use 'loop flag' flag only in 'Mask:'."},
      {sd + "Mask: * * * * * *\n",
       "Action: Rewrite * !2:*/* * * * *", 26, "Invalid 'From' Address."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bad);
    EXPECT_EQ(0, Read(c.before + c.bad + "\n"));
    const int line = 1 + static_cast<int>(std::count(c.before.begin(), c.before.end(), '\n'));
    // Compares the whole screen, so a second message for the same line would fail the case.
    EXPECT_EQ(Report(line, c.bad, c.caret, c.msg), log_.Screen());
  }
}

}  // namespace
