// The action kinds that need no real message base, on a base held in memory.

#include <string>

#include "core/fault_platform.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "gtest/gtest.h"
#include "msg/cmsg.h"
#include "report/template.h"
#include "rules/action.h"
#include "rules/actions_test_util.h"
#include "rules/mask.h"

namespace {

// Runs one Action at a time through Execute against a message base held in memory, then checks the
// result, what the base recorded and the log text. Execute returns 1 for success and 0 for
// failure, and a LogCapture opened before the call collects the lines it logs. Each test gets its
// own base and temporary directory, and ResetRun runs before and after it. Within a test the base
// keeps its counters, stored messages and failure switches from block to block, so the order of
// the blocks matters.
class ActionsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRun(); }
  void TearDown() override { ResetRun(); }

  // An action of the kind with a template loaded from a file holding text.
  std::unique_ptr<Action> WithTemplate(uint8_t kind, const std::string& text) {
    // Every call writes the same tpl.txt, so a second call in one test replaces the file behind
    // the first action's template. The checks here do not stop the test, so an action comes back
    // even when loading failed.
    auto a = std::make_unique<Action>();
    a->kind = kind;
    EXPECT_TRUE(WriteFile(dir_.File("tpl.txt"), text));
    a->tmpl = std::make_unique<Template>();
    EXPECT_TRUE(a->tmpl->Load(dir_.File("tpl.txt")));
    return a;
  }

  TempDir dir_;
  FakeBase base_;
};

TEST_F(ActionsTest, DeleteAndIgnore) {
  auto msg = MakeMsg("A\r");
  Action del;
  del.kind = kActDelete;
  {
    LogCapture log;
    EXPECT_EQ(1, del.Execute(&base_, msg.get()));
    EXPECT_EQ("Delete msg fake/7.msg\n", log.Screen());
    EXPECT_EQ(1, base_.deletes);
  }
  {
    LogCapture log;
    // The fake base counts a delete before it reports the failure. The action logs its own line
    // before trying, so the error follows that line instead of replacing it.
    base_.fail_delete = true;
    EXPECT_EQ(0, del.Execute(&base_, msg.get()));
    EXPECT_EQ("Delete msg fake/7.msg\nError deleting message fake/7.msg\n", log.Screen());
  }
  Action ignore;
  ignore.kind = kActIgnore;
  {
    LogCapture log;
    EXPECT_EQ(1, ignore.Execute(&base_, msg.get()));
    EXPECT_EQ("Ignore msg fake/7.msg\n", log.Screen());
  }
  // This switch silences only the log line; the result stays 1. It is a global setting, so the
  // block that relies on the logged line has to come earlier.
  g_cfg.no_log_ignore = true;
  {
    LogCapture log;
    EXPECT_EQ(1, ignore.Execute(&base_, msg.get()));
    EXPECT_EQ("", log.Screen());
  }
}

TEST_F(ActionsTest, DisplayExpandsKnownAndKeepsUnknownMacros) {
  auto msg = MakeMsg("A\r");
  Action a;
  a.kind = kActDisplay;
  // Three cases in one text: a known macro takes its value from the message, an unknown one stays
  // with its @, and a doubled @ comes out as one.
  a.text = "From @FromName: @NoSuchMacro @@";
  LogCapture log(0);  // level 100 is shown whatever the limit
  EXPECT_EQ(1, a.Execute(&base_, msg.get()));
  EXPECT_EQ("From Joe Sender: @NoSuchMacro @\n", log.Screen());
}

TEST_F(ActionsTest, SplitIntoParts) {
  // Three lines with a limit of two give two parts: A and B, then C. The last line counts although
  // no \r ends it, and none is added to it.
  auto msg = MakeMsg("A\rB\rC");
  Action a;
  a.kind = kActSplit;
  a.lines = 2;
  LogCapture log;
  EXPECT_EQ(1, a.Execute(&base_, msg.get()));
  ASSERT_EQ(2u, base_.added.size());
  // The SPLITTED line comes on top of the limit: this part holds it plus two lines of text.
  EXPECT_EQ("\001SPLITTED: By Sulvex. Part 1 of 2\rA\rB\r", base_.added[0].body);
  EXPECT_EQ("\001SPLITTED: By Sulvex. Part 2 of 2\rC", base_.added[1].body);
  EXPECT_EQ("Hi", base_.added[1].subject);
  EXPECT_EQ(1, base_.deletes);
  EXPECT_EQ("A\rB\rC", msg->body);
  EXPECT_EQ("Split message fake/7.msg\n   Message splitted to 2 Parts\n", log.Screen());
}

