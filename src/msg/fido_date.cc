#include "msg/fido_date.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/platform.h"

namespace {

const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 'a' + 'A') : *a;
    char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 'a' + 'A') : *b;
    if (x != y) return false;
  }
  return *a == *b;
}

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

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

int ScanDate(const char* text, unsigned* day, char* month, unsigned* year, unsigned* hour,
             unsigned* min, unsigned* sec) {
  DateScanner s(text);
  if (!s.Number(day)) return 0;
  if (!s.Word(month)) return 1;
  if (!s.Number(year)) return 2;
  if (!s.Number(hour)) return 3;
  if (!s.Literal(':') || !s.Number(min)) return 4;
  if (!s.Literal(':') || !s.Number(sec)) return 5;
  return 6;
}

}  // namespace

const char* FidoDateText(int64_t t) {
  static char buffer[20];
  std::tm tm{};
  Os().LocalTime(t, &tm);
  unsigned mon = tm.tm_mon >= 0 && tm.tm_mon < 12 ? static_cast<unsigned>(tm.tm_mon) : 0;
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
  tm.tm_mon = 0;
  for (int i = 0; i < 12; ++i) {
    if (SameIgnoringCase(kMonths[i], month)) {
      tm.tm_mon = i;
      break;
    }
  }
  tm.tm_hour = static_cast<int>(hour);
  tm.tm_min = static_cast<int>(min);
  tm.tm_sec = static_cast<int>(sec);
  return Os().MakeLocalTime(&tm);
}
