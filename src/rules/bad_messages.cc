#include "rules/bad_messages.h"

#include <memory>
#include <string>

#include "base/msg_base.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"

int HandleBadMessage(MSGBASE* base) {
  std::string name = base->MsgName();
  if (g_cfg.bad_messages == kBadExit) {
    g_log.Level(kLogError) << "Message " << name << " is bad. Exit.\n";
    Os().Exit(-1);
  }
  if (g_cfg.bad_messages == kBadDelete) {
    g_log.Level(kLogError) << "Delete bad message " << name << '\n';
    base->DeleteMsg();
    return 1;
  }
  if (g_cfg.bad_messages == kBadMove) {
    std::unique_ptr<RawMsg> raw = base->ReadRaw();
    if (raw && g_cfg.bad_mail) {
      g_log.Level(kLogError) << "Move bad message " << name << " to "
                             << g_cfg.bad_mail->BaseName() << '\n';
      int stored = g_cfg.bad_mail->WriteRaw(*raw);
      raw.reset();
      if (stored) base->DeleteMsg();
      return 1;
    }
  }
  g_log.Level(kLogError) << "Skip bad message " << name << '\n';
  return 1;
}