TEST_F(ActionsTest, SplitLeavesShortTextsAlone) {
  // None of these exceeds two lines. The \r that ends "A\rB\r" does not open a third one, so the
  // message is left alone and nothing is logged.
  for (const char* body : {"A\rB\r", "A\rB", "A", ""}) {
    SCOPED_TRACE(body);
    FakeBase base;
    auto msg = MakeMsg(body);
    Action a;
    a.kind = kActSplit;
    a.lines = 2;
    LogCapture log;
    EXPECT_EQ(1, a.Execute(&base, msg.get()));
    EXPECT_TRUE(base.added.empty());
    EXPECT_EQ(0, base.deletes);
    EXPECT_EQ("", log.Screen());
  }
}

TEST_F(ActionsTest, SplitFailures) {
  auto msg = MakeMsg("A\rB\rC\r");
  Action a;
  a.kind = kActSplit;
  a.lines = 1;
  {
    LogCapture log;
    // The fake base refuses before recording, so added is still empty when the next block counts
    // its parts. The original must survive here, because its text has not been stored anywhere
    // else.
    base_.fail_new = true;
    EXPECT_EQ(0, a.Execute(&base_, msg.get()));
    EXPECT_EQ("Split message fake/7.msg\n   Error writing splitted message.\n", log.Screen());
    EXPECT_EQ("A\rB\rC\r", msg->body);
    EXPECT_EQ(0, base_.deletes);
  }
  {
    LogCapture log;
    base_.fail_new = false;
    // All three parts are written before the delete is tried. A result of 0 can therefore leave
    // the parts in the base next to the original.
    base_.fail_delete = true;
    EXPECT_EQ(0, a.Execute(&base_, msg.get()));
    EXPECT_EQ(3u, base_.added.size());
    EXPECT_EQ(
        "Split message fake/7.msg\n   Message splitted to 3 Parts\n"
        "   Error deleting splitted message.\n",
        log.Screen());
  }
}

TEST_F(ActionsTest, AddNoteGoesInFront) {
  auto msg = MakeMsg("Old text\r");
  auto a = WithTemplate(kActAddNote, "Note for @ToName\nSecond\n");
  LogCapture log;
  EXPECT_EQ(1, a->Execute(&base_, msg.get()));
  ASSERT_EQ(1u, base_.rewritten.size());
  EXPECT_EQ("Note for Ann Receiver\rSecond\rOld text\r", base_.rewritten[0].body);
  EXPECT_EQ("Add note " + dir_.File("tpl.txt") + " to msg fake/7.msg\n", log.Screen());
  // The action keeps its template after the call, so the expanded text must not linger in it.
  EXPECT_TRUE(a->tmpl->Output().empty());
}

TEST_F(ActionsTest, AddNoteToEmptyMessageClearsTheEmptyBit) {
  auto msg = MakeMsg("");
  ASSERT_NE(0u, msg->flags & kMsgEmpty);
  auto a = WithTemplate(kActAddNote, "Note\n");
  LogCapture log;
  // With the rewrite failing, the checks look at the message in memory: the note and the cleared
  // flag are already there before the base is asked to store them.
  base_.fail_rewrite = true;
  EXPECT_EQ(0, a->Execute(&base_, msg.get()));
  EXPECT_EQ("Note\r", msg->body);
  EXPECT_EQ(0u, msg->flags & kMsgEmpty);
  EXPECT_NE(std::string::npos, log.Screen().find("Error rewriting message fake/7.msg\n"));
}

