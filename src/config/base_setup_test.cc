/*
 * Runs the set-up functions on names in temporary directories, with a parser that only records
 * what is reported to it. The functions share one signature, so the tests keep them in tables and
 * loops and put each through the same steps. The cases cover refused names, directories created on
 * request, and the highest message number known after set-up.
 */
#include "config/base_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/parser.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/cmsg.h"

namespace {

// Records the configuration errors a set-up reports.
class RecordingParser final : public Parser {
 public:
  // The parser stands at the end of the line for good, as set-up works from the name it is given
  // and not from tokens.
  const Token& Peek() override { return eol_; }
  Token Next() override { return eol_; }
  void SetFlagsMode(bool) override {}
  int Error(const std::string& msg) override {
    reports.push_back(msg);
    return kStmtFailed;
  }
  int Fail() override {
    // A marker of its own keeps Fail apart from Error in the recorded list.
    reports.push_back("<fail>");
    return kStmtFailed;
  }
  std::vector<std::string> reports;

 private:
  Token eol_{TokKind::kEol};
};

class BaseSetupTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRun(); }
  void TearDown() override { ResetRun(); }

  TempDir tmp_;
  LogCapture log_;
  RecordingParser p_;
};

TEST_F(BaseSetupTest, CreateChoosesByTheFirstCharacter) {
  struct Case {
    const char* name;
    bool created;
  };
  // None of these paths is made by the test: Create goes by the name, and whether the base exists
  // matters only in Set.
  const Case kCases[] = {{"$/mail/net", true}, {"@/mail/net", true}, {"#/in", true},
                         {"/mail/net", true},   {"/mail/net/", true},  {"mail", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.created, MSGBASE::Create(c.name) != nullptr);
  }
}

TEST_F(BaseSetupTest, RefusedNames) {
  const std::string missing = tmp_.File("missing");
  struct Case {
    std::unique_ptr<MSGBASE> (*set_up)(Parser&, const std::string&);
    std::string name;
    const char* report;
  };
  // The rows with tmp_.path() name a directory that does exist, so they are refused because of the
  // kind of base and not for a missing path.
  const Case kCases[] = {
      {SetUpScannedBase, missing, "Unable to open message base."},
      {SetUpScannedBase, "$" + tmp_.path(), "Unable to open message base."},
      {SetUpScannedBase, "#" + missing, "Unable to open message base."},
      {SetUpScannedBase, "#" + tmp_.path() + "!!2:*/*", "Unable to open message base."},
      {SetUpDestinationBase, missing, "Invalid message base name."},
      {SetUpDestinationBase, "@" + tmp_.path(), "Invalid message base name."},
      {SetUpDestinationBase, "#" + tmp_.path(), "Invalid message base name."},
      {SetUpBadMailBase, missing, "Invalid message base name."},
      {SetUpBadMailBase, "$" + tmp_.path(), "You can use only MSG base as base for bad mail."},
      {SetUpBadMailBase, "#" + tmp_.path(), "You can use only MSG base as base for bad mail."},
      {SetUpBadMailBase, "@" + tmp_.path(), "You can use only MSG base as base for bad mail."},
      {SetUpTempMailBase, missing, "Unable to open TempMail base."},
      {SetUpTempMailBase, "#" + tmp_.path(), "Unable to open TempMail base."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name + " " + c.report);
    p_.reports.clear();
    EXPECT_EQ(nullptr, c.set_up(p_, c.name));
    // Comparing the whole list also catches an error that is reported twice.
    EXPECT_EQ(std::vector<std::string>({c.report}), p_.reports);
  }
  // Creation was not switched on, so the failed attempts must not have made the directory.
  EXPECT_FALSE(FileExists(missing));
}

TEST_F(BaseSetupTest, MissingDirectoriesAreCreatedWhenAsked) {
  g_cfg.create_missing_base = true;
  for (auto set_up : {SetUpScannedBase, SetUpDestinationBase, SetUpBadMailBase,
                      SetUpTempMailBase}) {
    // A new directory for each function; otherwise the first one would have made "x/y" for the
    // rest.
    TempDir dir;
    const std::string name = dir.File("x/y");
    std::unique_ptr<MSGBASE> base = set_up(p_, name);
    ASSERT_NE(nullptr, base);
    // Binding adds the closing slash to a directory name.
    EXPECT_EQ(name + "/", base->BaseName());
    EXPECT_TRUE(FileExists(name));
  }
  EXPECT_TRUE(p_.reports.empty());
}

TEST_F(BaseSetupTest, DestinationsKnowTheirHighestNumber) {
  // This file makes 7 the highest number, so a correct set-up must lead to 8.
  ASSERT_TRUE(WriteFile(tmp_.File("7.msg"), std::string(190, '\0')));
  for (auto set_up : {SetUpDestinationBase, SetUpBadMailBase}) {
    std::unique_ptr<MSGBASE> base = set_up(p_, tmp_.path());
    ASSERT_NE(nullptr, base);
    cMSG msg;
    ASSERT_TRUE(base->WriteNewMsg(&msg));
    EXPECT_TRUE(FileExists(tmp_.File("8.msg")));
    // Rewind stands on message 7 and Next on 8, so the new message is deleted and the second
    // function starts from 7 again.
    ASSERT_TRUE(base->Rewind());
    ASSERT_TRUE(base->Next());
    ASSERT_TRUE(base->DeleteMsg());
  }
  EXPECT_TRUE(p_.reports.empty());
}

}  // namespace
