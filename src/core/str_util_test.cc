/*
 * Checks the digit and hex tests with one table and the case functions with direct examples,
 * including bytes above 0x7F, which must neither pass as digits nor change case.
 */
#include "core/str_util.h"

#include <gtest/gtest.h>

namespace {

TEST(StrUtilTest, DigitAndHexTests) {
  const struct {
    const char* s;
    bool digits, hex;
  } kCases[] = {
      {"", true, true},          {"0123456789", true, true}, {"00ff", false, true},
      {"ABCDEF", false, true},   {"abcdefg", false, false},  {"12 3", false, false},
      {"-1", false, false},      {"0x1F", false, false},     {"\xB2", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(c.digits, IsAllDigits(c.s));
    EXPECT_EQ(c.hex, IsAllHex(c.s));
  }
}

TEST(StrUtilTest, CaseHandling) {
  std::string s = "Hello, World 1! \xE9t\xE9";
  UpperCase(&s);
  EXPECT_EQ("HELLO, WORLD 1! \xE9T\xE9", s);
  EXPECT_EQ("ABC{}", UpperCopy("abc{}"));
  EXPECT_TRUE(EqualsIgnoreCase("Sulvex.CFG", "sulvex.cfg"));
  EXPECT_FALSE(EqualsIgnoreCase("a", "ab"));
  // '[' and '{' lie 32 apart, just as 'A' and 'a' do, so folding by a single bit would wrongly
  // match them.
  EXPECT_FALSE(EqualsIgnoreCase("[", "{"));  // only letters fold
}

}  // namespace