TEST_F(ActionsTest, AddNoteWithMissingTemplateFails) {
  auto msg = MakeMsg("Old\r");
  auto a = WithTemplate(kActAddNote, "x\n");
  // The template was loaded while the file existed, so this shows that Execute needs the file
  // again.
  ASSERT_EQ(1, RemoveTree(dir_.File("tpl.txt")));
  LogCapture log;
  EXPECT_EQ(0, a->Execute(&base_, msg.get()));
  EXPECT_TRUE(base_.rewritten.empty());
  EXPECT_EQ("Old\r", msg->body);
}

TEST_F(ActionsTest, RecodeMapsBodyAndHeaderText) {
  // The blank after \x80 is needed: a hex escape swallows every hex digit that follows, and A is
  // one.
  auto msg = MakeMsg(std::string("\x80 A\r", 4), std::string("S\x80", 2));
  Action a;
  a.kind = kActRecode;
  // The text serves as a table indexed by byte value. It starts as the identity with two entries
  // changed, so the body bytes 80 20 41 0D become C0 20 61 0D.
  a.text.resize(256);
  for (int i = 0; i < 256; ++i) a.text[i] = static_cast<char>(i);
  a.text[0x80] = static_cast<char>(0xC0);
  a.text['A'] = 'a';
  LogCapture log;
  EXPECT_EQ(1, a.Execute(&base_, msg.get()));
  ASSERT_EQ(1u, base_.rewritten.size());
  EXPECT_EQ(std::string("\xC0 a\r", 4), base_.rewritten[0].body);
  EXPECT_EQ(std::string("S\xC0", 2), base_.rewritten[0].subject);
  EXPECT_EQ("Recode msg fake/7.msg\n", log.Screen());
  base_.fail_rewrite = true;
  log.ClearScreen();
  EXPECT_EQ(0, a.Execute(&base_, msg.get()));
  EXPECT_EQ("Recode msg fake/7.msg\nError recoding message fake/7.msg\n", log.Screen());
}

TEST_F(ActionsTest, FlagCreatesFileAndDirectories) {
  auto msg = MakeMsg("A\r");
  Action a;
  a.kind = kActFlag;
  a.file = dir_.File("x/y/z.flg");
  ASSERT_TRUE(WriteFile(dir_.File("plain"), "data"));
  {
    LogCapture log;
    EXPECT_EQ(1, a.Execute(&base_, msg.get()));
    EXPECT_EQ("Create file " + a.file + "\n", log.Screen());
    EXPECT_EQ("", ReadFileOrMissing(a.file));
  }
  {
    a.file = dir_.File("plain");  // an existing file is truncated
    LogCapture log;
    EXPECT_EQ(1, a.Execute(&base_, msg.get()));
    EXPECT_EQ("", ReadFileOrMissing(a.file));
  }
  {
    a.file = dir_.File("plain/sub/f.flg");  // a file stands where a directory should
    LogCapture log;
    EXPECT_EQ(0, a.Execute(&base_, msg.get()));
    EXPECT_EQ("Create file " + a.file + "\nError creating file " + a.file + ": Not a directory\n",
              log.Screen());
  }
}

TEST_F(ActionsTest, DelFileNeverFails) {
  auto msg = MakeMsg("A\r");
  Action a;
  a.kind = kActDelFile;
  a.file = dir_.File("gone");
  ASSERT_TRUE(WriteFile(a.file, "x"));
  // The second round finds the file already gone, yet gives the same result and the same log line.
  for (int i = 0; i < 2; ++i) {
    LogCapture log;
    EXPECT_EQ(1, a.Execute(&base_, msg.get()));
    EXPECT_EQ("Delete file " + a.file + "\n", log.Screen());
    EXPECT_FALSE(FileExists(a.file));
  }
}

