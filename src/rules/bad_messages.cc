/*
 * Carries out the configured mode on a message that cannot be read; what the delete and move
 * branches do not settle falls through to the skip line at the end.
 */
#include "rules/bad_messages.h"

#include <memory>
#include <string>

#include "base/global_bases.h"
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
    if (!base->DeleteMsg()) {
      g_log.Level(kLogError) << "Error deleting message " << name << base->ReasonSuffix() << '\n';
    }
    // A failed delete returns 1 as well: it is logged and the scan goes on.
    return 1;
  }
  if (g_cfg.bad_messages == kBadMove) {
    std::unique_ptr<RawMsg> raw = base->ReadRaw();
    // Without a raw image or a bad-mail base nothing can be moved, and the message is skipped, not
    // deleted.
    if (raw && g_bases.bad_mail) {
      g_log.Level(kLogError) << "Move bad message " << name << " to "
                             << g_bases.bad_mail->BaseName() << '\n';
      MSGBASE* bad = g_bases.bad_mail.get();
      const int stored = bad->WriteRaw(*raw);
      raw.reset();
      // The copy is stored before the original is deleted, so a failed write leaves the original
      // in place.
      if (!stored) {
        g_log.Level(kLogError) << "Error writing message " << name << " to " << bad->BaseName()
                               << bad->ReasonSuffix() << '\n';
      } else if (!base->DeleteMsg()) {
        // As for a Move: the copy goes again, so the message stays once, where it was.
        g_log.Level(kLogError) << "Error deleting message " << name << base->ReasonSuffix()
                               << '\n';
        // When this fails too, the message stays in both bases and the log line tells of it.
        if (!bad->DeleteNewMsg()) {
          g_log.Level(kLogError) << "Unable to remove the copy of message " << name << " from "
                                 << bad->BaseName() << bad->ReasonSuffix() << '\n';
        }
      }
      return 1;
    }
  }
  g_log.Level(kLogError) << "Skip bad message " << name << '\n';
  return 1;
}
