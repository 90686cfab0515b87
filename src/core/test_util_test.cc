#include "core/test_util.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "core/fault_platform.h"
#include "core/platform.h"

namespace {

Platform* g_swap_to = nullptr;

// A fatal failure returns from the function at once; the swap must not outlive it.
void SwapAndFail() {
  ScopedPlatform swap_os(g_swap_to);
  ASSERT_EQ(nullptr, &Os()) << "fails on purpose";
}

TEST(ScopedPlatformTest, RestoresOnEveryWayOut) {
  Platform* const before = &Os();
  FaultPlatform fault(PosixOs());
  g_swap_to = &fault;
  EXPECT_FATAL_FAILURE(SwapAndFail(), "fails on purpose");
  EXPECT_EQ(before, &Os());

  FaultPlatform inner(PosixOs());
  {
    ScopedPlatform swap_os(&fault);
    {
      ScopedPlatform swap_inner(&inner);
      EXPECT_EQ(&inner, &Os());
    }
    EXPECT_EQ(&fault, &Os());  // the one before, not the POSIX one
  }
  EXPECT_EQ(before, &Os());
}

TEST(ScopedPlatformTest, RestoreComesBackEarlyAndOnce) {
  Platform* const before = &Os();
  FaultPlatform fault(PosixOs());
  FaultPlatform other(PosixOs());
  {
    ScopedPlatform swap_os(&fault);
    swap_os.Restore();
    EXPECT_EQ(before, &Os());
    SetOs(&other);  // the end of the scope leaves this one alone
  }
  EXPECT_EQ(&other, &Os());
  SetOs(before);
}

}  // namespace
