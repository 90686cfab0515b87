#ifndef SULVEX_CORE_WILD_MATCH_H_
#define SULVEX_CORE_WILD_MATCH_H_

// The pattern language of masks and file-name matching.
//
// Wildcards: "*" any sequence (also empty), "?" any one character, "#" one decimal digit,
// "$" one character above blank (code > 32), "[set]" / "[!set]" one character in / not in the
// set (ranges "a-z" by unsigned byte; the first character of a set and a "-" before "]" are
// literal; an unterminated set ends at the end of the pattern), "\c" the character c itself.
// Everything else compares byte for byte: callers upper-case both sides to ignore case.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/same_bytes.h"

// 1 when text matches pattern as a whole, else 0. A pattern of exactly "*" matches anything,
// also a null or empty text; otherwise a null text or pattern matches nothing.
int WildMatch(const char* text, const char* pattern);
inline int WildMatch(const std::string& text, const std::string& pattern) {
  return WildMatch(text.c_str(), pattern.c_str());
}
// The matcher's own result for non-null text and pattern, "*" not special-cased: 1 match, 0
// mismatch, -2 the text ran out while the pattern wanted more (no later start can match).
int WildMatchResult(const char* text, const char* pattern);

// The test of name, subject, control-line and text masks: 1 or 0. "*" matches anything (also
// a null text); otherwise ASCII letters compare ignoring case, a leading "!" inverts the
// result, and a pattern (after the "!") beginning with "~" asks whether the text contains the
// rest as a plain substring; any other pattern is a WildMatch. A null pattern matches nothing.
int MatchPattern(const char* text, const char* pattern);
inline int MatchPattern(const std::string& text, const std::string& pattern) {
  return MatchPattern(text.c_str(), pattern.c_str());
}

// A MatchPattern pattern analysed once: its "!" and "~" marks taken off and the rest
// upper-cased, so that each test only upper-cases the text.
struct PreparedPattern {
  std::string source;   // the pattern as given
  std::string test;     // upper-cased, without the "!" and "~" marks
  bool null = true;     // no pattern: matches nothing
  bool any = false;     // exactly "*": matches anything, also a null text
  bool invert = false;  // a leading "!"
  bool substring = false;  // "~": test is a plain substring
  // How the test runs, chosen by PreparePattern: the general matcher, or for test patterns
  // that are a plain run of bytes with stars only around it (and for "~"), a direct compare or
  // search of the run, test[run_begin, run_begin + run_len).
  uint8_t shape = 0;  // 0: the general matcher, else one of the shapes below
  static constexpr uint8_t kShapeWild = 0;      // the general matcher
  static constexpr uint8_t kShapeExact = 1;     // "RUN": the text is the run
  static constexpr uint8_t kShapePrefix = 2;    // "RUN*": the text begins with it
  static constexpr uint8_t kShapeSuffix = 3;    // "*RUN": the text ends with it
  static constexpr uint8_t kShapeContains = 4;  // "*RUN*" or "~" RUN: the text contains it
  size_t run_begin = 0;
  size_t run_len = 0;
  // The offset in the run of the byte that long texts are searched for: a byte that cannot
  // fold (one pass instead of one per letter case), else a rare letter.
  size_t run_anchor = 0;
  // The test without a call (DirectShapeResult): one of the kDirect values below, and for
  // kDirectStart and kDirectContains the first and last run bytes as keys: a text byte c
  // reads as the run byte when (c | fold) == key (fold 0x20 for letters, else 0).
  uint8_t direct = 0;
  uint8_t first_key = 0;
  uint8_t first_fold = 0;
  uint8_t final_key = 0;
  uint8_t final_fold = 0;
  static constexpr uint8_t kDirectNull = 0;      // matches nothing
  static constexpr uint8_t kDirectAny = 1;       // matches anything
  static constexpr uint8_t kDirectCall = 2;      // the full test
  static constexpr uint8_t kDirectSuffix = 3;    // "*RUN": only a text shorter than the run
  static constexpr uint8_t kDirectStart = 4;     // "RUN" or "RUN*"
  static constexpr uint8_t kDirectContains = 5;  // "*RUN*" or "~"
};

