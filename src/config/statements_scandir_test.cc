// The ScanDir: statement through the configuration reader.

#include <gtest/gtest.h>

#include <string>

#include "config/config_test_util.h"
#include "config/parser.h"
#include "config/rule_context.h"
#include "config/scandir_scope.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "rules/scan_dir.h"

namespace {

// Clean runs before and after each test because the reader leaves its results in process-wide
// state (g_cfg, AllScanDirs(), Rules()), which would otherwise carry over into the next test.
class ScanDirStatementTest : public ::testing::Test {
 protected:
  // The constructor body runs after dir_ and log_ are built and the destructor body before they
  // are destroyed, so both are alive during either Clean.
  ScanDirStatementTest() { Clean(); }
  ~ScanDirStatementTest() override { Clean(); }
  static void Clean() { ResetRun(); }

  // Reads text as sulvex.cfg in the temporary directory ("$D" stands for that directory).
  int Read(const std::string& text) { return ReadConfigText(Cfg(), text, dir_.path()); }
  std::string Cfg() const { return dir_.File("sulvex.cfg"); }

  TempDir dir_;
  LogCapture log_;
};

TEST_F(ScanDirStatementTest, ErrorsAreReportedWithTheLine) {
  struct Case {
    const char* config;  // the last line is the one in error
    int line;
    const char* caret;  // the text under the line: blanks, "^ " and the message
  };
  // Each text breaks one rule. Where a ScanDir: line needs an earlier statement to get as far as
  // its error, that statement comes first and the expected line number is 2.
  const Case kCases[] = {
      {"ScanDir: \"$D/missing\"", 1, "Unable to open message base."},
      {"ScanDir: \"$D\" Renumber Renumber", 1, "Renumber for this base already set."},
      {"Outbound: \"$D\"\nScanDir: \"$D\" Unpack Unpack", 2, "Unpack for this base already set."},
      {"ScanDir: \"$D\" Unpack", 1, "Outbound directory not specified."},
      {"ScanDir: \"$D\" Daily 10:00", 1, "You can't set scanning time without Timestamp File."},
      {"TimeStampFile: \"$D/ts\"\nScanDir: \"$D\" Weekly 8", 2,
       "Day of week should be between 0 and 6"},
      {"ScanDir:", 1, "parse error"},
      {"ScanDir: @BeforeRoute Renumber", 1, "parse error"},
      {"ScanDir: \"$D\" Flag", 1, "parse error"},
      {"ScanDir: \"$D\" Flag \"f\" Renumber", 1, "parse error"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.config);
    // Without this, the Outbound: of the third case could still be set in the fourth, which
    // expects "Outbound directory not specified."
    Clean();
    // The comparison below starts at the first character on the screen, so the report of the case
    // before must be gone.
    log_.ClearScreen();
    EXPECT_EQ(0, Read(c.config));
    std::string screen = log_.Screen();
    const std::string head = "\nError in '" + Cfg() + "' Line: " + std::to_string(c.line) + "\n";
    // Only the head is compared here. The echoed source line between the head and the caret is
    // skipped, and WholeReport covers it.
    ASSERT_EQ(head, screen.substr(0, head.size()));
    size_t caret = screen.find("^ ");
    ASSERT_NE(std::string::npos, caret);
    // Converting one side to std::string compares the characters; two const char* would compare
    // addresses. "parse error" is this table's short form for the syntax message.
    std::string msg = c.caret == std::string("parse error")
                          ? "Syntax error. Please, refer to documentation."
                          : c.caret;
    // Comparing to the end of the screen also proves that nothing is printed after the message.
    EXPECT_EQ(msg + "\n", screen.substr(caret + 2));
  }
}

TEST_F(ScanDirStatementTest, WholeReport) {
  log_.ClearScreen();
  ASSERT_EQ(0, Read("ScanDir: \"$D\" Renumber Renumber\n"));
  // The report shows the real directory where the text had $D, so the expected line is built from
  // the path.
  const std::string line = "ScanDir: \"" + dir_.path() + "\" Renumber Renumber";
  // There are as many blanks as the line has characters, which puts the caret one column past the
  // second Renumber, where reading stopped.
  EXPECT_EQ("\nError in '" + Cfg() + "' Line: 1\n" + line + "\n" + std::string(line.size(), ' ') +
                "^ Renumber for this base already set.\n",
            log_.Screen());
}

TEST_F(ScanDirStatementTest, BuildsScanDirsInOrder) {
  ASSERT_EQ(1, Read("Outbound: \"$D\"\nTimeStampFile: \"$D/ts\"\nMaxAge: 5\n"
                    "ScanDir: \"$D\" Renumber Daily 10:00 12:00 Unpack Flag \"!$D/busy\"\n"
                    "MaxAge: 7\n"
                    "ScanDir: @BeforeRoute Flag \"#x\"\n"
                    "ScanDir: @AfterRoute\n"
                    "ScanDir: \"$D\"\n"));
  // MaxAge: 5 stands before any ScanDir: and stays global; MaxAge: 7 follows the first ScanDir:
  // and goes to that one's own settings, leaving the global value alone.
  EXPECT_EQ(5, g_cfg.max_age);
  IndBiList<ScanDir>::ElemPtr p = AllScanDirs().First();
  ScanDir* first = p.Value();
  ASSERT_NE(nullptr, first);
  EXPECT_NE(nullptr, first->base);
  EXPECT_EQ(1, first->renumber);
  EXPECT_EQ(1, first->unpack);
  EXPECT_TRUE(first->hasFlagFile);
  EXPECT_EQ("!" + dir_.path() + "/busy", first->flagFile);
  EXPECT_EQ(7, first->own.max_age);
  int entries = 0;
  // The comparison adds 1 for each entry whose end is 0. Daily 10:00 12:00 gives two of them, one
  // per time.
  for (const tTimes* t : first->times) entries += t->end == 0;
  EXPECT_EQ(2, entries);
  p.Advance();
  // The list is walked in the order of the text: the full ScanDir, @BeforeRoute, @AfterRoute, then
  // the plain one.
  ScanDir* before = p.Value();
  p.Advance();
  ScanDir* after = p.Value();
  p.Advance();
  ScanDir* last = p.Value();
  ASSERT_NE(nullptr, last);
  EXPECT_EQ(nullptr, before->base);
  EXPECT_EQ("#x", before->flagFile);
  EXPECT_EQ(nullptr, after->base);
  // The two route ScanDirs have no base; they are list elements like the others, and Rules()
  // points at the same objects.
  EXPECT_EQ(before, Rules().beforeRoute);
  EXPECT_EQ(after, Rules().afterRoute);
  EXPECT_EQ(last, Rules().currentScanDir);
  // The last ScanDir: names the same directory as the first but no options, so Renumber, the flag
  // and the times must not carry over.
  EXPECT_EQ(0, last->renumber);
  EXPECT_FALSE(last->hasFlagFile);
  EXPECT_TRUE(last->times.Empty());
  // The last ScanDir read stays current, and its own settings are the ones in effect.
  EXPECT_EQ(&last->own, CurrentScanDirSettings());
  p.Advance();
  EXPECT_TRUE(p.AtEnd());
}

}  // namespace

