/*
 * Carries out a configured action by passing it, with the message and its base, to the function
 * for its kind. Execute is the entry point: it settles what earlier Routes hold, then returns the
 * chosen function's result unchanged, so a 0 from either step reaches the caller. Print only
 * traces an action to the log.
 */
#include "rules/action.h"

#include "base/msg_base.h"
#include "core/log_stream.h"
#include "core/settings.h"
#include "msg/cmsg.h"
#include "report/template.h"
#include "rules/actions_internal.h"
#include "rules/mask.h"

Action::Action() = default;
// Defined here because the header only forward-declares Template, MSGBASE and NormalMask, and
// unique_ptr needs the complete types to delete them.
Action::~Action() = default;

void ApplySetViaAlways(cMSG* msg) {
  if (g_cfg.set_via_always) msg->AddVia();
}

int Action::Execute(MSGBASE* base, cMSG* msg) {
  // Consecutive Routes skip this, so their packets stay open from one message to the next. For
  // other kinds a failed release returns 0 before the action has done anything.
  if (kind != kActRoute && !ReleaseHeldRoute()) return 0;
  switch (kind) {
    case kActMove: return ExecuteMoveOrCopy(*this, base, msg, true);
    case kActCopy: return ExecuteMoveOrCopy(*this, base, msg, false);
    case kActDelete: return ExecuteDelete(*this, base, msg);
    case kActRewrite: return ExecuteRewrite(*this, base, msg);
    case kActNewMsg: return ExecuteNewMsg(*this, base, msg);
    case kActIgnore: return ExecuteIgnore(*this, base, msg);
    case kActDisplay: return ExecuteDisplay(*this, base, msg);
    case kActFlag: return ExecuteFlag(*this, base, msg);
    case kActWriteFile: return ExecuteWriteFile(*this, base, msg, false);
    case kActAppendToFile: return ExecuteWriteFile(*this, base, msg, true);
    case kActCall: return ExecuteCall(*this, base, msg);
    case kActSplit: return ExecuteSplit(*this, base, msg);
    case kActAddNote: return ExecuteAddNote(*this, base, msg);
    case kActDelFile: return ExecuteDelFile(*this, base, msg);
    case kActRecode: return ExecuteRecode(*this, base, msg);
    case kActDeleteAttach:
    case kActCopyAttach:
    case kActMoveAttach:
    case kActChangePath: return ExecuteAttach(*this, base, msg);
    case kActRoute: return ExecuteRoute(*this, base, msg);
    case kActPoll: return ExecutePoll(*this, base, msg);
    // An Action left at its initial kActNone also ends here.
    default:
      // Any kind that reaches this point is a fault of the program.
      g_log.Level(kLogError) << "Internal error. Unknown action." << '\n';
      return 0;
  }
}

void Action::Print() const {
  if (g_log.Limit() < 5) return;
  const char* name = "Unknown";
  if (kind == kActNone) name = "Error!";
  else if (kind == kActIgnore) name = "Ignore";
  g_log.Level(kLogTrace) << "Action: " << name << '\n';
  g_log.Level(kLogTrace) << "--" << '\n';
  if (times.Empty()) {
    g_log.Level(kLogTrace) << "Always";
  } else {
    for (const tTimes* entry : times) {
      PrintEntry(*entry);
      g_log.Level(kLogTrace) << ' ';
    }
  }
  g_log.Level(kLogTrace) << '\n';
  g_log.Level(kLogTrace) << "--" << '\n';
}
