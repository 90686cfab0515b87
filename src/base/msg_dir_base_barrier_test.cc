// Group commit in the *.MSG base: removals wait for the barrier that makes the copies durable
// (in place, or aside where the directory might refuse them), a failed barrier gives every
// source back, and files a killed run left aside come back at the next listing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "base/msg_dir_base.h"
#include "base/msg_file_builder.h"
#include "core/fault_platform.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "core/write_barrier.h"
#include "msg/cmsg.h"

namespace {

// A stored message from Ann to Bob whose text is `text`, every other field zero.
std::string Stored(const std::string& text) {
  MsgSpec m;
  m.from = "Ann";
  m.to = "Bob";
  m.subject = "";
  m.date = "05 Mar 20  14:07:09";
  m.attr = 0;
  m.from_zone = m.from_net = m.from_node = 0;
  m.to_zone = m.to_net = m.to_node = 0;
  m.body = text;
  return MsgBytes(m);
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<DirEntry> entries;
  PosixOs().ListDir(dir, &entries, nullptr);
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name[0] == '.' ? "(hidden)" : e.name);
  std::sort(names.begin(), names.end());
  return names;
}

class MsgDirBarrierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRun();
    for (int n = 1; n <= 3; ++n) {
      ASSERT_TRUE(WriteFile(src_dir_.File(std::to_string(n) + ".msg"),
                            Stored("text " + std::to_string(n) + "\r")));
    }
    ASSERT_TRUE(src_.Set(src_dir_.path(), kBaseScan));
    ASSERT_TRUE(dst_.Set(dst_dir_.path(), kBaseWrite));
  }
  void TearDown() override {
    WriteBarrier();
    SetOs(nullptr);
    ResetRun();
  }
  // Moves every message of the source to the destination, as the Move action does.
  void MoveAll() {
    cMSG msg;
    for (int more = src_.Rewind(); more; more = src_.Next()) {
      ASSERT_TRUE(src_.ReadMsg(&msg, nullptr));
      ASSERT_TRUE(dst_.WriteNewMsg(&msg));
      ASSERT_TRUE(src_.DeleteMsg());
    }
  }

  TempDir src_dir_, dst_dir_;
  LogCapture log_;
  MSGASMSG src_, dst_;
};

TEST_F(MsgDirBarrierTest, RemovalsWaitForTheBarrier) {
  cMSG msg;
  ASSERT_TRUE(src_.Rewind());
  ASSERT_TRUE(src_.ReadMsg(&msg, nullptr));
  ASSERT_TRUE(dst_.WriteNewMsg(&msg));
  ASSERT_TRUE(src_.DeleteMsg());
  EXPECT_TRUE(WritesPending());
  // The file waits under its name; this run sees it gone at once.
  EXPECT_EQ(std::vector<std::string>({"1.msg", "2.msg", "3.msg"}), Names(src_dir_.path()));
  int err = 0;
  EXPECT_EQ(0, src_.ReadMsg(&msg, &err));
  EXPECT_EQ(ENOENT, err);
  EXPECT_EQ(0, src_.WriteOneMsg(&msg));
  EXPECT_EQ("No such file or directory", src_.FailureReason());
  EXPECT_EQ(nullptr, src_.ReadRaw());
  EXPECT_EQ("Unable to open message '" + src_dir_.path() +
                "/1.msg', Errno: 2: No such file or directory\n",
            log_.Screen());
  while (src_.Next()) {
    ASSERT_TRUE(src_.ReadMsg(&msg, nullptr));
    ASSERT_TRUE(dst_.WriteNewMsg(&msg));
    ASSERT_TRUE(src_.DeleteMsg());
  }
  EXPECT_EQ(std::vector<std::string>({"1.msg", "2.msg", "3.msg"}), Names(src_dir_.path()));
  EXPECT_EQ(std::vector<std::string>({"1.msg", "2.msg", "3.msg"}), Names(dst_dir_.path()));
  EXPECT_EQ(1, WriteBarrier());
  EXPECT_FALSE(WritesPending());
  EXPECT_EQ(std::vector<std::string>(), Names(src_dir_.path()));
  EXPECT_NE(std::string::npos, ReadFileOrMissing(dst_dir_.File("2.msg")).find("text 2\r"));
}

// Where the directory might refuse a removal, the file steps aside at once instead.
TEST_F(MsgDirBarrierTest, RemovalsTheDirectoryMightRefuseStepAside) {
  FaultPlatform fault(PosixOs());
  ScopedPlatform swap_os(&fault);
  cMSG msg;
  ASSERT_TRUE(src_.Rewind());
  ASSERT_TRUE(src_.ReadMsg(&msg, nullptr));
  ASSERT_TRUE(dst_.WriteNewMsg(&msg));
  // Not allowed, and then the aside step fails the same way.
  fault.FailOp(FaultPlatform::Op::kRemove, "/1.msg", EPERM);
  EXPECT_EQ(0, src_.DeleteMsg());
  EXPECT_EQ("Operation not permitted", src_.FailureReason());
  ASSERT_TRUE(src_.Next());
  ASSERT_TRUE(src_.DeleteMsg());
  EXPECT_EQ(std::vector<std::string>({"1.msg", "2.msg", "3.msg"}), Names(src_dir_.path()));
  EXPECT_EQ(1, WriteBarrier());
  swap_os.Restore();
  EXPECT_EQ(std::vector<std::string>({"1.msg", "3.msg"}), Names(src_dir_.path()));
}

