#ifndef SULVEX_CORE_STR_UTIL_H_
#define SULVEX_CORE_STR_UTIL_H_

// Small text tests and conversions. Only ASCII letters change case; other bytes stay.

#include <string>

// True when every character is a decimal digit (the empty text passes).
bool IsAllDigits(const std::string& s);
// True when every character is a hexadecimal digit, either case (the empty text passes).
bool IsAllHex(const std::string& s);
// Upper-cases a..z in place.
void UpperCase(std::string* s);
// An upper-cased copy.
std::string UpperCopy(const std::string& s);
// True when a and b are equal ignoring the case of ASCII letters.
bool EqualsIgnoreCase(const std::string& a, const std::string& b);

#endif  // SULVEX_CORE_STR_UTIL_H_
