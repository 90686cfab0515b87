/*
 * Puts run-wide globals back to their start values, by assignment or through their owners' reset
 * functions, so one process can start over.
 */
#include "app/run_context.h"

#include "app/run.h"
#include "base/global_bases.h"
#include "config/parser.h"
#include "config/rule_context.h"
#include "core/checkpoint.h"
#include "core/semaphore.h"
#include "core/settings.h"
#include "core/timestamp_file.h"
#include "msg/cmsg.h"
#include "msg/kludges.h"
#include "msg/own_addr.h"
#include "msgapi/msgapi.h"
#include "nodelist/nodelist_query.h"
#include "nodelist/nodelist_set.h"
#include "outbound/flow_file.h"
#include "outbound/pkt.h"
#include "pkt/passwords.h"
#include "rules/scan_dir.h"

// Replacing g_run also clears shut_down, so a later ShutDown does its work again.
void ResetRun() {
  // Top down: the configuration's pointers into the ScanDirs go before the ScanDirs.
  g_run = RunState();
  ResetConfigReader();
  ResetRuleContext();
  ClearAllScanDirs();
  LoList::Drop();
  CurrentPacketPath().clear();
  SetPacketSyncDeferred(false);
  ForgetPacketWrites();
  ClearPasswords();
  SetMsgApiErr(MERR_NONE);
  ClearNodelistSet();
  g_nodelist_checks_off = false;
  // A caller that needs a main address must set it after this reset.
  MainAddress() = FtnAddr();
  ClearOwnAddresses();
  ResetMsgSerial();
  ForgetViaUtcOffset();
  ResetGlobalBases();
  ResetSettings();
  // The value -t sets too: today's passed moments are due again.
  g_last_time = 0;
  ForgetSemaphore();
  CheckPoint(0);
}
