/*
 * Checks each bad-message mode on a real directory base whose current message is too short to have
 * a header. The fixture makes the two messages and steps to the second; a test then picks the
 * mode, calls HandleBadMessage and compares the exact log text with the files left on disk. The
 * move tests first install a second base as g_bases.bad_mail. Failures come from a FaultPlatform
 * swapped in just for the call, and the exit mode runs in a child process.
 */
#include "base/global_bases.h"
#include "rules/bad_messages.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "base/msg_dir_base.h"
#include "core/fault_platform.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "core/write_barrier.h"
#include "msg/cmsg.h"

namespace {

// A base without a raw form (as Squish and JAM areas are).
class NoRawBase final : public MSGBASE {
 public:
  int Rewind() override { return 1; }
  int Set(const std::string&, int) override { return 1; }
  int Next() override { return 0; }
  int ReadMsg(cMSG*, int*) override { return 0; }
  int WriteOneMsg(cMSG*) override { return 0; }
  // Counts the calls, so that a test can show that a skipped message was not deleted.
  int DeleteMsg() override {
    ++deletes;
    return 1;
  }
  int WriteNewMsg(cMSG*) override { return 0; }
  void Reset() override {}
  std::unique_ptr<RawMsg> ReadRaw() override { return nullptr; }
  int WriteRaw(const RawMsg&) override { return 0; }
  int DeleteNewMsg() override { return 0; }
  std::string MsgName() override { return "$/mail/net#5(5)"; }
  std::string BaseName() override { return "$/mail/net"; }
  int Renumber() override { return 1; }
  int CanWrite() override { return 1; }
  int CanScan() override { return 1; }
  int Open() override { return 1; }
  int Close() override { return 1; }
  int deletes = 0;
};

class BadMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRun();
    bad_bytes_ = std::string(100, '\x7f');  // too short for a header
    ASSERT_TRUE(WriteFile(scan_.File("1.msg"), std::string(200, 'a')));
    ASSERT_TRUE(WriteFile(scan_.File("2.msg"), bad_bytes_));
    ASSERT_TRUE(base_.Set(scan_.path(), kBaseScan));
    // Rewind and one Next make 2.msg the current message, the one that HandleBadMessage acts on.
    ASSERT_TRUE(base_.Rewind());
    ASSERT_TRUE(base_.Next());
    name_ = scan_.File("2.msg");
  }
  void TearDown() override {
    SetOs(nullptr);
    ResetRun();
  }
  // Installs an empty, writable bad-mail base, which g_bases then owns. In the empty directory the
  // first stored copy is 1.msg.
  void UseBadMail() {
    auto bad = std::make_unique<MSGASMSG>();
    ASSERT_TRUE(bad->Set(bad_.path(), kBaseWrite));
    bad->Rewind();
    g_bases.bad_mail.reset(bad.release());
  }

  TempDir scan_;
  TempDir bad_;
  LogCapture log_;
  MSGASMSG base_;
  std::string bad_bytes_;
  std::string name_;
};

TEST_F(BadMessagesTest, Skip) {
  g_cfg.bad_messages = kBadSkip;
  EXPECT_EQ(1, HandleBadMessage(&base_));
  EXPECT_EQ("Skip bad message " + name_ + "\n", log_.Screen());
  EXPECT_EQ(bad_bytes_, ReadFileOrMissing(name_));
}

TEST_F(BadMessagesTest, Delete) {
  g_cfg.bad_messages = kBadDelete;
  EXPECT_EQ(1, HandleBadMessage(&base_));
  EXPECT_EQ("Delete bad message " + name_ + "\n", log_.Screen());
  EXPECT_FALSE(FileExists(name_));
  EXPECT_TRUE(FileExists(scan_.File("1.msg")));
  // 2.msg was the last message, so after its deletion the scan finds no further one.
  EXPECT_EQ(0, base_.Next());
}

TEST_F(BadMessagesTest, DeleteThatFailsSaysWhy) {
  g_cfg.bad_messages = kBadDelete;
  FaultPlatform fault(PosixOs());
  // The remove fails with EROFS, whose system text must follow the name in the error line.
  fault.FailOp(FaultPlatform::Op::kRemove, "2.msg", EROFS);
  ScopedPlatform swap_os(&fault);
  EXPECT_EQ(1, HandleBadMessage(&base_));
  // The real platform is put back before the disk is checked, so the injected fault cannot affect
  // the checks.
  swap_os.Restore();
  EXPECT_EQ("Delete bad message " + name_ + "\nError deleting message " + name_ +
                ": Read-only file system\n",
            log_.Screen());
  EXPECT_TRUE(FileExists(name_));
}

