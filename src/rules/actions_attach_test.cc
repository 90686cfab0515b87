// DeleteAttach, CopyAttach, MoveAttach and ChangePath on a base held in memory.

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "core/fault_platform.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "rules/action.h"
#include "rules/actions_test_util.h"
#include "rules/attached_files.h"
#include "rules/scan_dir.h"

#include "gtest/gtest.h"

namespace {

// Runs the attachment actions on two small files, "a" and "b", in a temporary inbound directory,
// with a message whose subject names both. Results are checked in four places: the screen text,
// the subject in memory, the records the fake base was asked to rewrite, and the files on disk.
// The fixture's members live through a whole test, so the rows and blocks of one test must undo
// what the one before left behind.
class AttachActionsTest : public ::testing::Test {
 protected:
  // Also called by the table test before each row, so it has to work when the files and the
  // message already exist.
  void SetUp() override {
    ResetRun();
    g_cfg.has_file_inbound = true;
    g_cfg.file_inbound = in_.path() + "/";
    ASSERT_TRUE(WriteFile(in_.File("a"), "123"));
    ASSERT_TRUE(WriteFile(in_.File("b"), "45"));
    msg_ = MakeMsg("Text\r", "a b");
    msg_->flags |= kMsgAtt;
  }
  // The platform and the settings are global, so they are put back for the next test.
  void TearDown() override {
    SetOs(nullptr);
    ResetRun();
  }

  // The action points at owner_, so a setting changed there after Make still takes effect when
  // Execute runs.
  std::unique_ptr<Action> Make(uint8_t kind, const std::string& file = "") {
    auto a = std::make_unique<Action>();
    a->kind = kind;
    a->file = file;
    a->owner = &owner_;
    return a;
  }
  // The length is capped at 72 because a full subject field need not end in a NUL.
  std::string Subject() const { return std::string(msg_->subject, strnlen(msg_->subject, 72)); }

