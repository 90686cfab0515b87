#include "msg/kludge_names.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

namespace {

// Every length from 1 to 8: each is read by its own loads.
constexpr std::string_view kNames[] = {kNameVia, kNameFmpt, kNameTopt,     kNameIntl,
                                       kNameFlags, kNameMsgId, "A",       "\001:/9@[`{",
                                       "A/",     "K/S",     "DIR"};

// FoldedName says what NameIs says, for every letter case of the names, for bytes next to
// the letters in the code table ('@', '[', '`', '{' and those with bit 5 or bit 7 changed), for
// other lengths, and for random texts of the names' lengths.
TEST(KludgeNamesTest, FoldedNameIsNameIs) {
  std::mt19937 rng(16);
  const std::string kBytes = std::string("AZaz@[`{\001\041:\032/\017 09\x80\xC1\xE1\xFF") + '\0';
  for (std::string_view name : kNames) {
    const std::string upper(name);
    SCOPED_TRACE(upper);
    const FoldedName folded(upper);
    EXPECT_TRUE(folded.Is(upper));
    EXPECT_FALSE(folded.Is(upper.data(), upper.size() - 1));
    EXPECT_FALSE(folded.Is(upper + "X"));
    // Every letter case.
    for (unsigned cases = 0; cases < (1u << upper.size()); ++cases) {
      std::string s = upper;
      for (size_t i = 0; i < s.size(); ++i) {
        if ((cases >> i & 1) && s[i] >= 'A' && s[i] <= 'Z') s[i] = static_cast<char>(s[i] + 32);
      }
      ASSERT_TRUE(folded.Is(s)) << s;
    }
    // One byte changed by bit 5, bit 7, both, or bit 0: a match only for a letter's case.
    for (size_t i = 0; i < upper.size(); ++i) {
      for (unsigned bits : {0x20u, 0x80u, 0xA0u, 0x01u}) {
        std::string s = upper;
        s[i] = static_cast<char>(static_cast<unsigned char>(s[i]) ^ bits);
        ASSERT_EQ(NameIs(s.data(), s.size(), upper), folded.Is(s)) << i << " " << bits;
      }
    }
    // Random texts of the same length, mostly near the name.
    for (int n = 0; n < 3000; ++n) {
      std::string s = upper;
      for (int k = static_cast<int>(rng() % 3); k >= 0; --k) {
        s[rng() % s.size()] = kBytes[rng() % kBytes.size()];
      }
      ASSERT_EQ(NameIs(s.data(), s.size(), upper), folded.Is(s)) << s;
    }
  }
}

}  // namespace
