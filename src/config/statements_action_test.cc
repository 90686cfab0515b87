// The Action: statement: what it builds and how it refuses bad lines.

#include <string>

#include "config/config_test_util.h"
#include "config/parser.h"
#include "config/rule_context.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "gtest/gtest.h"
#include "report/template.h"
#include "rules/action.h"
#include "rules/do_list.h"
#include "rules/mask.h"
#include "rules/scan_dir.h"

namespace {

// Lays out the templates, maps and directories that the configuration lines refer to. The lines
// name them through $D, which Expand replaces with the test directory. The set-up uses ASSERT, so
// a file that could not be written stops the test there instead of showing up later as a wrong
// error message.
class ActionStatementTest : public RuleConfigTest {
 protected:
  void SetUp() override {
    RuleConfigTest::SetUp();
    ASSERT_TRUE(WriteFile(dir_.File("ok.tpl"), "text\n"));
    ASSERT_TRUE(WriteFile(dir_.File("ok.map"), "0x80 0xC0\n"));
    ASSERT_TRUE(WriteFile(dir_.File("bad.map"), "65 97\n300 1\n"));
    ASSERT_TRUE(Os().MakeDir(dir_.File("base"), nullptr));
    ASSERT_TRUE(Os().MakeDir(dir_.File("dst"), nullptr));
    // Has to exist, because MoveAttach looks for the directory before it measures the path. With
    // the slash and the 50 letters, the test directory's own path must have at least 22 characters
    // for the whole to pass the limit of 72.
    ASSERT_TRUE(Os().MakeDir(dir_.File(std::string(50, 'l')), nullptr));
  }

