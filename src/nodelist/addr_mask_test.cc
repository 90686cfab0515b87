/*
 * Runs MatchesAddrMask over a table of masks and addresses, both parsed from text, with two own
 * addresses set up and no nodelist added. The rows cover each mark, its negation, and plain
 * wildcard masks.
 */
#include "nodelist/addr_mask.h"

#include <string>

#include <gtest/gtest.h>

#include "core/settings.h"
#include "core/test_util.h"
#include "msg/own_addr.h"

namespace {

FtnAddr P(const char* text) {
  FtnAddr a;
  a.Parse(text);
  return a;
}

class FtnAddrMaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRun();
    // These two are what the "@" rows are judged by; 2:345/7 shares their net but is not an own
    // address.
    MainAddress() = P("2:345/6");
    AddAka(P("2:345/6.1"), P("*"));
  }
  void TearDown() override { ResetRun(); }
};

TEST_F(FtnAddrMaskTest, MatchesMask) {
  struct Case {
    const char* mask;
    const char* addr;
    bool soft;  // SoftCheckInNodelists
    bool match;
  };
  const Case kCases[] = {
      {"@", "2:345/6", false, true},
      {"@", "2:345/6.1", false, true},
      {"@", "2:345/7", false, false},
      {"!@", "2:345/7", false, true},
      {"!@", "2:345/6", false, false},
      // Empty nodelist tree: nothing listed, unless soft.
      {"#", "2:345/6", false, false},
      {"!#", "2:345/6", false, true},
      {"#", "2:345/6", true, true},
      {"!#", "2:345/6", true, false},
      // "&": the mask's own node always belongs; its points only when listed.
      {"2:345/100.&", "2:345/100", false, true},
      {"2:345/100.&", "2:345/100.1", false, false},
      {"2:345/100.&", "2:345/100.1", true, true},
      {"2:345/100.&", "2:345/101", false, false},
      {"!2:345/100.&", "2:345/101", false, true},
      {"2:345/*", "2:345/9", false, true},
      {"2:345/*", "2:345/9.3", false, false},  // the parsed mask has point 0
      {"2:345/*.*", "2:345/9.3", false, true},
      {"!2:345/*.*", "2:345/9.3", false, false},
      {"2:345/*", "2:999/9", false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.mask) + " vs " + c.addr);
    // Set anew for each row before the match, as the "#" and "&" answers depend on it: 2:345/100.1
    // belongs to 2:345/100.& only in the soft row.
    g_cfg.soft_check_in_nodelists = c.soft;
    EXPECT_EQ(c.match, MatchesAddrMask(P(c.mask), P(c.addr)));
  }
}

}  // namespace
