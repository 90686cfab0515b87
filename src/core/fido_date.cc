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

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr uint32_t Word(char a, char b, char c) {
  return static_cast<uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(c)) << 16;
}

// The month (0..11) of the word a b c (NUL for missing characters), ignoring ASCII case; 0
// (January) when it names none. The word is compared as one number, by a switch (a few
// compares, where a search of the twelve names costs up to twelve).
int MonthOf(char a, char b, char c) {
  switch (Word(AsciiUpper(a), AsciiUpper(b), AsciiUpper(c))) {
    case Word('F', 'E', 'B'): return 1;
    case Word('M', 'A', 'R'): return 2;
    case Word('A', 'P', 'R'): return 3;
    case Word('M', 'A', 'Y'): return 4;
    case Word('J', 'U', 'N'): return 5;
    case Word('J', 'U', 'L'): return 6;
    case Word('A', 'U', 'G'): return 7;
    case Word('S', 'E', 'P'): return 8;
    case Word('O', 'C', 'T'): return 9;
    case Word('N', 'O', 'V'): return 10;
    case Word('D', 'E', 'C'): return 11;
    default: return 0;  // "JAN" and every word that names no month
  }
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
int TwoDigits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// The calendar fields of a date text, as std::tm numbers them (year since 1900, month 0..11).
struct DateFields {
  int year = 0, mon = 0, mday = 0, hour = 0, min = 0, sec = 0;
};

// Two-digit years below 70 are of the 2000s.
int TmYear(unsigned year) {
  return year < 70 ? static_cast<int>(year) + 100 : static_cast<int>(year);
}

// True when text has the form writers use, "DD Mon YY  HH:MM:SS" (blanks as shown, a month
// of three bytes other than white space), with its fields in *f: the scanner would read the
// same six fields from it, which are taken from their places directly (a date is read for
// every message).
bool ReadUsualForm(const char* t, DateFields* f) {
  if (!(IsDigit(t[0]) && IsDigit(t[1]) && t[2] == ' ' && t[3] != 0 && !IsSpace(t[3]) &&
        t[4] != 0 && !IsSpace(t[4]) && t[5] != 0 && !IsSpace(t[5]) && t[6] == ' ' &&
        IsDigit(t[7]) && IsDigit(t[8]) && t[9] == ' ' && t[10] == ' ' && IsDigit(t[11]) &&
        IsDigit(t[12]) && t[13] == ':' && IsDigit(t[14]) && IsDigit(t[15]) && t[16] == ':' &&
        IsDigit(t[17]) && IsDigit(t[18]))) {
    return false;
  }
  f->mday = TwoDigits(t);
  f->mon = MonthOf(t[3], t[4], t[5]);
  f->year = TmYear(static_cast<unsigned>(TwoDigits(t + 7)));
  f->hour = TwoDigits(t + 11);
  f->min = TwoDigits(t + 14);
  f->sec = TwoDigits(t + 17);
  return true;
}

// Any other text, read by the scanner. False when not even the day can be read.
bool ScanDate(const char* text, DateFields* f) {
  unsigned day = 0, year = 0, hour = 0, min = 0, sec = 0;
  char month[4] = {};
  DateScanner s(text);
  if (!s.Number(&day)) return false;
  if (s.Word(month) && s.Number(&year) && s.Number(&hour) && s.Literal(':') &&
      s.Number(&min) && s.Literal(':')) {
    s.Number(&sec);
  }
  f->mday = static_cast<int>(day);
  f->mon = MonthOf(month[0], month[1], month[2]);
  f->year = TmYear(year);
  f->hour = static_cast<int>(hour);
  f->min = static_cast<int>(min);
  f->sec = static_cast<int>(sec);
  return true;
}

std::tm ToTm(const DateFields& f) {
  std::tm tm{};
  tm.tm_isdst = -1;
  tm.tm_year = f.year;
  tm.tm_mon = f.mon;
  tm.tm_mday = f.mday;
  tm.tm_hour = f.hour;
  tm.tm_min = f.min;
  tm.tm_sec = f.sec;
  return tm;
}

bool IsLeapYear(int tm_year) {
  const int y = tm_year + 1900;
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// True when every field is in its ordinary range, so that the conversion carries none of them
// into another (mon is always 0..11 here).
bool FieldsInRange(const DateFields& f) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int days = kDays[f.mon] + (f.mon == 1 && IsLeapYear(f.year) ? 1 : 0);
  return f.mday >= 1 && f.mday <= days && f.hour >= 0 && f.hour < 24 && f.min >= 0 &&
         f.min < 60 && f.sec >= 0 && f.sec < 60;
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
  // constexpr, so that the per-thread cache needs no guard for its construction.
  constexpr explicit DayCache(uint64_t serial = 0) : serial_(serial) {}

  // The time of a text in the usual form that begins with the same 11 bytes ("DD Mon YY  ")
  // as the last one Find answered from the kept day, read from its time of day alone; false
  // when that does not apply (then the text is read in full).
  bool FindSameDay(const char* text, int64_t* t) const {
    if (!same_day_valid_) return false;
    for (size_t i = 0; i < sizeof same_day_; ++i) {
      if (text[i] != same_day_[i]) return false;  // stops at the text's NUL: none in same_day_
    }
    return SameDayTime(text, t);
  }

  // FindSameDay for a text with at least kFidoDateFieldSize readable bytes: the 11 bytes are
  // compared as two overlapping words (a NUL among them differs, as same_day_ holds none).
  // Reads text[0, 19) at most: the field's last byte, taken as NUL, is never looked at.
  bool FindSameDayInField(const char* text, int64_t* t) const {
    if (!same_day_valid_) return false;
    uint64_t head, tail;
    std::memcpy(&head, text, sizeof head);
    std::memcpy(&tail, text + sizeof same_day_ - sizeof tail, sizeof tail);
    if (head != same_day_head_ || tail != same_day_tail_) return false;
    return SameDayTime(text, t);
  }

  // After Find answered for text, a text in the usual form: its day's 11 bytes, for
  // FindSameDay.
  void RememberSameDay(const char* text) {
    std::memcpy(same_day_, text, sizeof same_day_);
    std::memcpy(&same_day_head_, same_day_, sizeof same_day_head_);
    std::memcpy(&same_day_tail_, same_day_ + sizeof same_day_ - sizeof same_day_tail_,
                sizeof same_day_tail_);
    same_day_valid_ = true;
  }

  // The time of the text whose first 11 bytes are those of the kept day: its time of day
  // "HH:MM:SS" after them, read alone; false when it is not in that form or the zone may
  // have changed.
  bool SameDayTime(const char* text, int64_t* t) const {
    const char* c = text + sizeof same_day_;
    if (!(IsDigit(c[0]) && IsDigit(c[1]) && c[2] == ':' && IsDigit(c[3]) && IsDigit(c[4]) &&
          c[5] == ':' && IsDigit(c[6]) && IsDigit(c[7]))) {
      return false;
    }
    const int hour = TwoDigits(c), min = TwoDigits(c + 3), sec = TwoDigits(c + 6);
    if (hour >= 24 || min >= 60 || sec >= 60) return false;
    if (Os().TimeZoneSerial() != serial_ || serial_ == 0) return false;
    *t = start_ + hour * 3600 + min * 60 + sec;
    return true;
  }

  // The time of f (fields in range), or false when it must be converted in full.
  bool Find(const DateFields& f, int64_t* t) {
    const uint64_t serial = Os().TimeZoneSerial();
    if (serial == 0) return false;
    if (serial != serial_) *this = DayCache(serial);
    const int key = DayKey(f);
    if (key != day_ && key == last_miss_) Keep(f, key);
    if (key != day_) {
      last_miss_ = key;
      return false;
    }
    if (!uniform_) return false;  // the offset changes that day
    *t = start_ + f.hour * 3600 + f.min * 60 + f.sec;
    return true;
  }

 private:
  static constexpr int kNoDay = INT_MIN;

  static int DayKey(const DateFields& f) { return f.year * 372 + f.mon * 31 + f.mday; }

  // The time of 00:00 on day mday of the month (mday may be one past its end); -1 when that
  // local time does not exist as written (it falls into a gap) or cannot be converted.
  static int64_t Midnight(const DateFields& day, int mday) {
    std::tm tm{};
    tm.tm_isdst = -1;
    tm.tm_year = day.year;
    tm.tm_mon = day.mon;
    tm.tm_mday = mday;
    const int64_t t = Os().MakeLocalTime(&tm);
    if (t == -1 || tm.tm_hour != 0 || tm.tm_min != 0 || tm.tm_sec != 0) return -1;
    return t;
  }

  // True when t - 86400, where t is the time of 00:00 of day, showed 00:00 of the day before:
  // no clock was set back during that day, which could make the first times of this day come
  // twice (a clock set back by up to a day just after 00:00 of this day repeats them too).
  static bool FollowsAWholeDay(int64_t t, const DateFields& day) {
    std::tm before{};
    if (!Os().LocalTime(t - 86400, &before)) return false;
    std::tm midnight{};
    midnight.tm_year = day.year;
    midnight.tm_mon = day.mon;
    midnight.tm_mday = day.mday;
    return CalendarToSeconds(before) == CalendarToSeconds(midnight) - 86400;
  }

  void Keep(const DateFields& f, int key) {
    day_ = key;
    same_day_valid_ = false;
    start_ = Midnight(f, f.mday);
    const int64_t next = Midnight(f, f.mday + 1);
    // The next day must be whole too: a clock set back early on it would repeat the last
    // times of this day, and which of the two a full conversion gives is not ours to guess.
    const int64_t after = Midnight(f, f.mday + 2);
    uniform_ = start_ != -1 && next != -1 && after != -1 && next - start_ == 86400 &&
               after - next == 86400 && FollowsAWholeDay(start_, f);
  }

  uint64_t serial_;
  int day_ = kNoDay;
  bool uniform_ = false;
  int64_t start_ = 0;
  int last_miss_ = kNoDay;  // the day of the last date converted in full
  char same_day_[11] = {};   // the first bytes of a usual-form text of the kept day
  uint64_t same_day_head_ = 0;  // same_day_[0, 8) as a word
  uint64_t same_day_tail_ = 0;  // same_day_[3, 11) as a word
  bool same_day_valid_ = false;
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

namespace {

// One per thread; constexpr-constructed and trivially destroyed, so it needs no guard.
thread_local DayCache t_day_cache;

// ParseFidoDate after the kept day's shortcut did not apply.
int64_t ParseInFull(const char* text) {
  DayCache& cache = t_day_cache;
  int64_t t = 0;
  DateFields f;
  const bool usual = ReadUsualForm(text, &f);
  if (!usual && !ScanDate(text, &f)) return 0;  // nothing readable
  if (FieldsInRange(f) && cache.Find(f, &t)) {
    if (usual) cache.RememberSameDay(text);
    return t;
  }
  std::tm tm = ToTm(f);
  return Os().MakeLocalTime(&tm);
}

}  // namespace

int64_t ParseFidoDate(const char* text) {
  if (text == nullptr) return 0;
  int64_t t = 0;
  // The dates of the messages of a packet or base mostly fall on the day of the one before.
  if (t_day_cache.FindSameDay(text, &t)) return t;
  return ParseInFull(text);
}

int64_t ParseFidoDateField(const char* field) {
  int64_t t = 0;
  // The shortcut reads field[0, 19) only, all in the text when it applies.
  if (t_day_cache.FindSameDayInField(field, &t)) return t;
  char text[kFidoDateFieldSize];
  std::memcpy(text, field, sizeof text);
  text[sizeof text - 1] = '\0';
  return ParseInFull(text);
}