// Fills *out from pattern (null allowed).
void PreparePattern(const char* pattern, PreparedPattern* out);
// The same as MatchPattern(text, the pattern *prepared was made from).
int MatchPattern(const char* text, const PreparedPattern& prepared);
// The same for the text of text[0, size) up to its first NUL, when text[size] is readable and
// NUL (a std::string's c_str() and size()): the size spares a strlen. text may be null.
int MatchPatternSized(const char* text, size_t size, const PreparedPattern& prepared);

// True when the n bytes at t, ASCII letters upper-cased, equal the n bytes at p.
inline bool SameFoldedRun(const unsigned char* t, const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = t[i];
    if (c != p[i] && static_cast<unsigned char>(c - 'a') < 26 && c - 32 == p[i]) continue;
    if (c != p[i]) return false;
  }
  return true;
}

// The result of the direct shape of prepared on text[0, size) up to its first NUL (text not
// null), when told without a call: "RUN" and "RUN*" at once, "*RUN*" in texts shorter than 64
// bytes, and any run longer than the text; else -1, and the full test must decide. A null or
// "*" pattern gives its own result. Nothing at or after text[size] is read.
inline int DirectShapeResult(const char* text, size_t size, const PreparedPattern& prepared) {
  using P = PreparedPattern;
  const uint8_t mode = prepared.direct;
  if (mode <= P::kDirectAny) return mode == P::kDirectAny ? 1 : 0;
  if (mode == P::kDirectCall) return -1;
  const size_t n = prepared.run_len;
  const int missing = prepared.invert ? 1 : 0;
  if (size < n) return missing;
  if (mode == P::kDirectSuffix) return -1;
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* run =
      reinterpret_cast<const unsigned char*>(prepared.test.data()) + prepared.run_begin;
  const unsigned char first = prepared.first_key;
  const unsigned char first_fold = prepared.first_fold;
  if (mode == P::kDirectStart) {
    if ((t[0] | first_fold) != first) return missing;
    bool found = SameFoldedRun(t + 1, run + 1, n - 1);
    if (found && prepared.shape == P::kShapeExact) found = n == size || t[n] == 0;
    return found ? 1 - missing : missing;
  }
  if (size >= 64) return -1;  // long texts are searched with memchr
  const unsigned char final_key = prepared.final_key;
  const unsigned char final_fold = prepared.final_fold;
  const unsigned char* last = t + (size - n);
  for (const unsigned char* at = t; at <= last; ++at) {
    if ((*at | first_fold) != first) continue;
    if ((at[n - 1] | final_fold) != final_key) continue;
    if (n > 2 && !SameFoldedRun(at + 1, run + 1, n - 2)) continue;
    // The first occurrence counts only before a NUL.
    const bool found = at == t || std::memchr(t, 0, static_cast<size_t>(at - t)) == nullptr;
    return found ? 1 - missing : missing;
  }
  return missing;
}

inline int MatchPattern(const char* text, size_t size, const PreparedPattern& prepared) {
  if (prepared.direct <= PreparedPattern::kDirectAny) {
    return prepared.direct == PreparedPattern::kDirectAny ? 1 : 0;
  }
  if (!text) return 0;
  const int direct = DirectShapeResult(text, size, prepared);
  return direct >= 0 ? direct : MatchPatternSized(text, size, prepared);
}
inline int MatchPattern(const std::string& text, const PreparedPattern& prepared) {
  return MatchPattern(text.c_str(), text.size(), prepared);
}
// The same for a fixed-size field: its text ends at its first NUL or at size, and nothing
// after the field is read.
int MatchPatternField(const char* field, size_t size, const PreparedPattern& prepared);

// True for the pattern "*", which matches anything and needs no prepared form.
inline bool IsAnyPattern(const std::string& pattern) {
  return pattern.size() == 1 && pattern[0] == '*';
}

// The prepared form of pattern, kept in *cache and made again only when pattern differs from
// the one it was made from (for masks whose patterns are plain public strings).
inline const PreparedPattern& PreparedFor(const std::string& pattern, PreparedPattern* cache) {
  if (cache->null || cache->source.size() != pattern.size() ||
      !SameBytes(cache->source.data(), pattern.data(), pattern.size())) {
    PreparePattern(pattern.c_str(), cache);
  }
  return *cache;
}

#endif  // SULVEX_CORE_WILD_MATCH_H_