  TempDir in_, out_;
  ScanDir owner_;
  FakeBase base_;
  std::unique_ptr<cMSG> msg_;
};

TEST_F(AttachActionsTest, EachKindLogsWorksAndWritesBackOnlyANewSubject) {
  const std::string in = in_.path() + "/", out = out_.path();
  struct Case {
    uint8_t kind;
    std::string dir;
    std::string screen;
    std::string subject;  // afterwards
    bool rewritten;
    const char* in_a;  // afterwards; null: missing
    const char* out_a;
  };
  // In the Move row the new subject holds the output path twice plus five characters ("/a " and
  // "/b"). Subject() returns at most 72, so the row holds only while the temporary path has 33
  // characters or fewer.
  const Case kCases[] = {
      {kActDeleteAttach, "",
       "Delete files attached to fake/7.msg\n   Delete: '" + in + "a'\n   Delete: '" + in + "b'\n",
       "a b", false, nullptr, nullptr},
      {kActCopyAttach, out,
       "Copy attached files in fake/7.msg to " + out + "\n   Copy: '" + in + "a' ==> " + out +
           "/\n   Copy: '" + in + "b' ==> " + out + "/\n",
       "a b", false, "123", "123"},
      {kActMoveAttach, out,
       "Move attached files in fake/7.msg to " + out + "\n   Move: '" + in + "a' ==> " + out +
           "/\n   Move: '" + in + "b' ==> " + out + "/\n",
       out + "/a " + out + "/b", true, nullptr, "123"},
      {kActChangePath, "/new", "Change path to attached files in fake/7.msg to /new\n",
       "/new/a /new/b", true, "123", nullptr},
      {kActChangePath, "", "Strip path to attached files in fake/7.msg\n", "a b", true, "123",
       nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.screen);
    // Delete and Move take the inbound files away, so each row needs them created anew. SetUp does
    // not touch out_ or base_, hence the clearing below: the file left by the Copy row would
    // otherwise show up in the ChangePath rows, which expect none.
    SetUp();
    RemoveTree(out_.File("a"));
    RemoveTree(out_.File("b"));
    base_.rewritten.clear();
    LogCapture log;
    EXPECT_EQ(1, Make(c.kind, c.dir)->Execute(&base_, msg_.get()));
    EXPECT_EQ(c.screen, log.Screen());
    EXPECT_EQ(c.subject, Subject());
    // An ASSERT, because the next check reads element 0.
    ASSERT_EQ(c.rewritten ? 1u : 0u, base_.rewritten.size());
    if (c.rewritten) {
      EXPECT_EQ(c.subject, base_.rewritten[0].subject);
    }
    EXPECT_EQ(c.in_a ? c.in_a : "<missing>", ReadFileOrMissing(in_.File("a")));
    EXPECT_EQ(c.out_a ? c.out_a : "<missing>", ReadFileOrMissing(out_.File("a")));
  }
}

TEST_F(AttachActionsTest, AMessageWithoutAttIsPassedOver) {
  // The subject still names two existing files, so only the missing flag can hold the actions
  // back.
  msg_->flags &= ~static_cast<uint32_t>(kMsgAtt);
  for (uint8_t kind : {kActDeleteAttach, kActCopyAttach, kActMoveAttach, kActChangePath}) {
    LogCapture log;
    EXPECT_EQ(1, Make(kind, out_.path())->Execute(&base_, msg_.get()));
    EXPECT_EQ("", log.Screen());
  }
  EXPECT_TRUE(FileExists(in_.File("a")));
  EXPECT_TRUE(base_.rewritten.empty());
}

TEST_F(AttachActionsTest, TheScanDirsFileInboundWinsWhileTheActionRuns) {
  TempDir own;
  // Both directories now hold an "a", and the one that disappears shows which directory was used.
  ASSERT_TRUE(WriteFile(own.File("a"), "own"));
  owner_.own.has_file_inbound = true;
  owner_.own.file_inbound = own.path() + "/";
  // Only "a" exists in the ScanDir's own directory, so "b" is dropped from the subject.
  SetField(msg_->subject, sizeof msg_->subject, "a");
  LogCapture log;
  EXPECT_EQ(1, Make(kActDeleteAttach)->Execute(&base_, msg_.get()));
  EXPECT_FALSE(FileExists(own.File("a")));
  EXPECT_TRUE(FileExists(in_.File("a")));
  EXPECT_EQ(g_cfg.file_inbound, CurrentFileInbound());  // restored
}

TEST_F(AttachActionsTest, FailuresFailTheAction) {
  {
    SCOPED_TRACE("a subject of blanks");
    // The Att flag is still set, so the action gets past its first check and has to fail for want
    // of a file name.
    SetField(msg_->subject, sizeof msg_->subject, "   ");
    for (uint8_t kind : {kActDeleteAttach, kActCopyAttach, kActMoveAttach, kActChangePath}) {
      LogCapture log;
      EXPECT_EQ(0, Make(kind, out_.path())->Execute(&base_, msg_.get()));
    }
    EXPECT_TRUE(base_.rewritten.empty());
  }
  {
    SCOPED_TRACE("the new subject cannot be written back");
    SetField(msg_->subject, sizeof msg_->subject, "a b");
    base_.fail_rewrite = true;
    LogCapture log;
    EXPECT_EQ(0, Make(kActChangePath, "/x")->Execute(&base_, msg_.get()));
    EXPECT_EQ(
        "Change path to attached files in fake/7.msg to /x\n"
        "Error writing message with new subject fake/7.msg\n",
        log.Screen());
    base_.fail_rewrite = false;
  }
  {
    SCOPED_TRACE("a file that cannot be copied");
    // Set again because the block before changed the paths in the record before its write failed.
    SetField(msg_->subject, sizeof msg_->subject, "a b");
    FaultPlatform fault(Os());
    // The fault hits the second file, so the log has to show one finished copy followed by the
    // failure.
    fault.FailOp(FaultPlatform::Op::kOpenRead, "/b", EIO);
    ScopedPlatform swap_os(&fault);
    LogCapture log;
    EXPECT_EQ(0, Make(kActCopyAttach, out_.path())->Execute(&base_, msg_.get()));
    // The fault is lifted before the checks, so that they cannot run into it themselves.
    swap_os.Restore();
    const std::string in = in_.path() + "/", out = out_.path();
    EXPECT_EQ("Copy attached files in fake/7.msg to " + out + "\n   Copy: '" + in + "a' ==> " +
                  out + "/\n   Unable to copy file '" + in + "b' to " + out + "/\n",
              log.Screen());
    EXPECT_FALSE(FileExists(out_.File("b")));
  }
  {
    SCOPED_TRACE("a move that fails half-way keeps the subject");
    // The copy block left an "a" here; without removing it, the check at the end could pass
    // although nothing was moved.
    RemoveTree(out_.File("a"));
    SetField(msg_->subject, sizeof msg_->subject, "a b");
    FaultPlatform fault(Os());
    fault.FailOp(FaultPlatform::Op::kRename, "/b", EACCES);
    ScopedPlatform swap_os2(&fault);
    LogCapture log;
    base_.rewritten.clear();
    EXPECT_EQ(0, Make(kActMoveAttach, out_.path())->Execute(&base_, msg_.get()));
    swap_os2.Restore();
    // A half-done move changes neither the record in memory nor the base.
    EXPECT_EQ("a b", Subject());
    EXPECT_TRUE(base_.rewritten.empty());
    EXPECT_EQ("123", ReadFileOrMissing(out_.File("a")));  // moved before the failure
    EXPECT_EQ("45", ReadFileOrMissing(in_.File("b")));
  }
}

}  // namespace
