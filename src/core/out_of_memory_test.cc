/*
 * Runs the installed new-handler in a death-test child, then reads the log file the child left
 * behind to check the report.
 */
#include "core/out_of_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "core/log_stream.h"
#include "core/test_util.h"

namespace {

TEST(OutOfMemoryDeathTest, ReportsAndExitsWithMinusOne) {
  LogCapture log;
  log.OpenFile();
  // Exit status -1 reaches the parent as its low eight bits, 255.
  EXPECT_EXIT(
      {
        InstallOutOfMemoryHandler();
        std::get_new_handler()();
      },
      ::testing::ExitedWithCode(255), "");
  const std::string text = log.FileText();
  const std::string line = "Internal Error. Out of memory.\n";
  ASSERT_GE(text.size(), line.size());
  EXPECT_EQ(line, text.substr(text.size() - line.size()));
  EXPECT_EQ(1u, std::count(text.begin(), text.end(), '\n'));
}

}  // namespace
