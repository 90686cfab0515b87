// Actions on the files a message has attached: DeleteAttach, CopyAttach, MoveAttach and
// ChangePath. A message without Att is passed over.

#include <string>

#include "base/msg_base.h"
#include "core/log_stream.h"
#include "msg/cmsg.h"
#include "rules/action.h"
#include "rules/actions_internal.h"
#include "rules/attached_files.h"
#include "rules/scan_dir.h"

// Handles the four attachment kinds in one pass: check the Att flag, set the inbound directory,
// let a helper work on the files named in the subject, then write the message back if its subject
// may have changed. Delete and Copy leave the subject alone and so never reach the write. Move and
// ChangePath alter the record in memory, and it reaches the base only through WriteOneMsg at the
// end.
int ExecuteAttach(Action& a, MSGBASE* base, cMSG* msg) {
  if (!(msg->flags & kMsgAtt)) return 1;
  msg->PrepareKludges();
  // Bare names are looked up in the ScanDir's own FileInbound: while the action runs.
  ScopedFileInbound inbound(a.owner && a.owner->own.has_file_inbound ? &a.owner->own.file_inbound
                                                                     : nullptr);
  const std::string name = base->MsgName();
  bool rewrite = false;
  int ok = 0;
  switch (a.kind) {
    case kActDeleteAttach:
      g_log.Level(kLogAction) << "Delete files attached to " << name << '\n';
      ok = AttachDeleteAll(*msg);
      break;
    case kActCopyAttach:
      g_log.Level(kLogAction) << "Copy attached files in " << name << " to " << a.file << '\n';
      ok = AttachCopyAll(*msg, a.file);
      break;
    case kActMoveAttach:
      g_log.Level(kLogAction) << "Move attached files in " << name << " to " << a.file << '\n';
      ok = AttachMoveAll(msg, a.file);
      rewrite = true;
      break;
    case kActChangePath:
      if (a.file.empty()) {
        g_log.Level(kLogAction) << "Strip path to attached files in " << name << '\n';
      } else {
        g_log.Level(kLogAction) << "Change path to attached files in " << name << " to " << a.file
                                << '\n';
      }
      ok = AttachChangePath(msg, a.file);
      rewrite = true;
      break;
    // Any other kind counts as a failure, without a log line.
    default:
      return 0;
  }
  // Checked before the write, so a helper that fails half-way leaves the stored message with its
  // old subject.
  if (!ok) return 0;
  if (!rewrite) return 1;
  // Comes after the early return above, so a message that is not written back is not touched here
  // either.
  ApplySetViaAlways(msg);
  if (!base->WriteOneMsg(msg)) {
    g_log.Level(kLogError) << "Error writing message with new subject " << name << '\n';
    return 0;
  }
  return 1;
}
