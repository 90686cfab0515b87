#include "core/local_day_cache.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "core/test_util.h"

namespace {

int g_conversions = 0;

int CountedLocalTime(int64_t t, std::tm* out) {
  ++g_conversions;
  time_t tt = static_cast<time_t>(t);
  return localtime_r(&tt, out) != nullptr ? 1 : 0;
}

std::string Fields(const std::tm& tm) {
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d wday %d yday %d dst %d off %ld",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                tm.tm_wday, tm.tm_yday, tm.tm_isdst, static_cast<long>(tm.tm_gmtoff));
  return text;
}

// Every instant asked for, in order or back and forth, gets what the library's conversion
// gives, on the days around changes of the UTC offset of many kinds (forward, back, at 00:00,
// a minute after it, by half an hour, by two hours, a day skipped whole, summer time alone).
TEST(LocalDayCacheTest, AnswersAreThoseOfTheLibrary) {
  struct Case {
    const char* tz;
    int64_t change;  // an instant near a change of the offset (none in UTC)
  };
  const Case kCases[] = {
      {"UTC0", 1704067200},                   // 2024-01-01
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1711846800},  // 2024-03-31 01:00 UTC
      {"America/New_York", 1730613600},       // 2024-11-03 06:00 UTC
      {"Europe/Moscow", 1301180400},          // 2011-03-26 23:00 UTC
      {"Australia/Lord_Howe", 1712415600},    // 2024-04-06 15:00 UTC, half an hour
      {"America/Sao_Paulo", 1541300400},      // 2018-11-04 03:00 UTC, at 00:00
      {"America/Goose_Bay", 1268544060},      // 2010-03-14 05:01 UTC, at 00:01
      {"Pacific/Apia", 1325239200},           // 2011-12-30 skipped
      {"Antarctica/Troll", 1711846800},       // 2024-03-31, two hours
  };
  // Steps that land on the starts and ends of hours and days, and one that goes back.
  const int64_t kSteps[] = {1, 59, 421, 1799, 3600, -7200, 86399};
  uint64_t serial = 0;
  for (const Case& c : kCases) {
    ScopedTimeZone tz(c.tz);
    LocalDayCache cache;
    ++serial;
    int64_t t = c.change - 2 * 86400;
    for (int i = 0; t < c.change + 2 * 86400; ++i) {
      t += kSteps[i % (sizeof kSteps / sizeof kSteps[0])] % 5000 + 1;
      std::tm got{};
      std::tm want{};
      ASSERT_EQ(1, cache.LocalTime(t, serial, &CountedLocalTime, &got));
      ASSERT_EQ(1, CountedLocalTime(t, &want));
      ASSERT_EQ(Fields(want), Fields(got)) << c.tz << " at " << t;
      EXPECT_STREQ(want.tm_zone, got.tm_zone) << c.tz << " at " << t;
    }
    // Days without a change (the days after it) cost four conversions each at most: the
    // first instant, then the second with the day's first and last second.
    g_conversions = 0;
    for (t = c.change + 3 * 86400; t < c.change + 8 * 86400; t += 600) {
      std::tm got{};
      ASSERT_EQ(1, cache.LocalTime(t, serial, &CountedLocalTime, &got));
    }
    EXPECT_LE(g_conversions, 4 * 6) << c.tz;  // six days touched
  }
}

// The messages' day and today's, asked in turn, are both kept; a third day takes the place of
// the one used less recently.
TEST(LocalDayCacheTest, TwoDaysAskedInTurnAreBothKept) {
  ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  LocalDayCache cache;
  const int64_t a = 1583416800, b = 1799020800, c = 1799020800 + 86400;  // 3 days apart
  auto ask = [&](int64_t t) {
    std::tm got{};
    std::tm want{};
    ASSERT_EQ(1, cache.LocalTime(t, 1, &CountedLocalTime, &got));
    ASSERT_EQ(1, CountedLocalTime(t, &want));
    --g_conversions;
    EXPECT_EQ(Fields(want), Fields(got)) << t;
  };
  g_conversions = 0;
  for (int i = 0; i < 2; ++i) ask(a + i);
  for (int i = 0; i < 2; ++i) ask(b + i);
  EXPECT_EQ(8, g_conversions);  // each day: the first, the second with its first and last
  g_conversions = 0;
  for (int i = 0; i < 100; ++i) ask(i % 2 ? b + 60 * i : a + 60 * i);  // b last
  EXPECT_EQ(0, g_conversions);
  for (int i = 0; i < 2; ++i) ask(c + i);  // replaces a, the one used less recently
  g_conversions = 0;
  ask(b + 7);
  ask(c + 7);
  EXPECT_EQ(0, g_conversions);
  ask(a + 7);
  EXPECT_EQ(1, g_conversions);
}

// Nothing is kept for serial 0, and another serial (a new time zone) forgets the kept day.
TEST(LocalDayCacheTest, TheZoneSerialDecidesWhatIsKept) {
  ScopedTimeZone tz("UTC0");
  LocalDayCache cache;
  std::tm tm{};
  g_conversions = 0;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(1, cache.LocalTime(1704067200 + i, 0, &CountedLocalTime, &tm));
  EXPECT_EQ(5, g_conversions);
  g_conversions = 0;
  for (int i = 0; i < 5; ++i) ASSERT_EQ(1, cache.LocalTime(1704067200 + i, 7, &CountedLocalTime, &tm));
  EXPECT_EQ(4, g_conversions);  // the first, the second with the day's first and last second
  tz.Set("MSK-3");
  ASSERT_EQ(1, cache.LocalTime(1704067200, 8, &CountedLocalTime, &tm));
  EXPECT_EQ(3, tm.tm_hour);
}

}  // namespace
