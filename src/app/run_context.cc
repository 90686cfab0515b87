#include "app/run_context.h"

#include "core/semaphore.h"
#include "core/settings.h"
#include "core/timestamp_file.h"
#include "msg/kludges.h"
#include "msg/own_addr.h"
#include "nodelist/nodelist_query.h"
#include "nodelist/nodelist_set.h"
#include "pkt/passwords.h"

void ResetRun() {
  ResetSettings();
  MainAddress() = FtnAddr();
  ClearOwnAddresses();
  ResetMsgSerial();
  ClearPasswords();
  ClearNodelistSet();
  g_last_time = 0;
  ForgetSemaphore();
  g_nodelist_checks_off = false;
}
