#ifndef SULVEX_MSG_ATTACH_TEST_FIXTURE_H_
#define SULVEX_MSG_ATTACH_TEST_FIXTURE_H_

// Shared fixture of the attached-file tests (names in msg, operations in rules): a run reset
// around each test and an Att message whose subject and FileInbound: the test sets.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/settings.h"
#include "core/test_util.h"
#include "msg/cmsg.h"

class AttachTest : public ::testing::Test {
 protected:
  AttachTest() {
    ResetRun();
    msg_.Reset();
    msg_.flags |= kMsgAtt;
  }
  ~AttachTest() override { ResetRun(); }

  void Subject(const std::string& s) {
    std::memset(msg_.subject, 0, sizeof msg_.subject);
    std::memcpy(msg_.subject, s.data(), s.size() < 72 ? s.size() : 72);
  }
  void Inbound(const std::string& dir) {
    g_cfg.has_file_inbound = !dir.empty();
    g_cfg.file_inbound = dir;
  }

  cMSG msg_;
};

#endif  // SULVEX_MSG_ATTACH_TEST_FIXTURE_H_
