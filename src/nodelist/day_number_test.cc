#include "nodelist/day_number.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(NewestNodelistTest, GreatestDayNumberAcrossTheNewYear) {
  const struct {
    std::vector<long long> numbers;
    size_t newest;
  } cases[] = {
      {{120, 127}, 1},
      {{127, 120}, 0},
      {{127, 127}, 0},                 // equal: the first listed
      {{362, 3}, 1},                   // last December against this January
      {{3, 355, 362, 10}, 3},
      {{99, 266}, 0},
      {{100, 266}, 1},                 // 100 is no January number: as written
      {{3, 265}, 1},                   // 265 is no December number: as written
      {{3, 362, 1000}, 2},             // not all day numbers: as written
      {{0, 362}, 1},                   // an empty extension (0) is no day number
      {{}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.numbers));
    EXPECT_EQ(c.newest, NewestNodelist(c.numbers));
  }
}

}  // namespace