TEST_F(ActionsTest, WriteFileThenAppendToFile) {
  auto msg = MakeMsg("A\r");
  auto w = WithTemplate(kActWriteFile, "To @ToName\n");
  w->file = dir_.File("out.txt");
  ASSERT_TRUE(WriteFile(w->file, "old contents\n"));
  {
    LogCapture log;
    EXPECT_EQ(1, w->Execute(&base_, msg.get()));
    EXPECT_EQ("Create file " + w->file + "\n", log.Screen());
  }
  // Made only after the first action has run, since this call overwrites the tpl.txt they share.
  auto ap = WithTemplate(kActAppendToFile, "From @FromName\n");
  ap->file = w->file;
  {
    LogCapture log;
    EXPECT_EQ(1, ap->Execute(&base_, msg.get()));
    EXPECT_EQ("Append to file " + w->file + "\n", log.Screen());
  }
  EXPECT_EQ("To Ann Receiver\nFrom Joe Sender\n", ReadFileOrMissing(w->file));
  {
    // Appending does not create missing directories, unlike the flag action.
    ap->file = dir_.File("no/such/dir/out.txt");
    LogCapture log;
    EXPECT_EQ(0, ap->Execute(&base_, msg.get()));
  }
}

TEST_F(ActionsTest, CallRunsCommandAndLogsExitCode) {
  auto msg = MakeMsg("A\r");
  Action a;
  a.kind = kActCall;
  // The exit code only reaches the log; a command that ran counts as success whatever it returns.
  a.text = "exit 3";
  LogCapture log;
  EXPECT_EQ(1, a.Execute(&base_, msg.get()));
  EXPECT_EQ("Execute programm exit 3\nDone execution. Error code == 3\n", log.Screen());
}

TEST_F(ActionsTest, CallThatCannotStartStillSucceeds) {
  auto msg = MakeMsg("A\r");
  Action a;
  a.kind = kActCall;
  a.text = "true";
  FaultPlatform fault(Os());
  fault.FailOp(FaultPlatform::Op::kRunCommand, "", 2);
  ScopedPlatform swap_os(&fault);
  LogCapture log;
  const int r = a.Execute(&base_, msg.get());
  // The real platform is put back before the checks, so only Execute runs with the failing one.
  swap_os.Restore();
  EXPECT_EQ(1, r);
  EXPECT_EQ("Execute programm true\nError execution true\n", log.Screen());
}

TEST_F(ActionsTest, CallWithTemplateWritesFileForTheProgramThenDeletesIt) {
  auto msg = MakeMsg("A\r");
  auto a = WithTemplate(kActCall, "Hello @ToName\n");
  a->file = dir_.File("handoff.txt");
  // The command copies the file elsewhere because the original is gone once Execute returns.
  a->text = "cat " + ShellQuote(a->file) + " > " + ShellQuote(dir_.File("seen.txt"));
  LogCapture log;
  EXPECT_EQ(1, a->Execute(&base_, msg.get()));
  EXPECT_EQ("Hello Ann Receiver\n", ReadFileOrMissing(dir_.File("seen.txt")));
  EXPECT_FALSE(FileExists(a->file));
}

// Macro values from the message reach the program as single literal arguments.
TEST_F(ActionsTest, CallQuotesMacroValuesForTheShell) {
  const std::string pwned = dir_.File("pwned");
  // Pasted in raw, the quotes would end the argument and touch would run as a command. SetField
  // cuts what does not fit the subject field, so the temporary path must be short enough for the
  // full comparison below.
  const std::string subject = "x'; touch " + pwned + "; echo '";
  auto msg = MakeMsg("A\r", subject);
  SetField(msg->fromName, sizeof(msg->fromName), "$(echo INJECTED)");
  Action a;
  a.kind = kActCall;
  // The shell's printf repeats its format for each argument, so two bars in the output prove that
  // exactly two arguments arrived, blanks and all.
  a.text = "printf '%s|' @Subject @FromName > " + ShellQuote(dir_.File("args.txt"));
  LogCapture log;
  EXPECT_EQ(1, a.Execute(&base_, msg.get()));
  EXPECT_EQ(subject + "|$(echo INJECTED)|", ReadFileOrMissing(dir_.File("args.txt")));
  EXPECT_FALSE(FileExists(pwned));
  EXPECT_NE(std::string::npos, log.Screen().find("Done execution. Error code == 0\n"));
}

}  // namespace
