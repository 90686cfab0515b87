#include "core/fido_date.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/fault_platform.h"
#include "core/local_time.h"
#include "core/platform.h"
#include "core/test_util.h"

namespace {

// date with a few of its bytes changed to bytes a date is made of, or cut out.
std::string Damaged(const std::string& date, std::mt19937* rng) {
  static const std::string kBytes = "0123456789 :+-\tJanMrDcx\xA0";
  std::string text = date;
  for (int k = static_cast<int>((*rng)() % 4); k >= 0; --k) {
    const size_t at = (*rng)() % text.size();
    if ((*rng)() % 5 == 0) {
      text.erase(at, 1 + (*rng)() % 3);
      if (text.empty()) break;
    } else {
      text[at] = kBytes[(*rng)() % kBytes.size()];
    }
  }
  return text;
}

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
  const int64_t kTimes[] = {952265229, 962433000 /* July 2000 */, 1700000000};
  for (int64_t t : kTimes) {
    std::string text = FidoDateText(t);
    SCOPED_TRACE(text);
    EXPECT_EQ(t, ParseFidoDate(text.c_str()));
  }
  EXPECT_STREQ("05 Mar 00  15:07:09", FidoDateText(952265229));
}

// The date fields are read by hand; they must be those sscanf reads, for any bytes.
int64_t ParseWithScanf(const char* text) {
  static const char* const kNames[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  unsigned day = 0, year = 0, hour = 0, min = 0, sec = 0;
  char month[4] = {};
  if (std::sscanf(text, "%2u %3s %2u  %2u:%2u:%2u", &day, month, &year, &hour, &min, &sec) < 1) {
    return 0;
  }
  std::tm tm{};
  tm.tm_isdst = -1;
  tm.tm_mday = static_cast<int>(day);
  tm.tm_year = year < 70 ? static_cast<int>(year) + 100 : static_cast<int>(year);
  for (char& c : month) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  for (int i = 0; i < 12; ++i) {
    if (std::strcmp(kNames[i], month) == 0) tm.tm_mon = i;
  }
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_min = static_cast<int>(min);
  tm.tm_sec = static_cast<int>(sec);
  return Os().MakeLocalTime(&tm);
}

TEST(FidoDateTest, ParseReadsTheFieldsAsScanfDoes) {
  ScopedTimeZone tz("UTC0");
  const char* const kFixed[] = {"5 Mar 20 14:07:09", " 05  Mar  20  14:07:09", "+5 Mar 20  1:2:3",
                                "-5 Mar 20  14:07:09", "123 Mar", "05 March 20  14:07:09",
                                "05 Mar 20  14 :07:09", "05 Mar 20  14:07", "05\tMar\n20\v14:07:09",
                                "05 Mar 20  14:07:09 extra", "00 Mar 00  00:00:00", "+ 5", "-",
                                "05 Mar 20  14:-7:+9", "0x5 Mar", " ", "05"};
  for (const char* text : kFixed) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseWithScanf(text), ParseFidoDate(text));
  }
  std::mt19937 rng(2024);
  const std::string kDate = "05 Mar 20  14:07:09";
  for (int i = 0; i < 20000; ++i) {
    const std::string text = Damaged(kDate, &rng);
    SCOPED_TRACE(text);
    ASSERT_EQ(ParseWithScanf(text.c_str()), ParseFidoDate(text.c_str()));
  }
}

// A date field of 20 bytes reads as the text it holds (up to its first NUL, its last byte
// taken as NUL), whatever bytes follow the text, also while the day of the dates before is
// kept: fields of that day with a clean time alternate with changed ones.
TEST(FidoDateTest, FieldReadsAsItsText) {
  ScopedTimeZone tz("UTC0");
  const std::string kDate = "05 Mar 20  14:07:09";
  std::mt19937 rng(2027);
  for (int i = 0; i < 20000; ++i) {
    char field[kFidoDateFieldSize];
    for (char& c : field) c = static_cast<char>(rng() % 256);  // what lies after the text
    std::string text = kDate;
    if (i % 2 == 0) {  // the same day at another time
      text[11] = static_cast<char>('0' + rng() % 3);
      text[15] = static_cast<char>('0' + rng() % 10);
      text[18] = static_cast<char>('0' + rng() % 10);
    } else {
      text = Damaged(kDate, &rng);
    }
    std::memcpy(field, text.data(), text.size());
    if (text.size() < sizeof field && rng() % 4 != 0) field[text.size()] = '\0';
    const std::string held(field, strnlen(field, sizeof field - 1));
    SCOPED_TRACE(held);
    ASSERT_EQ(ParseWithScanf(held.c_str()), ParseFidoDateField(field));
  }
  // A full field: its 20th byte is no part of the date.
  EXPECT_EQ(1583417229, ParseFidoDateField("05 Mar 20  14:07:09X"));
}

