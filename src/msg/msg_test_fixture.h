#ifndef SULVEX_MSG_MSG_TEST_FIXTURE_H_
#define SULVEX_MSG_MSG_TEST_FIXTURE_H_

// Shared fixture of the message tests: settings reset, the time zone fixed at UTC, the own
// address 2:345/6, and helpers that build texts with ^A and CR.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <string>

#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"

// Everything a read fills in, compared field by field.
inline void ExpectSameRecord(const cMSG& want, const cMSG& got) {
  EXPECT_STREQ(want.fromName, got.fromName);
  EXPECT_STREQ(want.toName, got.toName);
  EXPECT_EQ(0, std::memcmp(want.subject, got.subject, sizeof want.subject));
  EXPECT_EQ(want.written, got.written);
  EXPECT_EQ(want.fromAddr.ToString(), got.fromAddr.ToString());
  EXPECT_EQ(want.toAddr.ToString(), got.toAddr.ToString());
  EXPECT_EQ(want.flags, got.flags);
  EXPECT_EQ(want.StoredAttr(), got.StoredAttr());
  EXPECT_EQ(want.cost, got.cost);
  EXPECT_EQ(want.replyTo, got.replyTo);
  EXPECT_STREQ(want.areaName, got.areaName);
  EXPECT_EQ(want.body, got.body);
  for (const auto& [w, g] : {std::make_pair(&want.kludges, &got.kludges),
                             std::make_pair(&want.vias, &got.vias)}) {
    ASSERT_EQ(w->Count(), g->Count());
    for (size_t i = 0; i < w->Count(); ++i) {
      EXPECT_EQ((*w)[i].has_name, (*g)[i].has_name);
      EXPECT_EQ((*w)[i].name, (*g)[i].name);
      EXPECT_EQ((*w)[i].has_value, (*g)[i].has_value);
      EXPECT_EQ((*w)[i].value, (*g)[i].value);
    }
  }
}

class MsgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRun();
    ForgetViaUtcOffset();
    MainAddress().Parse("2:345/6");
  }
  void TearDown() override {
    ResetRun();
    ForgetViaUtcOffset();
  }

  // Parses text into a fresh msg_.
  void Parse(const std::string& text) {
    msg_.Reset();
    msg_.ParseText(text.data(), text.size());
  }
  // The bytes WriteTextTo gives for msg_.
  std::string Written() {
    std::string out;
    msg_.WriteTextTo(&out);
    return out;
  }

  ScopedTimeZone tz_{"UTC"};  // first member: the zone is set before anything else
  cMSG msg_;
};

// 5 March 2000 14:07:09 UTC.
inline constexpr int64_t kMarch5th2000 = 952265229;

#endif  // SULVEX_MSG_MSG_TEST_FIXTURE_H_
