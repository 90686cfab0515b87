#include "core/fido_date.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/local_time.h"
#include "core/platform.h"

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The month (0..11) of a word of up to 3 characters, NUL-padded to 4 bytes, ignoring ASCII
// case; 0 (January) when it names none. Compared as 4 bytes, upper-cased.
int MonthOf(const char word[4]) {
  static const char kUpper[12][4] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  char up[4];
  for (int i = 0; i < 4; ++i) {
    const char c = word[i];
    up[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  for (int m = 0; m < 12; ++m) {
    if (std::memcmp(up, kUpper[m], 4) == 0) return m;
  }
  return 0;
}

// As isspace in the current locale. Bytes below 128 are classed alike in every locale, so
// they are told without the library call (a date is read for every message).
bool IsSpace(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  if (u < 128) return u == ' ' || (u >= '\t' && u <= '\r');
  return std::isspace(u) != 0;
}

// Reads the date fields as sscanf(text, "%2u %3s %2u  %2u:%2u:%2u", ...) does, without its
// cost: each number skips white space, takes an optional sign and up to two characters in
// all (a "-" negates), and needs at least one digit; the month is up to 3 characters other
// than white space. Returns the number of fields read, stopping at the first that fails.
class DateScanner {
 public:
  explicit DateScanner(const char* text) : p_(text) {}

  bool Number(unsigned* out) {
    SkipSpace();
    int width = 2;
    bool negative = false;
    if (*p_ == '-' || *p_ == '+') {
      negative = *p_ == '-';
      ++p_;
      --width;
    }
    unsigned v = 0;
    int digits = 0;
    for (; width > 0 && *p_ >= '0' && *p_ <= '9'; --width, ++digits, ++p_) {
      v = v * 10 + static_cast<unsigned>(*p_ - '0');
    }
    if (digits == 0) return false;
    *out = negative ? 0u - v : v;
    return true;
  }

  bool Word(char* out) {  // out holds 4 characters
    SkipSpace();
    int n = 0;
    for (; n < 3 && *p_ != 0 && !IsSpace(*p_); ++n, ++p_) out[n] = *p_;
    out[n] = 0;
    return n > 0;
  }

  bool Literal(char c) {
    if (*p_ != c) return false;
    ++p_;
    return true;
  }

 private:
  void SkipSpace() {
    while (*p_ != 0 && IsSpace(*p_)) ++p_;
  }

  const char* p_;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
unsigned TwoDigits(const char* p) { return static_cast<unsigned>((p[0] - '0') * 10 + (p[1] - '0')); }

// True when text has the form writers use, "DD Mon YY  HH:MM:SS" (blanks as shown, a month
// of three bytes other than white space): the scanner would read the same six fields from it,
// which are then taken from their places directly (a date is read for every message).
bool IsUsualForm(const char* t) {
  return IsDigit(t[0]) && IsDigit(t[1]) && t[2] == ' ' && t[3] != 0 && !IsSpace(t[3]) &&
         t[4] != 0 && !IsSpace(t[4]) && t[5] != 0 && !IsSpace(t[5]) && t[6] == ' ' &&
         IsDigit(t[7]) && IsDigit(t[8]) && t[9] == ' ' && t[10] == ' ' && IsDigit(t[11]) &&
         IsDigit(t[12]) && t[13] == ':' && IsDigit(t[14]) && IsDigit(t[15]) && t[16] == ':' &&
         IsDigit(t[17]) && IsDigit(t[18]);
}

int ScanDate(const char* text, unsigned* day, char* month, unsigned* year, unsigned* hour,
             unsigned* min, unsigned* sec) {
  if (IsUsualForm(text)) {
    *day = TwoDigits(text);
    std::memcpy(month, text + 3, 3);
    month[3] = 0;
    *year = TwoDigits(text + 7);
    *hour = TwoDigits(text + 11);
    *min = TwoDigits(text + 14);
    *sec = TwoDigits(text + 17);
    return 6;
  }
  DateScanner s(text);
  if (!s.Number(day)) return 0;
  if (!s.Word(month)) return 1;
  if (!s.Number(year)) return 2;
  if (!s.Number(hour)) return 3;
  if (!s.Literal(':') || !s.Number(min)) return 4;
  if (!s.Literal(':') || !s.Number(sec)) return 5;
  return 6;
}

bool IsLeapYear(int tm_year) {
  const int y = tm_year + 1900;
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// True when every field is in its ordinary range, so that the conversion carries none of them
// into another (tm_mon is always 0..11 here).
bool FieldsInRange(const std::tm& tm) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int days = kDays[tm.tm_mon] + (tm.tm_mon == 1 && IsLeapYear(tm.tm_year) ? 1 : 0);
  return tm.tm_mday >= 1 && tm.tm_mday <= days && tm.tm_hour >= 0 && tm.tm_hour < 24 &&
         tm.tm_min >= 0 && tm.tm_min < 60 && tm.tm_sec >= 0 && tm.tm_sec < 60;
}

// A full conversion (mktime) costs more than all the rest of reading a *.MSG message, and the
// dates of a base fall on few days. So one day is kept: when its 00:00 and the 00:00 of the two
// days after it exist as written and convert to times 86400 s apart, and the day before was
// whole too, the UTC offset does not change that day and none of its times comes twice; then a
// time of that day is its 00:00 plus the seconds since. A day is kept once it is asked for
// twice in a row, so that dates all on different days cost no more than before, and forgotten
// whenever the time zone may have changed (TimeZoneSerial).
class DayCache {
 public:
  explicit DayCache(uint64_t serial = 0) : serial_(serial) {}

  // The time of tm (fields in range), or false when it must be converted in full.
  bool Find(const std::tm& tm, int64_t* t) {
    const uint64_t serial = Os().TimeZoneSerial();
    if (serial == 0) return false;
    if (serial != serial_) *this = DayCache(serial);
    const int key = DayKey(tm);
    if (key != day_ && key == last_miss_) Keep(tm, key);
    if (key != day_) {
      last_miss_ = key;
      return false;
    }
    if (!uniform_) return false;  // the offset changes that day
    *t = start_ + tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
    return true;
  }

 private:
  static constexpr int kNoDay = INT_MIN;

  static int DayKey(const std::tm& tm) { return tm.tm_year * 372 + tm.tm_mon * 31 + tm.tm_mday; }

  // The time of 00:00 on day mday of the month (mday may be one past its end); -1 when that
  // local time does not exist as written (it falls into a gap) or cannot be converted.
  static int64_t Midnight(const std::tm& day, int mday) {
    std::tm tm{};
    tm.tm_isdst = -1;
    tm.tm_year = day.tm_year;
    tm.tm_mon = day.tm_mon;
    tm.tm_mday = mday;
    const int64_t t = Os().MakeLocalTime(&tm);
    if (t == -1 || tm.tm_hour != 0 || tm.tm_min != 0 || tm.tm_sec != 0) return -1;
    return t;
  }

  // True when t - 86400, where t is the time of 00:00 of day, showed 00:00 of the day before:
  // no clock was set back during that day, which could make the first times of this day come
  // twice (a clock set back by up to a day just after 00:00 of this day repeats them too).
  static bool FollowsAWholeDay(int64_t t, const std::tm& day) {
    std::tm before{};
    if (!Os().LocalTime(t - 86400, &before)) return false;
    std::tm midnight{};
    midnight.tm_year = day.tm_year;
    midnight.tm_mon = day.tm_mon;
    midnight.tm_mday = day.tm_mday;
    return CalendarToSeconds(before) == CalendarToSeconds(midnight) - 86400;
  }

  void Keep(const std::tm& tm, int key) {
    day_ = key;
    start_ = Midnight(tm, tm.tm_mday);
    const int64_t next = Midnight(tm, tm.tm_mday + 1);
    // The next day must be whole too: a clock set back early on it would repeat the last
    // times of this day, and which of the two a full conversion gives is not ours to guess.
    const int64_t after = Midnight(tm, tm.tm_mday + 2);
    uniform_ = start_ != -1 && next != -1 && after != -1 && next - start_ == 86400 &&
               after - next == 86400 && FollowsAWholeDay(start_, tm);
  }

  uint64_t serial_;
  int day_ = kNoDay;
  bool uniform_ = false;
  int64_t start_ = 0;
  int last_miss_ = kNoDay;  // the day of the last date converted in full
};

}  // namespace

const char* FidoDateText(int64_t t) {
  static char buffer[20];
  std::tm tm{};
  Os().LocalTime(t, &tm);
  unsigned mon = tm.tm_mon >= 0 && tm.tm_mon < 12 ? static_cast<unsigned>(tm.tm_mon) : 0;
  const unsigned fields[] = {static_cast<unsigned>(tm.tm_mday),
                             static_cast<unsigned>(tm.tm_year % 100),
                             static_cast<unsigned>(tm.tm_hour), static_cast<unsigned>(tm.tm_min),
                             static_cast<unsigned>(tm.tm_sec)};
  bool two_digits = true;
  for (unsigned f : fields) two_digits = two_digits && f < 100;
  if (two_digits) {
    // The usual case without a formatted print (every message routed is dated): the same
    // "DD Mon YY  HH:MM:SS" the print below gives.
    auto put2 = [](char* at, unsigned v) {
      at[0] = static_cast<char>('0' + v / 10);
      at[1] = static_cast<char>('0' + v % 10);
    };
    put2(buffer, fields[0]);
    buffer[2] = ' ';
    std::memcpy(buffer + 3, kMonths[mon], 3);
    buffer[6] = ' ';
    put2(buffer + 7, fields[1]);
    buffer[9] = ' ';
    buffer[10] = ' ';
    put2(buffer + 11, fields[2]);
    buffer[13] = ':';
    put2(buffer + 14, fields[3]);
    buffer[16] = ':';
    put2(buffer + 17, fields[4]);
    buffer[19] = '\0';
    return buffer;
  }
  std::snprintf(buffer, sizeof(buffer), "%02u %3.3s %02u  %02u:%02u:%02u",
                static_cast<unsigned>(tm.tm_mday), kMonths[mon],
                static_cast<unsigned>(tm.tm_year % 100), static_cast<unsigned>(tm.tm_hour),
                static_cast<unsigned>(tm.tm_min), static_cast<unsigned>(tm.tm_sec));
  return buffer;
}

int64_t ParseFidoDate(const char* text) {
  if (text == nullptr) return 0;
  unsigned day = 0, year = 0, hour = 0, min = 0, sec = 0;
  char month[4] = {};
  const int fields = ScanDate(text, &day, month, &year, &hour, &min, &sec);
  if (fields < 1) return 0;  // nothing readable
  std::tm tm{};
  tm.tm_isdst = -1;
  tm.tm_mday = static_cast<int>(day);
  tm.tm_year = year < 70 ? static_cast<int>(year) + 100 : static_cast<int>(year);
  tm.tm_mon = MonthOf(month);
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_min = static_cast<int>(min);
  tm.tm_sec = static_cast<int>(sec);
  thread_local DayCache cache;
  int64_t t = 0;
  if (FieldsInRange(tm) && cache.Find(tm, &t)) return t;
  return Os().MakeLocalTime(&tm);
}
