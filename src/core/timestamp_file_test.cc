/*
 * Runs both timestamp functions on files in a temporary directory, with failures injected through
 * the platform that LogCapture installs. Results are read from g_last_time, the file's status, the
 * captured screen and the check point.
 */
#include "core/timestamp_file.h"

#include <string>

#include <gtest/gtest.h>

#include "core/checkpoint.h"
#include "core/fault_platform.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"

namespace {

class TimestampFileTest : public ::testing::Test {
 protected:
  // The tests write g_cfg and g_last_time, so the state is reset on both sides of each one.
  void SetUp() override { ResetRun(); }
  void TearDown() override { ResetRun(); }
  TempDir dir_;
};

TEST_F(TimestampFileTest, MissingFileGivesZero) {
  // A start value other than 0 shows that the call itself stores the 0.
  g_last_time = 77;
  EXPECT_EQ(1, ReadLastTime(dir_.File("none").c_str()));
  EXPECT_EQ(0, g_last_time);
}

TEST_F(TimestampFileTest, LastTimeIsTheModificationTime) {
  std::string name = dir_.File("stamp");
  ASSERT_EQ(1, WriteFile(name, ""));
  // The two times differ, so reading the access time by mistake would fail the test.
  ASSERT_EQ(1, Os().SetTimes(name, 1000000, 1234567, nullptr));
  EXPECT_EQ(1, ReadLastTime(name.c_str()));
  EXPECT_EQ(1234567, g_last_time);
}

TEST_F(TimestampFileTest, UnreadableStatusFails) {
  std::string name = dir_.File("stamp");
  ASSERT_EQ(1, WriteFile(name, ""));
  LogCapture capture;
  // Clock() is null until FixClock has made the platform, so this call must come before FailOp.
  capture.FixClock(1);
  // Only the status call fails; the existence test before it still succeeds, which leads to the
  // error branch.
  capture.Clock()->FailOp(FaultPlatform::Op::kStat, "stamp", 5);
  EXPECT_EQ(0, ReadLastTime(name.c_str()));
  EXPECT_EQ("Unable to get time from file '" + name + "\"\n", capture.Screen());
}

TEST_F(TimestampFileTest, UpdateSetsBothTimes) {
  std::string name = dir_.File("stamp");
  ASSERT_EQ(1, WriteFile(name, ""));
  g_cfg.has_timestamp_file = true;
  g_cfg.timestamp_file = name;
  LogCapture capture;
  UpdateTimestampFile(1111111, 2222222);
  FileStat st;
  ASSERT_EQ(1, Os().Stat(name, &st, nullptr));
  EXPECT_EQ(1111111, st.atime);
  EXPECT_EQ(2222222, st.mtime);
  EXPECT_EQ("", capture.Screen());
  EXPECT_EQ(99208, g_checkpoint);
}

TEST_F(TimestampFileTest, UpdateFailureIsReported) {
  g_cfg.has_timestamp_file = true;
  // The file is never created; the 13 in the message comes from the injected failure.
  g_cfg.timestamp_file = dir_.File("stamp");
  LogCapture capture;
  capture.FixClock(1);
  capture.Clock()->FailOp(FaultPlatform::Op::kSetTimes, "", 13);
  UpdateTimestampFile(1, 2);
  EXPECT_EQ("Unable to set modification time for file '" + dir_.File("stamp") +
                "'. Errno: 13\n",
            capture.Screen());
}

TEST_F(TimestampFileTest, NoFileConfiguredDoesNothing) {
  LogCapture capture;
  capture.FixClock(1);
  // The armed failure serves as a detector: a count of 0 afterwards shows that SetTimes was not
  // called.
  capture.Clock()->FailOp(FaultPlatform::Op::kSetTimes, "", 13);
  UpdateTimestampFile(1, 2);
  EXPECT_EQ(0, capture.Clock()->InjectedFailures());
  EXPECT_EQ("", capture.Screen());
}

}  // namespace