  // The DoLists of the last ScanDir.
  DoList* DoListAt(int index) {
    // Returns null when there is no ScanDir or the index is past the end, which lets a test also
    // assert that a list is absent.
    ScanDir* sd = AllScanDirs().Last();
    if (!sd) return nullptr;
    int i = 0;
    for (DoList* d : sd->doLists) {
      if (i++ == index) return d;
    }
    return nullptr;
  }
  static Action* ActionAt(DoList* d, int index) {
    int i = 0;
    // The list is walked from its start because position is what the tests know: the index equals
    // the order of the Action: lines, counted from 0.
    for (Action* a : d->actions) {
      if (i++ == index) return a;
    }
    return nullptr;
  }
};

constexpr char kHead[] = "ScanDir: \"$D/base\"\nMask: * * * * * *\n";

// One line for each action word, with further lines for Call and Route because their forms fill
// different fields. The indexes used below are positions in this text, so a line inserted in the
// middle shifts the ones after it, in kKinds as well.
TEST_F(ActionStatementTest, BuildsEveryKind) {
  const std::string text = std::string(kHead) +
                           "Action: Delete\n"
                           "Action: Ignore\n"
                           "Action: AddNote \"$D/ok.tpl\"\n"
                           "Action: Move \"$D/dst\"\n"
                           "Action: Copy \"$D/dst\"\n"
                           "Action: Rewrite \"New\" * * * \"Subj\" +p\n"
                           "Action: Display \"Seen @Subject\"\n"
                           "Action: Flag \"$D/flag\"\n"
                           "Action: DelFile \"$D/del\"\n"
                           "Action: NewMsg \"$D/ok.tpl\" \"$D/dst\" \"Robot\" @ $ $ * *\n"
                           "Action: WriteFile \"$D/ok.tpl\" \"$D/out\"\n"
                           "Action: AppendToFile \"$D/ok.tpl\" \"$D/out\"\n"
                           "Action: Call \"run @Subject\"\n"
                           "Action: Call \"$D/ok.tpl\" \"$D/handoff\" \"run2\"\n"
                           "Action: Split 65535\n"
                           "Action: Recode \"$D/ok.map\"\n"
                           "Action: DeleteAttach\n"
                           "Action: ChangePath \"\"\n"
                           "Action: MoveAttach \"$D/dst/\"\n"
                           "Action: CopyAttach \"$D/dst\"\n"
                           "Action: Route Crash %\n"
                           "Action: Route Hold %.0\n"
                           "Action: Route Direct 2:5020/1\n"
                           "Action: Poll Normal 2:5020/1.5\n";
  // Read returns 1 for a configuration that was accepted; otherwise the captured report is printed
  // with the failure.
  ASSERT_EQ(1, Read(text)) << log_.Screen();
  DoList* d = DoListAt(0);
  ASSERT_NE(nullptr, d);
  ScanDir* sd = AllScanDirs().Last();
  const uint8_t kKinds[] = {kActDelete,  kActIgnore,    kActAddNote,  kActMove,
                            kActCopy,    kActRewrite,   kActDisplay,  kActFlag,
                            kActDelFile, kActNewMsg,    kActWriteFile, kActAppendToFile,
                            kActCall,    kActCall,      kActSplit,    kActRecode,
                            kActDeleteAttach, kActChangePath, kActMoveAttach, kActCopyAttach,
                            kActRoute,   kActRoute,     kActRoute,    kActPoll};
  int i = 0;
  for (Action* a : d->actions) {
    // Keeps the lookup inside kKinds if more actions than expected were built; the count after the
    // loop catches too few.
    ASSERT_LT(i, 24);
    EXPECT_EQ(kKinds[i], a->kind) << i;
    EXPECT_EQ(sd, a->owner);
    EXPECT_TRUE(a->times.Empty());
    // Five of the lines load a template, and all five name ok.tpl, so one expected file name
    // serves for each of them.
    if (a->tmpl) {
      EXPECT_EQ(OwnSettings(sd), a->tmpl->owner);
      EXPECT_EQ(Expand("$D/ok.tpl"), a->tmpl->FileName());
    }
    ++i;
  }
  EXPECT_EQ(24, i);
  EXPECT_TRUE(ActionAt(d, 3)->destination);
  EXPECT_EQ("New", ActionAt(d, 5)->header->fromName);
  EXPECT_EQ("Seen @Subject", ActionAt(d, 6)->text);
  EXPECT_EQ(Expand("$D/flag"), ActionAt(d, 7)->file);
  Action* newmsg = ActionAt(d, 9);
  EXPECT_TRUE(newmsg->tmpl && newmsg->destination && newmsg->header);
  EXPECT_EQ("Robot", newmsg->header->fromName);
  EXPECT_EQ(Expand("$D/out"), ActionAt(d, 10)->file);
  Action* call1 = ActionAt(d, 12);
  // The one-string form fills only text. The three-string form further down puts its last string
  // there and its second into file.
  EXPECT_EQ("run @Subject", call1->text);
  EXPECT_FALSE(call1->tmpl);
  EXPECT_TRUE(call1->file.empty());
  Action* call3 = ActionAt(d, 13);
  EXPECT_EQ("run2", call3->text);
  EXPECT_EQ(Expand("$D/handoff"), call3->file);
  EXPECT_EQ(65535, ActionAt(d, 14)->lines);
  const std::string& table = ActionAt(d, 15)->text;
  // A map becomes a full table with one entry per byte value: ok.map changes 0x80 to 0xC0, and a
  // byte it does not mention, such as 'A', maps to itself.
  ASSERT_EQ(256u, table.size());
  EXPECT_EQ(0xC0, static_cast<unsigned char>(table[0x80]));
  EXPECT_EQ('A', table['A']);
  // An empty path is accepted for ChangePath, while MoveAttach refuses one because no such
  // directory exists.
  EXPECT_EQ("", ActionAt(d, 17)->file);
  EXPECT_EQ(Expand("$D/dst/"), ActionAt(d, 18)->file);  // as written
  EXPECT_EQ(Expand("$D/dst"), ActionAt(d, 19)->file);
  // "%" keeps the to-address mark in the point as well, while "%.0" asks for point 0. The two must
  // stay distinct after reading.
  const struct {
    int index;
    uint8_t flavour;
    FtnAddr address;
  } kRoutes[] = {
      {20, kFlavourCrash, FtnAddr(kAddrTo, kAddrTo, kAddrTo, kAddrTo)},
      {21, kFlavourHold, FtnAddr(kAddrTo, kAddrTo, kAddrTo, 0)},
      {22, kFlavourDirect, FtnAddr(2, 5020, 1, 0)},  // the point not given is 0
      {23, kFlavourNormal, FtnAddr(2, 5020, 1, 5)},
  };
  for (const auto& r : kRoutes) {
    SCOPED_TRACE(r.index);
    const Action* a = ActionAt(d, r.index);
    EXPECT_EQ(r.flavour, a->flavour);
    EXPECT_EQ(r.address.zone, a->address.zone);
    EXPECT_EQ(r.address.net, a->address.net);
    EXPECT_EQ(r.address.node, a->address.node);
    EXPECT_EQ(r.address.point, a->address.point);
  }
}

// A mask after a mask joins the same DoList, but a mask after an action opens the next one. Here
// the head's mask and the second mask share the first list with Delete and Ignore, and the third
// mask starts the second list.
TEST_F(ActionStatementTest, ActionsCloseTheMaskPartOfADoList) {
  ASSERT_EQ(1, Read(std::string(kHead) +
                    "Mask: * * * * * *\nAction: Delete\nAction: Ignore\n"
                    "Mask: * * * * * *\nAction: Ignore [ Daily 10:00 12:00-13:00 ]\n"))
      << log_.Screen();
  DoList* first = DoListAt(0);
  DoList* second = DoListAt(1);
  ASSERT_TRUE(first && second);
  // Exactly two lists: the consecutive masks must not have opened one of their own.
  EXPECT_EQ(nullptr, DoListAt(2));
  int masks = 0, actions = 0;
  for (Mask* m : first->masks) masks += m != nullptr;
  for (Action* a : first->actions) actions += a != nullptr;
  EXPECT_EQ(2, masks);
  EXPECT_EQ(2, actions);
  Action* timed = ActionAt(second, 0);
  ASSERT_NE(nullptr, timed);
  int entries = 0;
  // "10:00" gives one entry and "12:00-13:00" another, since a range that does not cross midnight
  // is not split.
  for (tTimes* t : timed->times) entries += t != nullptr;
  EXPECT_EQ(2, entries);  // no TimeStampFile: needed for an action's schedule
}

// An action copies the routing ScanDirs from the rule context at the moment its line is read.
// Later lines do not alter it, so the position of @BeforeRoute and @AfterRoute in the file
// matters.
TEST_F(ActionStatementTest, RoutingScanDirsKnownWhenTheActionIsRead) {
  ASSERT_EQ(1, Read("ScanDir: @BeforeRoute\nMask: * * * * * *\nAction: Ignore\n"
                    "ScanDir: \"$D/base\"\nMask: * * * * * *\nAction: Delete\n"
                    "ScanDir: @AfterRoute\n"
                    "ScanDir: \"$D/base\"\nMask: * * * * * *\nAction: Delete\n"))
      << log_.Screen();
  // The context still holds both pointers after reading, which gives the test something to compare
  // the actions with.
  ScanDir* before = Rules().beforeRoute;
  ScanDir* after = Rules().afterRoute;
  ASSERT_TRUE(before && after);
  std::vector<Action*> all;
  // ScanDirs are visited in file order, so the three results match the Ignore line and the two
  // Delete lines in turn.
  for (ScanDir* sd : AllScanDirs()) {
    for (DoList* d : sd->doLists) {
      for (Action* a : d->actions) all.push_back(a);
    }
  }
  ASSERT_EQ(3u, all.size());
  EXPECT_EQ(before, all[0]->owner);
  EXPECT_EQ(before, all[0]->beforeRoute);  // the line before made it current
  EXPECT_EQ(nullptr, all[0]->afterRoute);
  EXPECT_EQ(before, all[1]->beforeRoute);
  EXPECT_EQ(nullptr, all[1]->afterRoute);  // @AfterRoute comes later
  EXPECT_EQ(before, all[2]->beforeRoute);
  EXPECT_EQ(after, all[2]->afterRoute);
}

// Each case: the lines before the bad one, and the bad line with "|" where the caret points
// (after a number the reader has already taken the character that ended it).
TEST_F(ActionStatementTest, ErrorReports) {
  const std::string kSyntax = "Syntax error. Please, refer to documentation.";
  const std::string kInRoute =
      "You can not use the Action Route in 'ScanDir: @AfterRoute|@BeforeRoute'";
  const std::string kLines = "Parameter 'Lines' should be positive integer between 1 and 65535";
  // The message is the last part of the report; file name, line number, source line and caret are
  // worked out in the loop. In all cases the bad line is the last one read.
  struct Case {
    std::string before;
    std::string line;
    std::string message;
  };
  // Carets right after "Action:" or "Route" belong to checks made before the next token is taken.
  // Most others stand behind the last token read. The ChangePath case has a slash and 72 letters,
  // 73 characters in all, one over the limit.
  const Case kCases[] = {
      {"", "Action:| Delete", "Action without Mask."},
      {"ScanDir: \"$D/base\"\n", "Action:| Delete", "Action without Mask."},
      {kHead, "Action: Split 0|", kLines},
      {kHead, "Action: Split 65536|", kLines},
      {kHead, "Action: Split \"2\"|", kSyntax},
      {"ScanDir: @BeforeRoute\nMask: * * * * * *\n", "Action: Route| Hold 2:5020/1", kInRoute},
      {"ScanDir: @AfterRoute\nMask: * * * * * *\n", "Action: Route| Hold %", kInRoute},
      {kHead, "Action: Route Hold 2:345/*|", "Invalid routing address."},
      {kHead, "Action: Route Hold 2:345/6.*|", "Invalid routing address."},
      {kHead, "Action: Route Hold !2:345/6|", "Invalid routing address."},
      {kHead, "Action: Route Hold #|", "Invalid routing address."},
      {kHead, "Action: Route Hold $|", "Invalid routing address."},
      {kHead, "Action: Route Hold @|", "Invalid routing address."},
      {kHead, "Action: Route Hold 2:345/6.&|", "Invalid routing address."},
      {kHead, "Action: Route Normal|", "Invalid routing address."},
      {kHead, "Action: Route Normal 2:70000/|1", "Invalid routing address."},
      {kHead, "Action: Route Normal %.1|", kSyntax},
      {kHead, "Action: Route \"Hold\"|", kSyntax},
      {kHead, "Action: Route Delete|", kSyntax},
      {kHead, "Action: Poll Crash 2:5020/*|", "Invalid poll address."},
      {kHead, "Action: Poll Crash|", "Invalid poll address."},
      {kHead, "Action: DeleteAttach \"x\"|", kSyntax},
      {kHead, "Action: ChangePath|", kSyntax},
      {kHead, "Action: ChangePath \"/" + std::string(72, 'p') + "\"|", "New path too long"},
      {kHead, "Action: MoveAttach \"$D/nodir\"|", "Target directory not found."},
      {kHead, "Action: MoveAttach \"$D/" + std::string(50, 'l') + "\"|", "New path too long"},
      {kHead, "Action: MoveAttach \"$D/ok.tpl\"|", "Target directory not found."},
      {kHead, "Action: MoveAttach \"\"|", "Target directory not found."},
      {kHead, "Action: CopyAttach \"$D/nodir\"|", "Target directory not found."},
      {kHead, "Action: CopyAttach|", kSyntax},
      {kHead, "Action: \"Delete\"|", kSyntax},
      {kHead, "Action: Delete Ignore|", kSyntax},
      {kHead, "Action: Move|", kSyntax},
      {kHead, "Action: AddNote \"$D/missing.tpl\"|", "Template file is not accesible."},
      {kHead, "Action: WriteFile \"$D/missing.tpl\" \"$D/out\"|",
       "Template file is not accesible."},
      {kHead, "Action: Call \"$D/missing.tpl\" \"$D/f\" \"cmd\"|",
       "Template file is not accesible."},
      {kHead, "Action: Call \"$D/ok.tpl\" \"$D/f\"|", kSyntax},
      {kHead, "Action: NewMsg \"$D/missing.tpl\" \"$D/dst\" * * * * * *|",
       "Template file is not accesible."},
      {kHead, "Action: NewMsg \"$D/ok.tpl\" \"$D/nodir\" * * * * * *|",
       "Invalid message base name."},
      {kHead, "Action: Move \"$D/nodir\"|", "Invalid message base name."},
      {kHead, "Action: Copy \"$D/nodir\"|", "Invalid message base name."},
      {kHead, "Action: Recode \"$D/missing.map\"|", "Unable to open file"},
      {kHead, "Action: Recode \"$D/bad.map\"|", "$D/bad.map: Error in line 2."},
      {kHead, "Action: Delete [ Daily 25:|00 ]", "Hour should be between 00 and 23"},
      {kHead, "Action: Delete [ Daily 10:00 |", kSyntax},
      {kHead, "Action: Delete [ 10:|00 ]", kSyntax},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    // $D is expanded before the caret is looked for, so the column counts the characters of the
    // real path.
    const std::string line = Expand(c.line);
    const size_t caret = line.find('|');
    // Removes the marker, so the reader sees the line as a user would write it.
    const std::string clean = line.substr(0, caret) + line.substr(caret + 1);
    EXPECT_EQ(0, Read(c.before + clean + "\n"));
    int line_no = 1;
    // One more than the newlines in front: 1 with nothing before, 3 after kHead.
    for (char ch : c.before) line_no += ch == '\n';
    // The whole screen is compared, so a bad line must produce one report and no further output.
    // The caret's zero-based position equals the number of spaces printed before "^". The message
    // is expanded too, because the one for bad.map contains the path.
    EXPECT_EQ("\nError in '" + file() + "' Line: " + std::to_string(line_no) + "\n" + clean +
                  "\n" + std::string(caret, ' ') + "^ " + Expand(c.message) + "\n",
              log_.Screen());
  }
}

}  // namespace
