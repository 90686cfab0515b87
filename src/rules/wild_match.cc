#include "rules/wild_match.h"

#include <cstring>
#include <string_view>

namespace {

using Byte = unsigned char;

constexpr int kAbandon = -2;  // the text ran out: no later start can match either

// A pattern byte that stands for itself, unescaped.
bool IsPlain(Byte c) {
  return c != 0 && c != '*' && c != '?' && c != '#' && c != '$' && c != '[' && c != '\\';
}

int DoMatch(const Byte* t, const Byte* end, const Byte* p);

// The rest p of a pattern after a run of "*" (p not empty, not "*") tried at every text
// position from t on: the first non-zero result, or kAbandon when the text runs out. The
// result is never 0. Positions whose byte differs from a literal first pattern element fail
// at once, so they are skipped with memchr; a run of plain bytes followed by "*" can only
// succeed at its first occurrence (later ones are tried by that "*"), and one that ends the
// pattern only at the end of the text.
int MatchAfterStar(const Byte* t, const Byte* end, const Byte* p) {
  Byte first;
  if (IsPlain(*p)) {
    size_t n = 1;
    while (IsPlain(p[n])) ++n;
    const size_t left = static_cast<size_t>(end - t);
    if (p[n] == 0) return left >= n && std::memcmp(end - n, p, n) == 0 ? 1 : kAbandon;
    if (p[n] == '*' && n > 1) {
      const std::string_view text(reinterpret_cast<const char*>(t), left);
      const size_t at = text.find(std::string_view(reinterpret_cast<const char*>(p), n));
      if (at == std::string_view::npos) return kAbandon;
      return DoMatch(t + at + n, end, p + n);
    }
    first = *p;
  } else if (*p == '\\') {
    first = p[1] != 0 ? p[1] : '\\';  // a trailing backslash stands for itself
  } else {
    for (; t < end; ++t) {
      const int m = DoMatch(t, end, p);
      if (m != 0) return m;
    }
    return kAbandon;
  }
  for (;;) {
    t = static_cast<const Byte*>(std::memchr(t, first, static_cast<size_t>(end - t)));
    if (!t) return kAbandon;
    const int m = DoMatch(t, end, p);
    if (m != 0) return m;
    ++t;
  }
}

// Returns 1 (match), 0 (mismatch) or kAbandon. The text runs from t to end (*end == 0, no NUL
// before it); the pattern is NUL-terminated.
int DoMatch(const Byte* t, const Byte* end, const Byte* p) {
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
        return MatchAfterStar(t, end, p);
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
        Byte last = *p;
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

int WildMatchN(const char* text, size_t len, const char* pattern) {
  if (pattern[0] == '*' && pattern[1] == 0) return 1;
  const Byte* t = reinterpret_cast<const Byte*>(text);
  return DoMatch(t, t + len, reinterpret_cast<const Byte*>(pattern)) == 1 ? 1 : 0;
}

// Copies n bytes from src to dst with the ASCII letters a-z upper-cased, branch-free so the
// compiler can vectorise the loop.
void UpperCopy(const char* src, size_t n, char* dst) {
  for (size_t i = 0; i < n; ++i) {
    const Byte c = static_cast<Byte>(src[i]);
    dst[i] = static_cast<char>(c - (static_cast<Byte>(c - 'a') < 26 ? 32 : 0));
  }
}

// The upper-cased copy of text in a buffer reused by every call (it only grows), so matching
// allocates nothing once the buffer has reached the longest text.
std::string_view UpperText(const char* text) {
  thread_local std::string buf;
  const size_t n = std::strlen(text);
  if (buf.size() < n + 1) buf.resize(n + 1);
  UpperCopy(text, n, &buf[0]);
  buf[n] = 0;
  return std::string_view(buf.data(), n);
}

}  // namespace

int WildMatch(const char* text, const char* pattern) {
  if (pattern && std::strcmp(pattern, "*") == 0) return 1;
  if (!text || !pattern) return 0;
  return WildMatchN(text, std::strlen(text), pattern);
}

int WildMatchResult(const char* text, const char* pattern) {
  const Byte* t = reinterpret_cast<const Byte*>(text);
  return DoMatch(t, t + std::strlen(text), reinterpret_cast<const Byte*>(pattern));
}

void PreparePattern(const char* pattern, PreparedPattern* out) {
  out->null = pattern == nullptr;
  out->source = pattern ? pattern : "";
  out->any = out->source == "*";
  size_t start = 0;
  out->invert = !out->source.empty() && out->source[0] == '!';
  if (out->invert) start = 1;
  out->substring = start < out->source.size() && out->source[start] == '~';
  if (out->substring) ++start;
  out->test.resize(out->source.size() - start);
  UpperCopy(out->source.data() + start, out->test.size(), &out->test[0]);
}

int MatchPattern(const char* text, const PreparedPattern& prepared) {
  if (prepared.null) return 0;
  if (prepared.any) return 1;
  if (!text) return 0;
  const std::string_view t = UpperText(text);
  int result;
  if (prepared.substring) {
    result = t.find(prepared.test) != std::string_view::npos ? 1 : 0;
  } else {
    result = WildMatchN(t.data(), t.size(), prepared.test.c_str());
  }
  return prepared.invert ? 1 - result : result;
}

int MatchPattern(const char* text, const char* pattern) {
  if (!pattern) return 0;
  if (std::strcmp(pattern, "*") == 0) return 1;
  if (!text) return 0;
  thread_local PreparedPattern prepared;
  PreparePattern(pattern, &prepared);
  return MatchPattern(text, prepared);
}
