#ifndef SULVEX_MSG_MSG_TEST_FIXTURE_H_
#define SULVEX_MSG_MSG_TEST_FIXTURE_H_

// Shared fixture of the message tests: settings reset, the time zone fixed at UTC, the own
// address 2:345/6, and helpers that build texts with ^A and CR.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"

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
