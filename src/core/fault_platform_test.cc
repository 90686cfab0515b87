/*
 * Runs FaultPlatform over the real POSIX platform in a temporary directory and checks both sides
 * of each fault: the error the caller sees and what is really on disk afterwards. Faults are set
 * on os_, while test files are prepared and read back with helpers that take no platform. The
 * failure count shows that the errors were injected rather than real.
 */
#include "core/fault_platform.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/test_util.h"

namespace {

class FaultPlatformTest : public ::testing::Test {
 protected:
  TempDir dir_;
  FaultPlatform os_{PosixOs()};
};

TEST_F(FaultPlatformTest, DiskFillsUpAfterTheBudget) {
  os_.SetWriteLimit(5);
  std::unique_ptr<File> f;
  ASSERT_TRUE(os_.Open(dir_.File("a"), OpenMode::kWrite, &f, nullptr));
  int err = 0;
  // Takes 3 of the 5 bytes and leaves 2.
  EXPECT_TRUE(f->WriteString("abc", &err));
  EXPECT_FALSE(f->WriteString("defg", &err));  // only "de" fits
  EXPECT_EQ(ENOSPC, err);
  // The budget is now 0, so even one byte fails and nothing more is written.
  EXPECT_FALSE(f->WriteString("x", &err));
  ASSERT_TRUE(f->Close(nullptr));
  EXPECT_EQ("abcde", ReadFileOrMissing(dir_.File("a")));
  // The cut write and the refused one; the write of "abc" is not counted.
  EXPECT_EQ(2, os_.InjectedFailures());
}

TEST_F(FaultPlatformTest, GrowthLimitSparesRewrittenBytes) {
  ASSERT_TRUE(WriteFile(dir_.File("a"), "0123456789"));
  os_.SetGrowthLimit(1);
  std::unique_ptr<File> f;
  ASSERT_TRUE(os_.Open(dir_.File("a"), OpenMode::kReadWrite, &f, nullptr));
  int err = 0;
  ASSERT_TRUE(f->Seek(2, Whence::kSet, &err));
  // Covers offsets 2 to 7 of a 10-byte file, so the budget of 1 is still whole afterwards.
  EXPECT_TRUE(f->WriteString("abcdef", &err));  // inside the file: free
  ASSERT_TRUE(f->Seek(8, Whence::kSet, &err));
  EXPECT_FALSE(f->WriteString("WXYZ", &err));  // two bytes inside, one grows, one fails
  EXPECT_EQ(ENOSPC, err);
  ASSERT_TRUE(f->Close(nullptr));
  // W and X replace the last two old bytes, Y uses the budget, and Z is lost.
  EXPECT_EQ("01abcdefWXY", ReadFileOrMissing(dir_.File("a")));
}

TEST_F(FaultPlatformTest, ChosenOperationsFailOnMatchingPaths) {
  ASSERT_TRUE(WriteFile(dir_.File("keep.msg"), "k"));
  ASSERT_TRUE(WriteFile(dir_.File("other"), "o"));
  os_.FailOp(FaultPlatform::Op::kRename, "keep", EACCES);
  os_.FailOp(FaultPlatform::Op::kOpenWrite, ".msg", EROFS);
  int err = 0;
  EXPECT_FALSE(os_.Rename(dir_.File("other"), dir_.File("keep.msg"), &err));  // target matches
  EXPECT_EQ(EACCES, err);
  EXPECT_FALSE(os_.Rename(dir_.File("keep.msg"), dir_.File("x"), &err));  // source matches
  std::unique_ptr<File> f;
  EXPECT_FALSE(os_.Open(dir_.File("keep.msg"), OpenMode::kAppend, &f, &err));
  EXPECT_EQ(EROFS, err);
  // kRead is checked as kOpenRead, so the kOpenWrite rule on the same path does not apply.
  EXPECT_TRUE(os_.Open(dir_.File("keep.msg"), OpenMode::kRead, &f, &err));  // reading is fine
  // Neither name contains "keep", so the rename goes through although a kRename rule is set.
  EXPECT_TRUE(os_.Rename(dir_.File("other"), dir_.File("y"), &err));
  // The refused renames and the refused open left the file as it was.
  EXPECT_EQ("k", ReadFileOrMissing(dir_.File("keep.msg")));
  os_.ClearFaults();
  EXPECT_TRUE(os_.Rename(dir_.File("keep.msg"), dir_.File("x"), &err));
}

TEST_F(FaultPlatformTest, LocksFailOnMatchingPaths) {
  ASSERT_TRUE(WriteFile(dir_.File("a.jhr"), "J"));
  ASSERT_TRUE(WriteFile(dir_.File("a.sqd"), "S"));
  os_.FailOp(FaultPlatform::Op::kLock, ".jhr", EAGAIN);
  std::unique_ptr<File> j, q;
  ASSERT_TRUE(os_.Open(dir_.File("a.jhr"), OpenMode::kReadWrite, &j, nullptr));
  ASSERT_TRUE(os_.Open(dir_.File("a.sqd"), OpenMode::kReadWrite, &q, nullptr));
  int err = 0;
  EXPECT_FALSE(j->TryLock(0, 1, &err));
  EXPECT_EQ(EAGAIN, err);
  // The rule names only .jhr, so the other file can be locked and unlocked for real.
  EXPECT_TRUE(q->TryLock(0, 1, &err));
  EXPECT_TRUE(q->Unlock(0, 1, &err));
  EXPECT_EQ(1, os_.InjectedFailures());
}

// A held directory fails like the path calls, on "dir/name".
TEST_F(FaultPlatformTest, HeldDirectoryFailsOnMatchingNames) {
  ASSERT_TRUE(WriteFile(dir_.File("1.msg"), "one"));
  ASSERT_TRUE(WriteFile(dir_.File("2.msg"), "two"));
  std::unique_ptr<Directory> d;
  os_.FailOp(FaultPlatform::Op::kOpenDirectory, "/nowhere", ENOENT);
  int err = 0;
  EXPECT_FALSE(os_.OpenDirectory("/nowhere", &d, &err));
  // The rules below are added after the directory is opened and still apply, since the wrapper
  // asks os_ at each call.
  ASSERT_TRUE(os_.OpenDirectory(dir_.path(), &d, &err));
  // The leading '/' ties the rule to the start of a name: it fits "dir/1.msg" but would not fit
  // "dir/11.msg".
  os_.FailOp(FaultPlatform::Op::kRemove, "/1.msg", EBUSY);
  os_.FailOp(FaultPlatform::Op::kLink, "/3.msg", EROFS);
  // SyncAll is matched against the directory's path without a trailing '/', which is what
  // dir_.path() must fit.
  os_.FailOp(FaultPlatform::Op::kSync, dir_.path(), EIO);
  os_.FailOp(FaultPlatform::Op::kOpenRead, "/2.msg", EACCES);
  EXPECT_FALSE(d->Remove("1.msg", &err));
  EXPECT_EQ(EBUSY, err);
  EXPECT_FALSE(d->MoveAside("1.msg", ".x", &err));  // a removal too
  EXPECT_FALSE(d->SyncAll(&err));
  EXPECT_EQ(EIO, err);
  std::unique_ptr<File> f;
  EXPECT_FALSE(d->Open("2.msg", OpenMode::kRead, &f, &err));
  EXPECT_EQ(EACCES, err);
  // Set on the platform, yet it holds for a file created through the directory, as the budget is
  // shared.
  os_.SetWriteLimit(2);
  ASSERT_TRUE(d->CreateUnnamed(&f, &err));
  EXPECT_FALSE(f->WriteString("abc", &err));  // the disk is full after two bytes
  EXPECT_EQ(ENOSPC, err);
  EXPECT_FALSE(d->Publish(f.get(), "3.msg", &err));
  EXPECT_EQ(EROFS, err);
  // The refused Publish left the unnamed file intact, so it can still be given another name, with
  // the two bytes that fitted.
  EXPECT_TRUE(d->Publish(f.get(), "4.msg", &err));
  f.reset();
  EXPECT_EQ("ab", ReadFileOrMissing(dir_.File("4.msg")));
  EXPECT_EQ("one", ReadFileOrMissing(dir_.File("1.msg")));
  // One each from OpenDirectory, Remove, MoveAside, SyncAll, Open, the write and the first
  // Publish.
  EXPECT_EQ(7, os_.InjectedFailures());
}

TEST_F(FaultPlatformTest, FixedClockLeavesTheCalendarReal) {
  os_.SetNow(951782400);
  EXPECT_EQ(951782400, os_.Now());
  std::tm tm{};
  ASSERT_TRUE(os_.UtcTime(os_.Now(), &tm));
  // The fixed time falls on a leap day in UTC, which shows that the calendar still comes from the
  // base platform.
  EXPECT_EQ(29, tm.tm_mday);
  os_.ClearNow();
  // Once cleared, the clock is the real one again, far past the fixed value.
  EXPECT_GT(os_.Now(), 1600000000);
}

}  // namespace
