// Local times of the instants of days whose offset from UTC stays the same all day, answered
// by arithmetic. A run converts the dates of many messages of the same few days, and
// the C library's conversion costs some 600 instructions each.
#ifndef SULVEX_CORE_LOCAL_DAY_CACHE_H_
#define SULVEX_CORE_LOCAL_DAY_CACHE_H_

#include <cstdint>
#include <ctime>

class LocalDayCache {
 public:
  // The conversion asked when the day is not kept: 1 and *out filled, or 0.
  using Convert = int (*)(int64_t t, std::tm* out);

  // The local time of t, as convert gives it. serial names the time zone (0: keep nothing).
  // A day is kept once a second instant of it is asked for, and only when its first and last
  // second lie on the same date at the offset of the instants asked for. Two days are kept
  // (the messages' day and today's, asked in turn by a run that writes packets); a third
  // takes the place of the one used less recently.
  int LocalTime(int64_t t, uint64_t serial, Convert convert, std::tm* out);

 private:
  struct Day {
    bool kept = false;
    uint64_t serial = 0;
    int64_t start = 0;  // the day's 00:00:00
    std::tm tm{};       // its local time
  };
  Day days_[2];
  int last_ = 0;       // the day answered or kept last
  bool seen_ = false;  // a day met once, not yet kept
  uint64_t seen_serial_ = 0;
  int64_t seen_start_ = 0;
};

#endif  // SULVEX_CORE_LOCAL_DAY_CACHE_H_
