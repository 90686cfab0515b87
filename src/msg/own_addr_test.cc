/*
 * Checks how the lookups choose between the AKA list and the main address. The fixture gives every
 * test the same main address, and each test then appends the AKAs it needs in the order that
 * matters to it.
 */
#include "msg/own_addr.h"

#include <gtest/gtest.h>

#include "core/settings.h"
#include "core/test_util.h"

namespace {

FtnAddr P(const char* text) {
  FtnAddr a;
  a.Parse(text);
  return a;
}

class OwnAddrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The address and the list are static and outlive a test, so the state is reset before and
    // after each one.
    ResetRun();
    MainAddress() = P("2:345/6");
  }
  void TearDown() override { ResetRun(); }
};

TEST_F(OwnAddrTest, AkaForWithoutAkasIsTheMainAddress) {
  // Compares pointers: the fallback is the main address object itself, not an equal copy.
  EXPECT_EQ(&MainAddress(), &AkaFor(P("1:2/3")));
}

TEST_F(OwnAddrTest, AkaForTakesTheFirstMatchingMask) {
  AddAka(P("2:345/60"), P("2:*/*.*"));
  AddAka(P("1:100/1"), P("*"));
  // Has the same mask as the AKA before it, so it must never be chosen.
  AddAka(P("3:3/3"), P("*"));
  EXPECT_EQ("2:345/60", AkaFor(P("2:999/1")).ToString());
  EXPECT_EQ("1:100/1", AkaFor(P("1:2/3")).ToString());
  // UseOwnZone callers pass a wildcard zone.
  FtnAddr any_zone = P("345/6");
  any_zone.zone = kAddrWildcard;
  EXPECT_EQ("2:345/60", AkaFor(any_zone).ToString());
}

TEST_F(OwnAddrTest, AkaForDoesNotConsultMarks) {
  AddAka(P("2:345/60"), P("@"));  // "@" compares as number 0 here
  EXPECT_EQ("2:345/6", AkaFor(P("2:345/6")).ToString());
  EXPECT_EQ("2:345/60", AkaFor(P("0:0/0")).ToString());
}

TEST_F(OwnAddrTest, IsOwnAddress) {
  AddAka(P("2:345/6.1"), P("1:*/*.*"));
  AddAka(P("1:100/1"), P("*"));
  EXPECT_TRUE(IsOwnAddress(P("2:345/6")));
  EXPECT_TRUE(IsOwnAddress(P("2:345/6.1")));
  EXPECT_TRUE(IsOwnAddress(P("1:100/1")));
  EXPECT_FALSE(IsOwnAddress(P("1:5/5")));  // only matches a destination mask
  EXPECT_FALSE(IsOwnAddress(P("2:345/6.2")));
}

TEST_F(OwnAddrTest, ClearEmptiesTheList) {
  AddAka(P("1:100/1"), P("*"));
  ClearOwnAddresses();
  EXPECT_TRUE(AkaList().Empty());
  EXPECT_EQ("2:345/6", AkaFor(P("1:2/3")).ToString());
}

}  // namespace
