/*
 * Checks the date text of message headers in both directions: FidoDateText turns a time in seconds
 * into text, ParseFidoDate reads it back. Each test fixes the zone first, because both conversions
 * work in local time.
 */
#include "msg/fido_date.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/platform.h"

namespace {

// Sets TZ for the lifetime of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // The old value is copied into old_ before setenv, which may invalidate the pointer getenv
    // returned.
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    Os().TimeZoneSet();
  }
  ~ScopedTimeZone() {
    // A TZ that was absent is removed again, not left as an empty value.
    if (had_) setenv("TZ", old_.c_str(), 1); else unsetenv("TZ");
    Os().TimeZoneSet();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(FidoDateTest, TextAtUtc) {
  ScopedTimeZone tz("UTC0");
  struct Case {
    int64_t t;
    const char* text;
  };
  const Case kCases[] = {
      {0, "01 Jan 70  00:00:00"},
      {952265229, "05 Mar 00  14:07:09"},
      {946684799, "31 Dec 99  23:59:59"},
      {3124224000, "01 Jan 69  00:00:00"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const char* text = FidoDateText(c.t);
    EXPECT_STREQ(c.text, text);
    // 9 characters of date, 2 blanks and 8 of time make 19.
    EXPECT_EQ(19u, std::strlen(text));
  }
}

TEST(FidoDateTest, ParseAtUtc) {
  ScopedTimeZone tz("UTC0");
  struct Case {
    const char* text;
    int64_t t;
  };
  const Case kCases[] = {
      {"01 Jan 70  00:00:00", 0},
      {"05 Mar 00  14:07:09", 952265229},
      {"31 dec 99  23:59:59", 946684799},  // month name in any case
      {"31 DEC 99  23:59:59", 946684799},
      {"01 Jan 69  00:00:00", 3124224000},  // below 70: 20xx
      {"01 Xyz 70  00:00:00", 0},           // unknown month: January
      {"", 0},                              // unreadable: 0
      {"garbage", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.t, ParseFidoDate(c.text));
  }
  EXPECT_EQ(0, ParseFidoDate(nullptr));
}

TEST(FidoDateTest, RoundTripInLocalZoneWithSummerTime) {
  ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  // Under these rules the March and November times fall in CET and the July one in CEST, so both
  // offsets are exercised.
  const int64_t kTimes[] = {952265229, 962433000 /* July 2000 */, 1700000000};
  for (int64_t t : kTimes) {
    std::string text = FidoDateText(t);
    SCOPED_TRACE(text);
    EXPECT_EQ(t, ParseFidoDate(text.c_str()));
  }
  // 14:07:09 UTC plus one hour, as summer time begins on the last Sunday of March.
  EXPECT_STREQ("05 Mar 00  15:07:09", FidoDateText(952265229));
}

}  // namespace