// A removal allowed when it was made but refused at the barrier: the message stays, and the
// line says so (its copy is durable: a duplicate, never a loss).
TEST_F(MsgDirBarrierTest, RemovalRefusedAtTheBarrierIsToldAndKeepsTheMessage) {
  FaultPlatform fault(PosixOs());
  ScopedPlatform swap_os(&fault);
  MoveAll();
  fault.FailOp(FaultPlatform::Op::kRemove, "/2.msg", EBUSY);
  EXPECT_EQ(0, WriteBarrier());
  EXPECT_TRUE(LastBarrierSynced());
  swap_os.Restore();
  EXPECT_EQ(std::vector<std::string>({"2.msg"}), Names(src_dir_.path()));
  EXPECT_EQ("Error deleting message " + src_dir_.path() + "/2.msg: Device or resource busy\n",
            log_.Screen());
  std::vector<std::string> seen;
  for (int more = src_.Rewind(); more; more = src_.Next()) seen.push_back(src_.MsgName());
  EXPECT_EQ(std::vector<std::string>({src_dir_.path() + "/2.msg"}), seen);
}

TEST_F(MsgDirBarrierTest, FailedBarrierLeavesTheSources) {
  FaultPlatform fault(PosixOs());
  fault.FailOp(FaultPlatform::Op::kSync, dst_dir_.path(), EIO);
  ScopedPlatform swap_os(&fault);
  MoveAll();
  EXPECT_EQ(0, WriteBarrier());
  swap_os.Restore();
  EXPECT_EQ(std::vector<std::string>({"1.msg", "2.msg", "3.msg"}), Names(src_dir_.path()));
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(Stored("text " + std::to_string(n) + "\r"),
              ReadFileOrMissing(src_dir_.File(std::to_string(n) + ".msg")));
  }
  EXPECT_EQ("Unable to make the messages written to " + dst_dir_.path() +
                "/ durable: Input/output error\n",
            log_.Screen());
  // The source lists them again as it did before.
  std::vector<std::string> seen;
  for (int more = src_.Rewind(); more; more = src_.Next()) seen.push_back(src_.MsgName());
  EXPECT_EQ(3u, seen.size());
}

TEST_F(MsgDirBarrierTest, FailedRemovalAsideKeepsTheMessage) {
  FaultPlatform fault(PosixOs());
  fault.FailOp(FaultPlatform::Op::kRemove, "/2.msg", EBUSY);
  ScopedPlatform swap_os(&fault);
  cMSG msg;
  ASSERT_TRUE(src_.Rewind());
  ASSERT_TRUE(src_.Next());
  ASSERT_TRUE(src_.ReadMsg(&msg, nullptr));
  ASSERT_TRUE(dst_.WriteNewMsg(&msg));
  EXPECT_EQ(0, src_.DeleteMsg());
  EXPECT_EQ("Device or resource busy", src_.FailureReason());
  EXPECT_EQ(1, WriteBarrier());
  swap_os.Restore();
  EXPECT_EQ(std::vector<std::string>({"1.msg", "2.msg", "3.msg"}), Names(src_dir_.path()));
}

// Every few hundred messages the barrier runs by itself; the removal after it needs no wait.
TEST_F(MsgDirBarrierTest, BarrierRunsAfterEnoughMessages) {
  FaultPlatform clock(PosixOs());
  clock.FreezeMonotonic(1000);  // the time limit never falls due on a slow or busy machine
  ScopedPlatform swap_os(&clock);
  cMSG msg;
  ASSERT_TRUE(src_.Rewind());
  ASSERT_TRUE(src_.ReadMsg(&msg, nullptr));
  for (int i = 1; i < kBarrierMessages; ++i) ASSERT_TRUE(dst_.WriteNewMsg(&msg));
  EXPECT_TRUE(WritesPending());
  ASSERT_TRUE(dst_.WriteNewMsg(&msg));
  EXPECT_FALSE(WritesPending());
  ASSERT_TRUE(src_.DeleteMsg());
  EXPECT_EQ(std::vector<std::string>({"2.msg", "3.msg"}), Names(src_dir_.path()));
}

