#include "msg/fido_date.h"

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
  int fields = std::sscanf(text, "%2u %3s %2u  %2u:%2u:%2u", &day, month, &year, &hour, &min,
                           &sec);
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