TEST_F(BadMessagesTest, MoveStoresTheRawImageThenDeletes) {
  g_cfg.bad_messages = kBadMove;
  UseBadMail();
  ASSERT_TRUE(WriteFile(bad_.File("4.MSG"), "older"));
  // Rewound again because 4.MSG was written after UseBadMail() had rewound the base. The copy then
  // gets the number 4 + 1 = 5, which shows that an upper-case extension counts too.
  g_bases.bad_mail->Rewind();
  EXPECT_EQ(1, HandleBadMessage(&base_));
  EXPECT_EQ("Move bad message " + name_ + " to " + bad_.path() + "/\n", log_.Screen());
  EXPECT_EQ(bad_bytes_, ReadFileOrMissing(bad_.File("5.msg")));
  // The original goes once its copy is durable.
  EXPECT_EQ(1, WriteBarrier());
  EXPECT_FALSE(FileExists(name_));
  EXPECT_TRUE(FileExists(scan_.File("1.msg")));
}

TEST_F(BadMessagesTest, MoveKeepsTheMessageWhenStoringFails) {
  g_cfg.bad_messages = kBadMove;
  UseBadMail();
  FaultPlatform fault(PosixOs());
  // The raw image has 100 bytes, so a limit of 10 makes the store fail partway, as on a full disk.
  fault.SetWriteLimit(10);
  ScopedPlatform swap_os(&fault);
  EXPECT_EQ(1, HandleBadMessage(&base_));
  swap_os.Restore();
  EXPECT_EQ("Move bad message " + name_ + " to " + bad_.path() + "/\n" +
                "Error writing message " + name_ + " to " + bad_.path() +
                "/: No space left on device\n",
            log_.Screen());
  EXPECT_EQ(bad_bytes_, ReadFileOrMissing(name_));
  // The partly written copy must not stay behind either.
  EXPECT_FALSE(FileExists(bad_.File("1.msg")));
}

// As for a Move: a bad message whose original cannot be deleted is not left twice.
TEST_F(BadMessagesTest, MoveTakesTheCopyBackWhenTheOriginalStays) {
  g_cfg.bad_messages = kBadMove;
  UseBadMail();
  FaultPlatform fault(PosixOs());
  // Just the original cannot be removed. The copy is 1.msg in the other directory, so taking it
  // back still succeeds.
  fault.FailOp(FaultPlatform::Op::kRemove, scan_.File("2.msg"), EACCES);
  ScopedPlatform swap_os(&fault);
  EXPECT_EQ(1, HandleBadMessage(&base_));
  swap_os.Restore();
  EXPECT_EQ("Move bad message " + name_ + " to " + bad_.path() + "/\n" +
                "Error deleting message " + name_ + ": Permission denied\n",
            log_.Screen());
  EXPECT_EQ(bad_bytes_, ReadFileOrMissing(name_));
  EXPECT_FALSE(FileExists(bad_.File("1.msg")));
}

TEST_F(BadMessagesTest, MoveSkipsWhatHasNoRawForm) {
  g_cfg.bad_messages = kBadMove;
  UseBadMail();
  // Its ReadRaw returns null, so the move falls through to the skip line although a bad-mail base
  // is set.
  NoRawBase squish;
  EXPECT_EQ(1, HandleBadMessage(&squish));
  EXPECT_EQ("Skip bad message $/mail/net#5(5)\n", log_.Screen());
  EXPECT_EQ(0, squish.deletes);

  // An unreadable file has no raw image either.
  log_.ClearScreen();
  FaultPlatform fault(PosixOs());
  fault.FailOp(FaultPlatform::Op::kOpenRead, "2.msg", EIO);
  ScopedPlatform swap_os(&fault);
  EXPECT_EQ(1, HandleBadMessage(&base_));
  swap_os.Restore();
  EXPECT_EQ("Skip bad message " + name_ + "\n", log_.Screen());
  EXPECT_TRUE(FileExists(name_));
}

// The exit callback takes no arguments, so it reaches the captured log through this global.
std::string* g_exit_screen = nullptr;
void ShowScreenAtExit() {
  // Written to stderr because that is the stream EXPECT_EXIT compares with its pattern.
  std::fprintf(stderr, "[shutdown] %s", g_exit_screen ? g_exit_screen->c_str() : "");
}

TEST_F(BadMessagesTest, ExitEndsTheProcessThroughTheExitPath) {
  g_cfg.bad_messages = kBadExit;
  // The statement runs in a child process. Its exit status -1 is seen as 255, since the system
  // keeps the low 8 bits. The "[shutdown]" prefix in the pattern proves that the registered
  // callback ran.
  EXPECT_EXIT(
      {
        g_exit_screen = const_cast<std::string*>(&log_.Screen());
        Os().AtExit(ShowScreenAtExit);
        HandleBadMessage(&base_);
      },
      ::testing::ExitedWithCode(255),
      "\\[shutdown\\] Message .*2\\.msg is bad\\. Exit\\.\n");
  // The child works on the same directory, so a deletion made there would show here.
  EXPECT_TRUE(FileExists(name_));
}

}  // namespace
