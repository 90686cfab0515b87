#ifndef SULVEX_RULES_WILD_MATCH_H_
#define SULVEX_RULES_WILD_MATCH_H_

// The pattern language of masks and file-name matching.
//
// Wildcards: "*" any sequence (also empty), "?" any one character, "#" one decimal digit,
// "$" one character above blank (code > 32), "[set]" / "[!set]" one character in / not in the
// set (ranges "a-z" by unsigned byte; the first character of a set and a "-" before "]" are
// literal; an unterminated set ends at the end of the pattern), "\c" the character c itself.
// Everything else compares byte for byte: callers upper-case both sides to ignore case.

#include <string>

// 1 when text matches pattern as a whole, else 0. A pattern of exactly "*" matches anything,
// also a null or empty text; otherwise a null text or pattern matches nothing.
int WildMatch(const char* text, const char* pattern);
inline int WildMatch(const std::string& text, const std::string& pattern) {
  return WildMatch(text.c_str(), pattern.c_str());
}

// The test of name, subject, control-line and text masks: 1 or 0. "*" matches anything (also
// a null text); otherwise ASCII letters compare ignoring case, a leading "!" inverts the
// result, and a pattern (after the "!") beginning with "~" asks whether the text contains the
// rest as a plain substring; any other pattern is a WildMatch. A null pattern matches nothing.
int MatchPattern(const char* text, const char* pattern);
inline int MatchPattern(const std::string& text, const std::string& pattern) {
  return MatchPattern(text.c_str(), pattern.c_str());
}

#endif  // SULVEX_RULES_WILD_MATCH_H_
