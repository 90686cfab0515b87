/*
 * Tests and converts text byte by byte; all case folding goes through Upper, which ignores the
 * locale.
 */
#include "core/str_util.h"

namespace {
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

bool IsAllDigits(const std::string& s) {
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool IsAllHex(const std::string& s) {
  for (char c : s) {
    // Folding first lets one A..F range serve both cases: 'f' becomes 'F' and passes, 'g' becomes
    // 'G' and fails.
    char u = Upper(c);
    if (!((u >= '0' && u <= '9') || (u >= 'A' && u <= 'F'))) return false;
  }
  return true;
}

void UpperCase(std::string* s) {
  for (char& c : *s) c = Upper(c);
}

std::string UpperCopy(const std::string& s) {
  std::string u = s;
  UpperCase(&u);
  return u;
}

bool EqualsIgnoreCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}
