/*
 * Checks the offset, calendar and formatting helpers against fixed tables. The offset and
 * formatting tests install a platform whose zone offset they set themselves, while
 * CalendarToSeconds is pure arithmetic and needs no platform.
 */
#include "core/local_time.h"

#include <gtest/gtest.h>

#include "core/fault_platform.h"
#include "core/platform.h"
#include "core/test_util.h"

namespace {

TEST(LocalTimeTest, UtcOffsetHoursInRange) {
  const struct {
    int offset_seconds;
    int hours;
  } kCases[] = {
      {0, 0},          {3600, 1},        {-5 * 3600, -5},  {12 * 3600, 12},
      {-12 * 3600, -12}, {13 * 3600, -11}, {14 * 3600, -10}, {19800, 5},  // +5:30
      {-12600, -3},    // -3:30
  };
  FaultPlatform fault(PosixOs());
  // This moment is 12:05:09 UTC on 29 February 2000. At +13 hours the local date is already 1
  // March, so the difference is a full 13 hours, which then wraps to -11.
  fault.SetNow(951825909);
  ScopedPlatform swap_os(&fault);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.offset_seconds);
    fault.SetLocalOffset(c.offset_seconds);
    EXPECT_EQ(c.hours, UtcOffsetHours());
  }
}

TEST(LocalTimeTest, CalendarToSeconds) {
  const struct {
    int year, mon, mday, hour, min, sec;
    int64_t t;
  } kCases[] = {
      {70, 0, 1, 0, 0, 0, 0},
      {100, 1, 29, 0, 0, 0, 951782400},
      {100, 2, 0, 0, 0, 0, 951782400},     // day 0 of March is the last of February
      {99, 12, 1, 0, 0, 0, 946684800},     // month 12 of 1999 is January 2000
      {100, 0, 1, -1, 0, 0, 946684800 - 3600},
      {69, 11, 31, 23, 59, 59, -1},
      {138, 0, 19, 3, 14, 8, 2147483648LL},  // past 32 bits
  };
  for (const auto& c : kCases) {
    std::tm tm{};
    tm.tm_year = c.year;
    tm.tm_mon = c.mon;
    tm.tm_mday = c.mday;
    tm.tm_hour = c.hour;
    tm.tm_min = c.min;
    tm.tm_sec = c.sec;
    EXPECT_EQ(c.t, CalendarToSeconds(tm)) << c.year << "/" << c.mon << "/" << c.mday;
  }
}

TEST(LocalTimeTest, FormatUsesEnglishNames) {
  FaultPlatform fault(PosixOs());
  fault.SetLocalOffset(3600);
  ScopedPlatform swap_os(&fault);
  EXPECT_EQ("29 Feb 00  01:00:00 Tue", FormatLocalTime(951782400, "%d %b %y  %H:%M:%S %a"));
  // The way back: 01:00 local on 29 February, one hour ahead of UTC, must give the same second
  // that was formatted above.
  std::tm tm{};
  tm.tm_year = 100;
  tm.tm_mon = 1;
  tm.tm_mday = 29;
  tm.tm_hour = 1;
  EXPECT_EQ(951782400, Os().MakeLocalTime(&tm));
}

}  // namespace
