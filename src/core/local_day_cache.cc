/*
 * Answers from a kept day where it can; otherwise it asks convert, notes the day in seen_, and on
 * a second miss in a row for that day tests whether it can be kept.
 */
#include "core/local_day_cache.h"

namespace {

constexpr int64_t kDay = 86400;

bool SameDateAndOffset(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday &&
         a.tm_isdst == b.tm_isdst && a.tm_gmtoff == b.tm_gmtoff;
}

bool At(const std::tm& tm, int hour, int min, int sec) {
  return tm.tm_hour == hour && tm.tm_min == min && tm.tm_sec == sec;
}

}  // namespace

int LocalDayCache::LocalTime(int64_t t, uint64_t serial, Convert convert, std::tm* out) {
  for (int i = 0; i < 2; ++i) {
    const Day& d = days_[i];
    if (d.kept && serial != 0 && serial == d.serial && t >= d.start && t - d.start < kDay) {
      const int s = static_cast<int>(t - d.start);
      *out = d.tm;
      // For s = 45296: 45296 / 3600 is 12, 45296 / 60 % 60 is 34 and 45296 % 60 is 56, so
      // 12:34:56.
      out->tm_hour = s / 3600;
      out->tm_min = s / 60 % 60;
      out->tm_sec = s % 60;
      last_ = i;
      return 1;
    }
  }
  if (!convert(t, out)) return 0;
  // A leap second (tm_sec 60) does not fit a day of exactly kDay seconds.
  if (serial == 0 || out->tm_sec > 59) return 1;
  const int64_t start = t - (out->tm_hour * 3600 + out->tm_min * 60 + out->tm_sec);
  if (!seen_ || seen_start_ != start || seen_serial_ != serial) {
    seen_ = true;
    seen_start_ = start;
    seen_serial_ = serial;
    return 1;
  }
  // A second instant of this day: kept when the whole day has one date and one offset, so
  // that every instant of it is its 00:00:00 plus the seconds since.
  seen_ = false;
  std::tm first{};
  std::tm last{};
  // Still 1 on failure here, since *out already holds the answer.
  if (!convert(start, &first) || !convert(start + kDay - 1, &last)) return 1;
  // On a day shortened by an hour, start + kDay - 1 reads 00:59:59 of the next date, so the day is
  // not kept.
  if (SameDateAndOffset(first, *out) && SameDateAndOffset(last, *out) && At(first, 0, 0, 0) &&
      At(last, 23, 59, 59)) {
    last_ = 1 - last_;
    Day& d = days_[last_];
    d.kept = true;
    d.serial = serial;
    d.start = start;
    d.tm = first;
  }
  return 1;
}
