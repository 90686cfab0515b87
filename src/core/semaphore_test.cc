#include "core/semaphore.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/forwarding_platform.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"

namespace {

// Passes everything to the POSIX platform, but sleeping only counts and runs a hook, and the
// first exclusive creation can be preceded by another "run" creating the file.
class SemaphorePlatform final : public ForwardingPlatform {
 public:
  SemaphorePlatform() : ForwardingPlatform(PosixOs()) { SetOs(this); }
  ~SemaphorePlatform() override { SetOs(nullptr); }

  std::function<void(int)> on_sleep;        // called with the number of sleeps so far
  std::function<void()> before_first_create;
  int sleeps = 0;
  int remove_errno = 0;  // when not 0, Remove fails with it and leaves the file

  int CreateExclusive(const std::string& path, std::unique_ptr<File>* file,
                      int* err_no) override {
    if (before_first_create) {
      auto hook = before_first_create;
      before_first_create = nullptr;
      hook();
    }
    return base().CreateExclusive(path, file, err_no);
  }
  int Remove(const std::string& path, int* err_no) override {
    if (remove_errno != 0) {
      if (err_no) *err_no = remove_errno;
      return 0;
    }
    return base().Remove(path, err_no);
  }
  void SleepSeconds(unsigned seconds) override {
    sleeps += static_cast<int>(seconds);
    if (on_sleep) on_sleep(sleeps);
  }
};

class SemaphoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRun();
    name_ = dir_.File("sulvex.sem");
  }
  void TearDown() override { ResetRun(); }
  void Configure(int wait) {
    g_cfg.has_semaphore = true;
    g_cfg.semaphore_file = name_;
    g_cfg.semaphore_wait = wait;
  }
  std::string Detected() const { return "Detected semaphore file '" + name_ + "'.\n"; }

  TempDir dir_;
  std::string name_;
};

TEST_F(SemaphoreTest, WithoutSemaphoreNothingHappens) {
  SemaphorePlatform os;
  LogCapture capture(5);
  EXPECT_EQ(1, TakeSemaphore());
  ReleaseSemaphore();
  EXPECT_EQ(0, os.sleeps);
  EXPECT_EQ("", capture.Screen());
}

TEST_F(SemaphoreTest, FreeSemaphoreIsCreatedAndReleased) {
  SemaphorePlatform os;
  LogCapture capture(5);
  Configure(10);
  EXPECT_EQ(1, TakeSemaphore());
  EXPECT_TRUE(FileExists(name_));
  EXPECT_EQ(0, os.sleeps);
  ReleaseSemaphore();
  EXPECT_FALSE(FileExists(name_));
  EXPECT_EQ("", capture.Screen());
}

// Only the run that created the file deletes it: a run that failed before taking it (or
// lost it) must leave a live run's file alone.
TEST_F(SemaphoreTest, ReleaseDeletesOnlyAFileThisRunCreated) {
  SemaphorePlatform os;
  LogCapture capture(5);
  Configure(10);
  ASSERT_EQ(1, WriteFile(name_, "live run"));
  EXPECT_FALSE(HoldsSemaphore());
  ReleaseSemaphore();
  EXPECT_EQ("live run", ReadFileOrMissing(name_));
  RemoveTree(name_);
  ASSERT_EQ(1, TakeSemaphore());
  EXPECT_TRUE(HoldsSemaphore());
  ReleaseSemaphore();
  EXPECT_FALSE(HoldsSemaphore());
  EXPECT_FALSE(FileExists(name_));
  // Released once: a file made afterwards belongs to someone else.
  ASSERT_EQ(1, WriteFile(name_, "next run"));
  ReleaseSemaphore();
  EXPECT_EQ("next run", ReadFileOrMissing(name_));
}

TEST_F(SemaphoreTest, WaitsUntilReleased) {
  SemaphorePlatform os;
  LogCapture capture(5);
  Configure(10);
  ASSERT_EQ(1, WriteFile(name_, "other run"));
  os.on_sleep = [this](int n) {
    if (n == 2) RemoveTree(name_);
  };
  EXPECT_EQ(1, TakeSemaphore());
  EXPECT_EQ(2, os.sleeps);
  EXPECT_EQ(Detected() + "Semaphore file '" + name_ + "' now released.\n", capture.Screen());
  EXPECT_EQ("", ReadFileOrMissing(name_));  // our own, new file
}

TEST_F(SemaphoreTest, WaitTimeZeroWaitsWithoutLimit) {
  SemaphorePlatform os;
  LogCapture capture(5);
  Configure(0);
  ASSERT_EQ(1, WriteFile(name_, "other run"));
  os.on_sleep = [this](int n) {
    if (n == 40) RemoveTree(name_);
  };
  EXPECT_EQ(1, TakeSemaphore());
  EXPECT_EQ(40, os.sleeps);
  EXPECT_EQ(Detected() + "Semaphore file '" + name_ + "' now released.\n", capture.Screen());
}

TEST_F(SemaphoreTest, TakenOverAfterTheWaitTime) {
  SemaphorePlatform os;
  LogCapture capture(5);
  Configure(1);
  ASSERT_EQ(1, WriteFile(name_, "stale"));
  EXPECT_EQ(1, TakeSemaphore());
  EXPECT_EQ(1, os.sleeps);
  EXPECT_EQ(Detected() + "Semaphore file '" + name_ + "' now ignored by time.\n",
            capture.Screen());
  EXPECT_EQ("", ReadFileOrMissing(name_));
}

TEST_F(SemaphoreTest, LosingTheCreationRaceGoesBackToWaiting) {
  SemaphorePlatform os;
  LogCapture capture(5);
  Configure(10);
  // Another run creates the file between our existence test and our creation.
  os.before_first_create = [this] { WriteFile(name_, "other run"); };
  os.on_sleep = [this](int n) {
    if (n == 3) RemoveTree(name_);
  };
  EXPECT_EQ(1, TakeSemaphore());
  EXPECT_EQ(3, os.sleeps);
  EXPECT_EQ(Detected() + "Semaphore file '" + name_ + "' now released.\n", capture.Screen());
  EXPECT_EQ("", ReadFileOrMissing(name_));
}

// A stale file that cannot be deleted fails the start once the wait is over, instead of
// being waited for again without end.
TEST_F(SemaphoreTest, UndeletableStaleFileFailsAfterTheWaitTime) {
  SemaphorePlatform os;
  LogCapture capture(5);
  Configure(2);
  ASSERT_EQ(1, WriteFile(name_, "stale"));
  os.remove_errno = EACCES;
  // Should it wait again, the file becomes deletable, so that the test ends (and fails).
  os.on_sleep = [&os](int n) {
    if (n > 2) os.remove_errno = 0;
  };
  EXPECT_EQ(0, TakeSemaphore());
  EXPECT_EQ(2, os.sleeps);
  EXPECT_EQ(Detected() + "Semaphore file '" + name_ + "' now ignored by time.\n" +
                "Unable to create semaphore file '" + name_ + "': Permission denied.\n",
            capture.Screen());
  EXPECT_EQ("stale", ReadFileOrMissing(name_));
}

TEST_F(SemaphoreTest, UncreatableFileFails) {
  SemaphorePlatform os;
  LogCapture capture(5);
  name_ = dir_.File("no/such/dir/sulvex.sem");
  Configure(10);
  EXPECT_EQ(0, TakeSemaphore());
  EXPECT_EQ("Unable to create semaphore file '" + name_ + "': No such file or directory.\n",
            capture.Screen());
}

}  // namespace
