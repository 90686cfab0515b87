#ifndef SULVEX_CORE_LOCAL_TIME_H_
#define SULVEX_CORE_LOCAL_TIME_H_

// Calendar helpers over Os(). The current local time as text is LocalTimeText (log_stream.h).

#include <cstdint>
#include <ctime>
#include <string>

// The local offset from UTC of the current moment in whole hours (toward zero), brought into
// -12..12.
int UtcOffsetHours();

// The calendar fields read as UTC, to seconds since the epoch (no time zone involved; fields
// out of range are carried over as mktime does for days, hours, minutes and seconds).
int64_t CalendarToSeconds(const std::tm& fields);

// strftime of the local time of t (English month and day names: the C locale's LC_TIME).
std::string FormatLocalTime(int64_t t, const char* format);

#endif  // SULVEX_CORE_LOCAL_TIME_H_
