#ifndef SULVEX_RULES_WILD_MATCH_H_
#define SULVEX_RULES_WILD_MATCH_H_

// The pattern language of masks and file-name matching.
//
// Wildcards: "*" any sequence (also empty), "?" any one character, "#" one decimal digit,
// "$" one character above blank (code > 32), "[set]" / "[!set]" one character in / not in the
// set (ranges "a-z" by unsigned byte; the first character of a set and a "-" before "]" are
// literal; an unterminated set ends at the end of the pattern), "\c" the character c itself.
// Everything else compares byte for byte: callers upper-case both sides to ignore case.

#include <cstddef>
#include <cstdint>
#include <string>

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
  uint8_t shape = 0;  // 0: the general matcher
  size_t run_begin = 0;
  size_t run_len = 0;
  // The offset in the run of the byte that long texts are searched for: a byte that cannot
  // fold (one pass instead of one per letter case), else a rare letter.
  size_t run_anchor = 0;
};

// Fills *out from pattern (null allowed).
void PreparePattern(const char* pattern, PreparedPattern* out);
// The same as MatchPattern(text, the pattern *prepared was made from).
int MatchPattern(const char* text, const PreparedPattern& prepared);
// The same for the text of text[0, size) up to its first NUL, when text[size] is readable and
// NUL (a std::string's c_str() and size()): the size spares a strlen. text may be null.
int MatchPatternSized(const char* text, size_t size, const PreparedPattern& prepared);
inline int MatchPattern(const char* text, size_t size, const PreparedPattern& prepared) {
  if (prepared.null) return 0;
  if (prepared.any) return 1;
  if (!text) return 0;
  // A direct shape needs at least the run: a shorter text fails without a call.
  if (prepared.shape != 0 && size < prepared.run_len) return prepared.invert ? 1 : 0;
  return MatchPatternSized(text, size, prepared);
}
inline int MatchPattern(const std::string& text, const PreparedPattern& prepared) {
  return MatchPattern(text.c_str(), text.size(), prepared);
}
// The same for a fixed-size field: its text ends at its first NUL or at size, and nothing
// after the field is read.
int MatchPatternField(const char* field, size_t size, const PreparedPattern& prepared);

// The prepared form of pattern, kept in *cache and made again only when pattern differs from
// the one it was made from (for masks whose patterns are plain public strings).
inline const PreparedPattern& PreparedFor(const std::string& pattern, PreparedPattern* cache) {
  if (cache->null || cache->source != pattern) PreparePattern(pattern.c_str(), cache);
  return *cache;
}

#endif  // SULVEX_RULES_WILD_MATCH_H_
