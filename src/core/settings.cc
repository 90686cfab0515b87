#include "core/settings.h"

#include "base/msg_base.h"
#include "core/timestamp_file.h"
#include "nodelist/nodelist_query.h"
#include "nodelist/nodelist_set.h"
#include "pkt/passwords.h"
#include "rules/own_addr.h"

Settings g_cfg;

void MsgBaseDeleter::operator()(MSGBASE* base) const { delete base; }

void ResetSettings() {
  g_cfg = Settings();
  ClearOwnAddresses();
  ClearPasswords();
  ClearNodelistSet();
  g_last_time = 0;
  g_nodelist_checks_off = false;
}