// Another object bound to the same directory lists it only after the barrier: what this run
// set aside is not taken for a killed run's leftover.
TEST_F(MsgDirBarrierTest, SecondObjectOnTheDirectoryLeavesTheRunsKeptFilesAlone) {
  cMSG msg;
  ASSERT_TRUE(src_.Rewind());
  ASSERT_TRUE(src_.ReadMsg(&msg, nullptr));
  ASSERT_TRUE(dst_.WriteNewMsg(&msg));
  ASSERT_TRUE(src_.DeleteMsg());  // 1.msg waits aside
  MSGASMSG same;
  ASSERT_TRUE(same.Set(src_dir_.path(), kBaseWrite));
  ASSERT_TRUE(same.WriteNewMsg(&msg));
  EXPECT_EQ(1, WriteBarrier());
  // Number 1 was free again once its message had gone.
  EXPECT_EQ(std::vector<std::string>({"1.msg", "2.msg", "3.msg"}), Names(src_dir_.path()));
  EXPECT_EQ("", log_.Screen());
}

// A run killed before its barrier left files aside: the next listing gives them back, under
// their own name when it is free, else under a new number (in the order of their names).
TEST_F(MsgDirBarrierTest, FilesLeftAsideComeBack) {
  ASSERT_TRUE(WriteFile(src_dir_.File(".sulvex-kept-4-7.msg"), Stored("seven\r")));
  ASSERT_TRUE(WriteFile(src_dir_.File(".sulvex-kept-5-2.msg"), Stored("second two\r")));
  ASSERT_TRUE(src_.Set(src_dir_.path(), kBaseScan));
  std::vector<std::string> bodies;
  cMSG msg;
  for (int more = src_.Rewind(); more; more = src_.Next()) {
    ASSERT_TRUE(src_.ReadMsg(&msg, nullptr));
    bodies.push_back(msg.body);
  }
  EXPECT_EQ(std::vector<std::string>(
                {"text 1\r", "text 2\r", "text 3\r", "seven\r", "second two\r"}),
            bodies);
  EXPECT_EQ(std::vector<std::string>({"1.msg", "2.msg", "3.msg", "7.msg", "8.msg"}),
            Names(src_dir_.path()));
  const std::string why = " given back: the run that removed it ended before its copy was "
                          "durable.\n";
  EXPECT_NE(std::string::npos, log_.Screen().find("Message " + src_dir_.path() + "/7.msg" + why));
  EXPECT_NE(std::string::npos, log_.Screen().find("Message " + src_dir_.path() + "/2.msg" + why));
}

// Open lists the directory once for its sweep and the Rewind after it; a write in between,
// or a listing Open could not take, makes the Rewind list again.
TEST_F(MsgDirBarrierTest, OneListingServesOpenAndRewind) {
  struct Case {
    const char* what;
    bool fail_at_open;  // the listing fails while Open takes it
    bool write_between;
    bool rewind_lists;
  };
  const Case kCases[] = {
      {"open then rewind", false, false, false},
      {"a write between", false, true, true},
      {"no listing at open", true, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteFile(src_dir_.File(".sulvex-tmp-9-9"), "left"));  // by a killed run
    const int64_t old = PosixOs().Now() - 3700;
    ASSERT_TRUE(PosixOs().SetTimes(src_dir_.File(".sulvex-tmp-9-9"), old, old, nullptr));
    MSGASMSG base;
    ASSERT_TRUE(base.Set(src_dir_.path(), kBaseScan));
    FaultPlatform fault(PosixOs());
    if (c.fail_at_open) fault.FailOp(FaultPlatform::Op::kListDir, src_dir_.path(), EIO);
    SetOs(&fault);
    ASSERT_EQ(1, base.Open());
    fault.ClearFaults();
    if (c.write_between) {
      cMSG msg;
      ASSERT_TRUE(base.WriteNewMsg(&msg));
    }
    // A listing now would fail: the Rewind that lists tells it.
    fault.FailOp(FaultPlatform::Op::kListDir, src_dir_.path(), EIO);
    log_.ClearScreen();
    EXPECT_EQ(c.rewind_lists ? 0 : 1, base.Rewind());
    EXPECT_EQ(c.rewind_lists ? "Error in opendir. ERRNO == 5: Input/output error\n" : "",
              log_.Screen());
    SetOs(nullptr);
    if (!c.rewind_lists) {
      std::vector<std::string> seen;
      for (int more = 1; more; more = base.Next()) seen.push_back(base.MsgName());
      EXPECT_EQ(std::vector<std::string>({src_dir_.path() + "/1.msg", src_dir_.path() + "/2.msg",
                                          src_dir_.path() + "/3.msg"}),
                seen);
      // The second Rewind lists again.
      EXPECT_EQ(1, base.Rewind());
    }
    EXPECT_EQ(c.fail_at_open ? "(hidden)" : "1.msg", Names(src_dir_.path())[0]);
    base.Reset();
    PosixOs().Remove(src_dir_.File(".sulvex-tmp-9-9"), nullptr);
  }
}

}  // namespace
