/*
 * Checks ResetRun by dirtying the state of the app, config, rules, outbound, packet, nodelist,
 * message and core parts, resetting once, and comparing each with its start value. A part added to
 * ResetRun needs a line in both halves, since a value never changed would pass without being
 * reset.
 */
#include "app/run_context.h"

#include <gtest/gtest.h>

#include <memory>

#include "app/run.h"
#include "base/global_bases.h"
#include "base/msg_dir_base.h"
#include "config/parser.h"
#include "config/rule_context.h"
#include "config/scandir_scope.h"
#include "core/checkpoint.h"
#include "core/fault_platform.h"
#include "core/platform.h"
#include "core/semaphore.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "core/timestamp_file.h"
#include "msg/kludges.h"
#include "msg/own_addr.h"
#include "msgapi/msgapi.h"
#include "nodelist/nodelist_query.h"
#include "nodelist/nodelist_set.h"
#include "outbound/flow_file.h"
#include "outbound/pkt.h"
#include "pkt/passwords.h"
#include "rules/scan_dir.h"

namespace {

FtnAddr A(const char* text) {
  FtnAddr a;
  a.Parse(text);
  return a;
}

// Every part of the run's state, changed as a run changes it, is back at its start value
// after ResetRun.
TEST(RunContextTest, ResetGivesEveryPartItsStartValue) {
  // ResetRun leaves the platform alone, so the clock set here still reads 1000 at the last check.
  // With a moving clock the two serials could not be compared with a constant.
  FaultPlatform os(PosixOs());
  ScopedPlatform swap(&os);
  os.SetNow(1000);
  ASSERT_EQ(8000u, MsgSerial());  // the first call of a run counts 0

  g_run.unpack = true;
  g_run.shut_down = true;
  g_cfg.log_level = 5;
  g_cfg.has_semaphore = true;
  g_bases.temp_mail = std::make_unique<MSGASMSG>();
  g_bases.bad_mail = std::make_unique<MSGASMSG>();
  MainAddress() = A("2:5020/1");
  AddAka(A("2:5020/1.1"), A("*"));
  AddPassword(A("2:5020/2"), "SECRET");
  NodelistSet().emplace_back();
  g_nodelist_checks_off = true;
  // The same ScanDir is reachable from the list, the rule context and the settings pointer, which
  // points inside it; all three must be empty afterwards.
  ScanDir* scan_dir = new ScanDir;
  AllScanDirs().Append(scan_dir);
  Rules().currentScanDir = scan_dir;
  SetCurrentScanDirSettings(&scan_dir->own);
  LoList::Add("^/files/a");
  // Proves the list was filled, so that finding it empty later means something.
  ASSERT_FALSE(LoList::Lines().empty());
  CurrentPacketPath() = "/out/1.pkt";
  SetMsgApiErr(MERR_BADH);
  g_last_time = 5;
  CheckPoint(99105);

  ResetRun();

  EXPECT_FALSE(g_run.unpack);
  EXPECT_FALSE(g_run.shut_down);
  // The start value is -1, not 0.
  EXPECT_EQ(-1, g_cfg.log_level);
  EXPECT_FALSE(g_cfg.has_semaphore);
  EXPECT_EQ(nullptr, g_bases.temp_mail);
  EXPECT_EQ(nullptr, g_bases.bad_mail);
  EXPECT_FALSE(MainAddress().IsSet());
  EXPECT_TRUE(AkaList().Empty());
  EXPECT_TRUE(PasswordList().Empty());
  EXPECT_TRUE(NodelistSet().empty());
  EXPECT_FALSE(g_nodelist_checks_off);
  EXPECT_TRUE(AllScanDirs().Empty());
  EXPECT_EQ(nullptr, Rules().currentScanDir);
  EXPECT_EQ(nullptr, CurrentScanDirSettings());
  EXPECT_TRUE(LoList::Lines().empty());
  EXPECT_EQ("", CurrentPacketPath());
  EXPECT_EQ(MERR_NONE, MsgApiErr());
  EXPECT_EQ(0, g_last_time);
  EXPECT_FALSE(HoldsSemaphore());
  EXPECT_EQ(0, g_checkpoint);
  EXPECT_EQ(8000u, MsgSerial());  // counting starts again
}

}  // namespace