// The date text of the calendar fields that CalendarToSeconds numbers t (no zone involved).
std::string TextOfFields(int64_t t) {
  static const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  Os().UtcTime(t, &tm);
  char text[32];
  std::snprintf(text, sizeof(text), "%02d %s %02d  %02d:%02d:%02d", tm.tm_mday,
                kMonthNames[tm.tm_mon], tm.tm_year % 100, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

// Dates of a day asked for more than once are computed from that day's 00:00. They must be
// what the full conversion gives, in every zone: on the days around a change of the UTC offset
// (forward, back, at 00:00, a minute after it, back to 00:00, by half an hour, by two hours, a
// day skipped whole, a change of summer time alone) and at the times of day around the change.
TEST(FidoDateTest, DatesOfAKeptDayAreThoseOfTheFullConversion) {
  struct Case {
    const char* tz;
    int year, mon, mday;  // a day with a change (none in UTC)
  };
  const Case kCases[] = {
      {"UTC0", 2024, 1, 1},
      {"UTC0", 2000, 2, 29},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 2024, 3, 31},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 2024, 10, 27},
      {"America/New_York", 2024, 3, 10},
      {"America/New_York", 2024, 11, 3},
      {"Europe/Moscow", 1991, 3, 31},  // summer time begins, the offset stays
      {"Europe/Moscow", 2011, 3, 27},
      {"Europe/Moscow", 2014, 10, 26},
      {"Australia/Lord_Howe", 2024, 4, 7},  // half an hour
      {"Australia/Lord_Howe", 2024, 10, 6},
      {"America/Sao_Paulo", 2018, 11, 4},  // at 00:00
      {"America/Sao_Paulo", 2019, 2, 17},
      {"America/Goose_Bay", 2010, 3, 14},  // at 00:01
      {"America/Goose_Bay", 2010, 11, 7},
      {"Africa/Tunis", 1977, 9, 24},  // back from 01:00 to 00:00
      {"Pacific/Apia", 2011, 12, 30},  // skipped
      {"Europe/Dublin", 2024, 10, 27},
      {"Antarctica/Troll", 2024, 3, 31},  // two hours
  };
  // Seconds into each hour: its start, around its half and its end, and a minute in.
  const int kInHour[] = {0, 1, 59, 60, 61, 1799, 1800, 1801, 3599};
  for (const Case& c : kCases) {
    ScopedTimeZone tz(c.tz);
    std::tm day{};
    day.tm_year = c.year - 1900;
    day.tm_mon = c.mon - 1;
    day.tm_mday = c.mday;
    const int64_t change_day = CalendarToSeconds(day);
    for (int d = -2; d <= 1; ++d) {
      for (int hour = 0; hour < 24; ++hour) {
        for (int s : kInHour) {
          const std::string text = TextOfFields(change_day + d * 86400 + hour * 3600 + s);
          SCOPED_TRACE(std::string(c.tz) + " " + text);
          const int64_t got = ParseFidoDate(text.c_str());
          ASSERT_EQ(ParseWithScanf(text.c_str()), got);
        }
      }
    }
  }
}

// A kept day is forgotten when the zone changes, and not used while a platform that converts
// differently is installed.
TEST(FidoDateTest, KeptDayFollowsTheZoneAndThePlatform) {
  const char kDate[] = "01 Jan 24  10:00:00";
  const int64_t kUtc = 1704103200;
  ScopedTimeZone tz("UTC0");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kUtc, ParseFidoDate(kDate));
  tz.Set("MSK-3");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kUtc - 3 * 3600, ParseFidoDate(kDate));
  FaultPlatform fault(PosixOs());
  fault.SetLocalOffset(3600);
  ScopedPlatform swap_os(&fault);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(kUtc - 3600, ParseFidoDate(kDate));
  swap_os.Restore();
  EXPECT_EQ(kUtc - 3 * 3600, ParseFidoDate(kDate));
}

}  // namespace
