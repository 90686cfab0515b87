#include "rules/wild_match.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(WildMatchTest, Patterns) {
  struct Case {
    const char* text;
    const char* pattern;
    int match;
  };
  const Case kCases[] = {
      // "*" alone matches everything, the empty text included.
      {"", "*", 1},
      {"ANYTHING", "*", 1},
      {"", "", 1},
      {"A", "", 0},
      {"", "?", 0},
      {"", "A", 0},
      {"", "**", 1},
      {"", "*A", 0},
      // Literal bytes, exact case.
      {"ABC", "ABC", 1},
      {"ABC", "abc", 0},
      {"ABC", "AB", 0},
      {"AB", "ABC", 0},
      // Stars.
      {"0A1B2C3D.PKT", "*.PKT", 1},
      {"0A1B2C3D.PK", "*.PKT", 0},
      {".PKT", "*.PKT", 1},
      {"A.PKT.PKT", "*.PKT", 1},
      {"ABC", "A*", 1},
      {"ABC", "A***C", 1},
      {"ABC", "*B*", 1},
      {"ABC", "*D*", 0},
      {"AXBXC", "*X*X*", 1},
      {"AXBC", "*X*X*", 0},
      {"ABAB", "*AB", 1},
      {"ABA", "*AB", 0},
      // "?", "#" and "$".
      {"ABC", "A?C", 1},
      {"AC", "A?C", 0},
      {"A7C", "A#C", 1},
      {"AXC", "A#C", 0},
      {"00000001.MSG", "########.MSG", 1},
      {"A C", "A$C", 0},
      {"A\tC", "A$C", 0},
      {"A!C", "A$C", 1},
      {"A\xE9" "C", "A$C", 1},  // bytes above 127 are above blank too
      // Sets and ranges.
      {"B", "[ABC]", 1},
      {"D", "[ABC]", 0},
      {"D", "[!ABC]", 1},
      {"A", "[!ABC]", 0},
      {"M", "[A-Z]", 1},
      {"m", "[A-Z]", 0},
      {"5", "[0-9A-F]", 1},
      {"E", "[0-9A-F]", 1},
      {"G", "[0-9A-F]", 0},
      {"-", "[A-]", 1},   // "-" before "]" is literal
      {"]", "[]A]", 1},   // first character of a set is literal
      {"-", "[-A]", 1},
      {"!", "[!!]", 0},
      {"X", "[!!]", 1},
      {"\xE9", "[\xE0-\xEF]", 1},  // unsigned byte compare
      {"A", "[\xE0-\xEF]", 0},
      {"x.PKT", "*.[Pp][Kk][Tt]", 1},
      {"x.pKt", "*.[Pp][Kk][Tt]", 1},
      {"x.PKX", "*.[Pp][Kk][Tt]", 0},
      // An unterminated set ends at the end of the pattern.
      {"B", "[ABC", 1},
      {"BX", "[ABC", 0},
      {"", "[ABC", 0},
      // Escapes.
      {"*", "\\*", 1},
      {"A", "\\*", 0},
      {"?X", "\\?X", 1},
      {"[", "\\[", 1},
      {"\\", "\\", 1},
      {"A#", "A\\#", 1},
      {"A1", "A\\#", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + c.text);
    EXPECT_EQ(c.match, WildMatch(c.text, c.pattern));
  }
}

TEST(WildMatchTest, NullArguments) {
  EXPECT_EQ(1, WildMatch(nullptr, "*"));
  EXPECT_EQ(0, WildMatch(nullptr, "A"));
  EXPECT_EQ(0, WildMatch("A", nullptr));
}

// Many stars against a long text that almost matches: the abandon rule keeps this quick.
TEST(WildMatchTest, AbandonsWhenTheTextRunsOut) {
  std::string text(200, 'A');
  EXPECT_EQ(0, WildMatch(text, "*A*A*A*A*A*A*A*A*A*A*A*A*B"));
  EXPECT_EQ(1, WildMatch(text + "B", "*A*A*A*A*A*A*A*A*A*A*A*A*B"));
}

TEST(MatchPatternTest, Patterns) {
  struct Case {
    const char* text;
    const char* pattern;
    int match;
  };
  const Case kCases[] = {
      {nullptr, "*", 1},
      {nullptr, "John*", 0},
      {nullptr, "!John", 0},
      {"", "*", 1},
      {"John Doe", "john doe", 1},
      {"john doe", "JOHN*", 1},
      {"John Doe", "!*doe*", 0},
      {"John Smith", "!*doe*", 1},
      {"Jane DOE", "!*Doe*", 0},
      {"Re: hello world", "~WORLD", 1},
      {"Re: hello world", "~w*d", 0},  // no wildcards after "~"
      {"Re: hello world", "!~world", 0},
      {"Re: hello", "!~world", 1},
      {"anything", "~", 1},
      {"a*b", "~*", 1},
      {"Line one\rLine two\r", "*TWO*", 1},
      {"", "!", 0},  // "!" inverts the empty pattern, which only the empty text matches
      {"x", "!", 1},
      {"\xE9t\xE9", "\xC9T\xC9", 0},  // only ASCII letters change case
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.pattern) + " vs " + (c.text ? c.text : "(null)"));
    EXPECT_EQ(c.match, MatchPattern(c.text, c.pattern));
  }
  EXPECT_EQ(0, MatchPattern("x", nullptr));
}

}  // namespace
