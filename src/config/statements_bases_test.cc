/*
 * Runs short configuration texts through ReadConfigText and checks what TempMail: and BadMessages:
 * leave in g_bases and g_cfg, or which message they report. The fixture resets the global state
 * around each test, and the table tests reset it again for each row, since both statements refuse
 * a second use. Report cuts the message out of the screen captured by the latest Read, so it has
 * to be called after it.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/global_bases.h"
#include "base/msg_base.h"
#include "config/config_test_util.h"
#include "config/parser.h"
#include "core/settings.h"
#include "core/test_util.h"

namespace {

class BaseStatementsTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRun(); }
  void TearDown() override { ResetRun(); }

  // Reads text as a configuration; returns ReadConfiguration's result.
  int Read(const std::string& text) {
    ResetConfigReader();
    // Report takes the first caret it finds, so the message of an earlier Read must not stay on
    // the screen.
    log_.ClearScreen();
    return ReadConfigText(cfg_dir_.File("sulvex.cfg"), text, cfg_dir_.path());
  }
  // The message of the configuration error report, "" when there was none.
  std::string Report() const {
    const std::string& s = log_.Screen();
    size_t at = s.find("^ ");
    if (at == std::string::npos) return "";
    // The message begins two characters behind the caret and ends before the newline. For "  ^
    // Bad\n" the caret is at 2 and the newline at 7, which gives 7 - 2 - 2 = 3 characters from
    // position 4.
    return s.substr(at + 2, s.find('\n', at) - at - 2);
  }

  TempDir cfg_dir_;
  TempDir bases_;
  LogCapture log_;
};

TEST_F(BaseStatementsTest, TempMail) {
  const std::string dir = bases_.path();
  ASSERT_EQ(1, Read("TempMail: \"" + dir + "\"\n"));
  ASSERT_TRUE(g_bases.temp_mail);
  EXPECT_EQ(dir + "/", g_bases.temp_mail->BaseName());

  struct Case {
    std::string text;
    const char* report;
  };
  const Case kCases[] = {
      {"TempMail: \"" + dir + "\"\nTempMail: \"" + dir + "\"\n",
       "Directory for TempMail already defined."},
      {"TempMail: \"\"\n", "Missed parameter: TempMail base name."},
      {"TempMail: \"" + dir + "/missing\"\n", "Unable to open TempMail base."},
      {"TempMail: \"#" + dir + "\"\n", "Unable to open TempMail base."},
      {"TempMail: 12\n", "Syntax error. Please, refer to documentation."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // Without this the base opened above would turn the later rows into repeats.
    ResetRun();
    EXPECT_EQ(0, Read(c.text));
    EXPECT_EQ(c.report, Report());
  }
}

TEST_F(BaseStatementsTest, BadMessagesModes) {
  struct Case {
    const char* word;
    uint8_t mode;
  };
  const Case kCases[] = {{"Skip", kBadSkip}, {"exit", kBadExit}, {"Delete", kBadDelete}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.word);
    ResetRun();
    ASSERT_EQ(1, Read(std::string("BadMessages: ") + c.word + "\n"));
    EXPECT_EQ(c.mode, g_cfg.bad_messages);
    EXPECT_TRUE(g_cfg.has_bad_messages);
    EXPECT_FALSE(g_bases.bad_mail);
  }
  ResetRun();
  // Exit is also the mode after a reset, so in the table it is has_bad_messages that shows the
  // "exit" row was really read.
  EXPECT_EQ(kBadExit, g_cfg.bad_messages);
  ASSERT_EQ(1, Read("BadMessages: Move \"" + bases_.path() + "\"\n"));
  EXPECT_EQ(kBadMove, g_cfg.bad_messages);
  ASSERT_TRUE(g_bases.bad_mail);
  EXPECT_EQ(bases_.path() + "/", g_bases.bad_mail->BaseName());
}

TEST_F(BaseStatementsTest, BadMessagesErrors) {
  const std::string dir = bases_.path();
  struct Case {
    std::string text;
    const char* report;
  };
  // The marks '$', '#' and '@' before the name are refused for bad mail, even though the directory
  // behind them exists.
  const Case kCases[] = {
      {"BadMessages: Skip\nBadMessages: Delete\n", "BadMessages: already defined."},
      {"BadMessages: Move \"\"\n", "Missed Message base name."},
      {"BadMessages: Move \"$" + dir + "\"\n", "You can use only MSG base as base for bad mail."},
      {"BadMessages: Move \"#" + dir + "\"\n", "You can use only MSG base as base for bad mail."},
      {"BadMessages: Move \"@" + dir + "\"\n", "You can use only MSG base as base for bad mail."},
      {"BadMessages: Move \"" + dir + "/missing\"\n", "Invalid message base name."},
      {"BadMessages: Move\n", "Syntax error. Please, refer to documentation."},
      {"BadMessages: Keep\n", "Syntax error. Please, refer to documentation."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    ResetRun();
    EXPECT_EQ(0, Read(c.text));
    EXPECT_EQ(c.report, Report());
  }
}

TEST_F(BaseStatementsTest, MissingBasesAreCreatedWithCreateMissingBase) {
  // The test does not make the parent "new" itself, so both levels have to be created.
  const std::string dir = bases_.File("new/bad");
  // Set directly in g_cfg, so no ResetRun may come between this line and Read.
  g_cfg.create_missing_base = true;
  ASSERT_EQ(1, Read("BadMessages: Move \"" + dir + "\"\nTempMail: \"" + dir + "2\"\n"));
  EXPECT_TRUE(FileExists(dir));
  EXPECT_TRUE(FileExists(dir + "2"));
}

}  // namespace
