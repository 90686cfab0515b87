#include "core/held_flags.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "core/crash_report.h"
#include "core/fault_platform.h"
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
