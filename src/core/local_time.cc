/*
 * Turns calendar fields into epoch seconds by arithmetic alone, and finds the zone offset by
 * converting one moment to both local and UTC fields and subtracting the two results.
 */
#include "core/local_time.h"

#include "core/platform.h"

namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as months 10 and 11 of the previous year, counted from March as 0,
  // which puts the leap day last: 2000-02-29 gives y 1999 and doy 365.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

int64_t CalendarToSeconds(const std::tm& f) {
  int64_t year = 1900 + static_cast<int64_t>(f.tm_year);
  int64_t mon = f.tm_mon;  // months out of range move the year
  year += mon / 12;
  mon %= 12;
  // Division truncates toward zero, so tm_mon -1 leaves year unchanged and mon -1; this turns it
  // into month 11 of the year before.
  if (mon < 0) {
    mon += 12;
    --year;
  }
  int64_t days = DaysFromCivil(year, mon + 1, 1) + f.tm_mday - 1;
  return days * 86400 + static_cast<int64_t>(f.tm_hour) * 3600 +
         static_cast<int64_t>(f.tm_min) * 60 + f.tm_sec;
}

int UtcOffsetHours() {
  const int64_t now = Os().Now();
  std::tm local{};
  std::tm utc{};
  if (!Os().LocalTime(now, &local) || !Os().UtcTime(now, &utc)) return 0;
  int64_t hours = (CalendarToSeconds(local) - CalendarToSeconds(utc)) / 3600;
  while (hours > 12) hours -= 24;
  while (hours < -12) hours += 24;
  return static_cast<int>(hours);
}

std::string FormatLocalTime(int64_t t, const char* format) {
  std::tm tm{};
  if (!Os().LocalTime(t, &tm)) return std::string();
  char buf[256];
  // The format comes from our callers and their fixed texts.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  size_t n = std::strftime(buf, sizeof buf, format, &tm);
#pragma GCC diagnostic pop
  return std::string(buf, n);
}
