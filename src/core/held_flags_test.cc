#include "core/held_flags.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/crash_report.h"
#include "core/fault_platform.h"
#include "core/forwarding_platform.h"
#include "core/platform.h"
#include "core/test_util.h"

namespace {

TEST(HeldFlagsTest, OnlyTheFlagsThisRunMadeAreRemoved) {
  TempDir d;
  const std::string ours = d.File("139c0002.bsy"), foreign = d.File("139c0003.bsy");
  ASSERT_TRUE(WriteFile(ours, ""));
  ASSERT_TRUE(WriteFile(foreign, ""));
  HoldFlag(ours);
  EXPECT_EQ(1u, HeldFlagCount());
  RemoveHeldFlags();
  EXPECT_EQ(0u, HeldFlagCount());
  EXPECT_FALSE(FileExists(ours));
  EXPECT_TRUE(FileExists(foreign));
  // Released normally, a flag is forgotten (also when its file went meanwhile).
  ASSERT_TRUE(WriteFile(ours, ""));
  HoldFlag(ours);
  EXPECT_EQ(1, ReleaseFlag(ours));
  EXPECT_EQ(1, ReleaseFlag(ours));
  EXPECT_EQ(0u, HeldFlagCount());
}

// Among many held flags a release forgets just its own, wherever it stands; the rest are still
// removed at the end.
TEST(HeldFlagsTest, AReleaseAmongManyForgetsOnlyItsFlag) {
  TempDir d;
  std::vector<std::string> flags;
  for (int i = 0; i < 6; ++i) {
    flags.push_back(d.File("139c000" + std::to_string(i) + ".bsy"));
    ASSERT_TRUE(WriteFile(flags.back(), ""));
    HoldFlag(flags.back());
  }
  for (int i : {3, 0, 5}) EXPECT_EQ(1, ReleaseFlag(flags[static_cast<size_t>(i)]));
  EXPECT_EQ(3u, HeldFlagCount());
  EXPECT_EQ(1, ReleaseFlag(d.File("139c0009.bsy")));  // never held: nothing forgotten
  EXPECT_EQ(3u, HeldFlagCount());
  ASSERT_TRUE(WriteFile(flags[3], ""));  // made again by someone else: not ours any more
  RemoveHeldFlags();
  EXPECT_EQ(0u, HeldFlagCount());
  for (int i = 0; i < 6; ++i) EXPECT_EQ(i == 3, FileExists(flags[static_cast<size_t>(i)])) << i;
}

// A stop request that comes while a flag is being made waits until the flag is recorded, so
// the stop handler always finds it: the creation and the record happen with requests held.
TEST(HeldFlagsTest, FlagsAreMadeAndRecordedWithStopRequestsHeld) {
  class Recording : public ForwardingPlatform {
   public:
    using ForwardingPlatform::ForwardingPlatform;
    void HoldStopRequests(bool hold) override {
      held_ = hold;
      ForwardingPlatform::HoldStopRequests(hold);
    }
    int CreateExclusive(const std::string& path, std::unique_ptr<File>* file,
                        int* err_no) override {
      created_while_held += held_;
      return ForwardingPlatform::CreateExclusive(path, file, err_no);
    }
    int Remove(const std::string& path, int* err_no) override {
      removed_while_held += held_;
      return ForwardingPlatform::Remove(path, err_no);
    }
    int created_while_held = 0;
    int removed_while_held = 0;
    bool held_ = false;
  };
  TempDir d;
  Recording os(PosixOs());
  ScopedPlatform swap(&os);
  const std::string flag = d.File("139c0002.bsy");
  int e = 0;
  ASSERT_EQ(1, CreateHeldFlag(flag, &e));
  EXPECT_EQ(0, CreateHeldFlag(flag, &e));
  EXPECT_EQ(EEXIST, e);
  EXPECT_EQ(1u, HeldFlagCount());
  EXPECT_EQ(1, ReleaseFlag(flag));
  EXPECT_EQ(2, os.created_while_held);
  EXPECT_EQ(1, os.removed_while_held);
  EXPECT_FALSE(os.held_);
  EXPECT_FALSE(FileExists(flag));
}

// A crash in the middle of writing a destination leaves no busy flag of ours behind.
TEST(HeldFlagsDeathTest, TheCrashHandlerRemovesTheFlagsThisRunHolds) {
  TempDir d;
  const std::string ours = d.File("139c0002.bsy"), foreign = d.File("139c0003.bsy");
  ASSERT_TRUE(WriteFile(foreign, ""));
  EXPECT_EXIT(
      {
        FaultPlatform quiet(PosixOs());  // no crash report file in the test's directory
        quiet.FailOp(FaultPlatform::Op::kOpenWrite, kCrashReportFile, EACCES);
        SetOs(&quiet);
        Os().CreateExclusive(ours, nullptr, nullptr);
        HoldFlag(ours);
        CrashReport(11);
      },
      ::testing::ExitedWithCode(255), "");
  EXPECT_FALSE(FileExists(ours));
  EXPECT_TRUE(FileExists(foreign));
}

}  // namespace