namespace {

// Mask, Mask, Action, Action, Mask, Action after one ScanDir: two DoLists; a ScanDir: line
// closes the rules of the one before it.
TEST_F(ScanDirStatementTest, RuleLinesGatherIntoDoLists) {
  ASSERT_EQ(1, Read("ScanDir: \"$D\"\nMask: * * * * * *\n*Mask: * * * * * *\n"
                    "Action: Ignore\nAction: Delete\n+BodyMask: \"*\" * *\nAction: Ignore\n"
                    "ScanDir: \"$D\"\nKludgeMask: \"*\" \"*\" *\nAction: Ignore\n"));
  // Each DoList adds "masks/actions " with its trailing blank and each ScanDir a pair of brackets,
  // so one string checks the counts, the grouping and the order.
  std::string shape;
  for (const ScanDir* s : AllScanDirs()) {
    shape += "[";
    for (const DoList* d : s->doLists) {
      int masks = 0, actions = 0;
      for (const Mask* m : d->masks) {
        ++masks;
        // The owner is the ScanDir, not the DoList the mask was gathered into.
        EXPECT_EQ(s, m->owner);
      }
      for (const Action* a : d->actions) {
        ++actions;
        EXPECT_EQ(s, a->owner);
      }
      shape += std::to_string(masks) + "/" + std::to_string(actions) + " ";
    }
    shape += "]";
  }
  // The first ScanDir has 2 masks and 2 actions, then +BodyMask: after an action opens the second
  // list with 1 and 1.
  EXPECT_EQ("[2/2 1/1 ][1/1 ]", shape);
}

}  // namespace
