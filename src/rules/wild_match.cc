#include "rules/wild_match.h"

#include <cstring>

namespace {

constexpr int kAbandon = -2;  // the text ran out: no later start can match either

// Returns 1 (match), 0 (mismatch) or kAbandon. Both strings are NUL-terminated.
int DoMatch(const unsigned char* t, const unsigned char* p) {
  for (; *p; ++t, ++p) {
    if (*t == 0 && *p != '*') return kAbandon;
    switch (*p) {
      case '?':
        break;
      case '#':
        if (*t < '0' || *t > '9') return 0;
        break;
      case '$':
        if (*t <= 32) return 0;
        break;
      case '\\':
        if (p[1] != 0) ++p;  // a trailing backslash stands for itself
        if (*t != *p) return 0;
        break;
      case '*': {
        while (p[1] == '*') ++p;
        ++p;
        if (*p == 0) return 1;
        for (; *t; ++t) {
          int m = DoMatch(t, p);
          if (m != 0) return m;
        }
        return kAbandon;
      }
      case '[': {
        ++p;
        bool reverse = false;
        if (*p == '!') {
          reverse = true;
          ++p;
        }
        if (*p == 0) {  // "[" or "[!" ends the pattern: an empty set
          return reverse && t[1] == 0 ? 1 : 0;
        }
        bool matched = *p == *t;  // the first character is literal
        unsigned char last = *p;
        while (p[1] != 0 && p[1] != ']') {
          ++p;
          if (*p == '-' && p[1] != ']' && p[1] != 0) {
            ++p;
            if (*t >= last && *t <= *p) matched = true;
          } else if (*p == *t) {
            matched = true;
          }
          last = *p;
        }
        if (matched == reverse) return 0;
        if (p[1] == 0) return t[1] == 0 ? 1 : 0;  // an unterminated set ends the pattern
        ++p;  // on the "]"
        break;
      }
      default:
        if (*t != *p) return 0;
        break;
    }
  }
  return *t == 0 ? 1 : 0;
}

std::string Upper(const char* s) {
  std::string u = s;
  for (char& c : u) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return u;
}

}  // namespace

int WildMatch(const char* text, const char* pattern) {
  if (pattern && std::strcmp(pattern, "*") == 0) return 1;
  if (!text || !pattern) return 0;
  return DoMatch(reinterpret_cast<const unsigned char*>(text),
                 reinterpret_cast<const unsigned char*>(pattern)) == 1
             ? 1
             : 0;
}

int MatchPattern(const char* text, const char* pattern) {
  if (!pattern) return 0;
  if (std::strcmp(pattern, "*") == 0) return 1;
  if (!text) return 0;
  std::string t = Upper(text);
  std::string p = Upper(pattern);
  size_t start = 0;
  bool invert = false;
  if (!p.empty() && p[0] == '!') {
    invert = true;
    start = 1;
  }
  int result;
  if (start < p.size() && p[start] == '~') {
    result = t.find(p.c_str() + start + 1) != std::string::npos ? 1 : 0;
  } else {
    result = WildMatch(t.c_str(), p.c_str() + start);
  }
  return invert ? 1 - result : result;
}
