/*
 * Checks IsDue and PrintEntry through a LogCapture, which fixes the clock and collects the trace
 * lines. g_last_time is global and outlives a test, so the tests that set it put it back to 0.
 */
#include "core/times.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "core/timestamp_file.h"

namespace {

// Appends a heap copy of each entry; the order in the braces is the order IsDue examines them.
void Fill(IndBiList<tTimes>* list, std::initializer_list<tTimes> entries) {
  for (const tTimes& e : entries) list->Append(new tTimes(e));
}

TEST(TimesTest, EmptyListIsDue) {
  LogCapture capture(5);
  IndBiList<tTimes> list;
  EXPECT_TRUE(IsDue(list));
  // At limit 5 trace lines do reach the screen, so an empty one shows that no entry was examined.
  EXPECT_EQ("", capture.Screen());
}

TEST(TimesTest, IsDueTable) {
  struct Case {
    uint32_t start, end;
    int64_t last, now;
    bool due;
  };
  const Case kCases[] = {
      {1000, 0, 900, 1005, true},     // a moment after LastTime that has come
      {1000, 0, 1005, 1010, false},   // acted on by the previous run
      {1000, 0, 1000, 1000, true},    // boundaries are inclusive
      {1000, 0, 900, 999, false},     // not yet
      {1000, 0, 0, 1005, true},       // -t
      {800, 1800, 1500, 1000, true},  // a range ignores LastTime
      {800, 1800, 0, 1800, true},
      {800, 1800, 0, 1801, false},
      {800, 1800, 0, 799, false},
      {0xF0000000u, 0, 0, 1000, false},  // unsigned: far in the future, not negative
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.start) + "-" + std::to_string(c.end) + " now " +
                 std::to_string(c.now));
    // Made anew for each case, so the fixed clock of one case is gone before the next.
    LogCapture capture(5);
    capture.FixClock(c.now);
    g_last_time = c.last;
    IndBiList<tTimes> list;
    Fill(&list, {{c.start, c.end}});
    EXPECT_EQ(c.due, IsDue(list));
  }
  g_last_time = 0;
}

TEST(TimesTest, TraceLinesStopAtTheFirstDueEntry) {
  LogCapture capture(5);
  capture.FixClock(2000);
  g_last_time = 100;
  IndBiList<tTimes> list;
  // The range's start 0xF0000000 is 4026531840 unsigned, far ahead of 2000, but its trace prints
  // it signed as -268435456. The third entry is due, so the fourth must leave no line.
  Fill(&list, {{3000, 0}, {0xF0000000u, 0xF0000010u}, {1500, 2500}, {1, 0}});
  EXPECT_TRUE(IsDue(list));
  EXPECT_EQ(
      "CTime == 2000 STime == 3000 ETime == 0 LastTime == 100\n"
      "CTime == 2000 STime == -268435456 ETime == -268435440 LastTime == 100\n"
      "CTime == 2000 STime == 1500 ETime == 2500 LastTime == 100\n",
      capture.Screen());
  g_last_time = 0;
}

TEST(TimesTest, PrintEntry) {
  // The expected text is local time, so the zone is pinned; the second stamp is 3600 seconds after
  // the first.
  ScopedTimeZone tz("UTC0");
  {
    LogCapture capture(5);
    PrintEntry(tTimes{952265229, 0});
    g_log << '\n';
    PrintEntry(tTimes{952265229, 952268829});
    g_log << '\n';
    EXPECT_EQ("#05 Mar 00  14:07:09#\n#05 Mar 00  14:07:09-05 Mar 00  15:07:09#\n",
              capture.Screen());
  }
}

}  // namespace
