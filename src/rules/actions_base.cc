// Actions that write to message bases: Move, Copy, Delete, Rewrite, NewMsg.

#include <memory>
#include <string>

#include "base/msg_base.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "msg/cmsg.h"
#include "report/template.h"
#include "rules/action.h"
#include "rules/actions_internal.h"
#include "rules/mask.h"

// Carries out the actions that store, change or remove messages in a base. Each logs its intent
// first, then works, and returns 1, or 0 as soon as a step fails. A destination base is opened for
// a single write and closed on every way out once Open has succeeded, but not when Open itself
// fails. Move writes the copy before it deletes the original, so a failed write cannot lose the
// message; Copy is the same path without the delete.
int ExecuteMoveOrCopy(Action& a, MSGBASE* base, cMSG* msg, bool move) {
  MSGBASE* dest = a.destination.get();
  const std::string name = base->MsgName();
  const std::string dest_name = dest->BaseName();
  msg->PrepareKludges();
  ApplySetViaAlways(msg);
  g_log.Level(kLogAction) << (move ? "Move msg " : "Copy msg ") << name << " to " << dest_name
                          << '\n';
  if (dest->Open() != 1) {
    g_log.Level(kLogError) << "Error opening base '" << dest_name << "'" << dest->ReasonSuffix()
                           << '\n';
    return 0;
  }
  if (!dest->WriteNewMsg(msg)) {
    g_log.Level(kLogError) << "Error writing message " << name << " to " << dest_name
                           << dest->ReasonSuffix() << '\n';
    dest->Close();
    return 0;
  }
  if (move && !base->DeleteMsg()) {
    g_log.Level(kLogError) << "Error deleting message " << name << base->ReasonSuffix() << '\n';
    // The copy goes again, so that the message stays once, where it was; otherwise every
    // later run would add one more copy of it.
    if (!dest->DeleteNewMsg()) {
      g_log.Level(kLogError) << "Unable to remove the copy of message " << name << " from "
                             << dest_name << dest->ReasonSuffix() << '\n';
    }
    dest->Close();
    return 0;
  }
  dest->Close();
  return 1;
}

int ExecuteDelete(Action&, MSGBASE* base, cMSG*) {
  // Taken before the delete, so that the error line names the same message whatever DeleteMsg does
  // to the current position.
  const std::string name = base->MsgName();
  g_log.Level(kLogAction) << "Delete msg " << name << '\n';
  if (!base->DeleteMsg()) {
    g_log.Level(kLogError) << "Error deleting message " << name << base->ReasonSuffix() << '\n';
    return 0;
  }
  return 1;
}

int ExecuteRewrite(Action& a, MSGBASE* base, cMSG* msg) {
  const std::string name = base->MsgName();
  g_log.Level(kLogAction) << "Rewrite msg " << name << '\n';
  // Source and destination are the same record, so fields are replaced in place. The base sees the
  // result only at WriteOneMsg.
  ApplyHeader(msg, msg, *a.header);
  msg->PrepareKludges();
  ApplySetViaAlways(msg);
  if (!base->WriteOneMsg(msg)) {
    g_log.Level(kLogError) << "Error rewriting message " << name << base->ReasonSuffix() << '\n';
    return 0;
  }
  return 1;
}

// Builds a fresh record, with header fields from a.header and the body from the template, and
// writes it to the destination. The message that triggered it is only a source of values and is
// not written back.
int ExecuteNewMsg(Action& a, MSGBASE*, cMSG* msg) {
  MSGBASE* dest = a.destination.get();
  Template* tmpl = a.tmpl.get();
  std::unique_ptr<cMSG> created(new cMSG());
  // The template must not keep pointing at the record after it is destroyed.
  struct Detach {
    Template* t;
    // Declared after created and therefore destroyed before it, on every return, so the template
    // lets go of the record while it still exists.
    ~Detach() { t->destination = t->source = nullptr; }
  } detach{tmpl};
  tmpl->Reset();
  tmpl->source = msg;
  tmpl->destination = created.get();
  // Set before the header and the template are expanded, so both work on a record that already has
  // its time.
  created->written = Os().Now();
  const std::string dest_name = dest->BaseName();
  g_log.Level(kLogAction) << "Create new msg in " << dest_name << '\n';
  if (dest->Open() != 1) {
    g_log.Level(kLogError) << "Error opening base '" << dest_name << "'" << dest->ReasonSuffix()
                           << '\n';
    return 0;
  }
  ApplyHeader(msg, created.get(), *a.header);
  msg->PrepareKludges();
  created->flags |= kMsgNewMsgId;
  // No line is logged here on failure, unlike the other failing steps; the base is open by now and
  // has to be closed.
  if (!tmpl->Process()) {
    tmpl->Reset();
    dest->Close();
    return 0;
  }
  // Must come before the Reset calls below, which discard the template's output.
  tmpl->ToBody(created.get());
  ApplySetViaAlways(created.get());
  if (!dest->WriteNewMsg(created.get())) {
    g_log.Level(kLogError) << "Error writing new message " << dest->MsgName()
                           << dest->ReasonSuffix() << '\n';
    tmpl->Reset();
    dest->Close();
    return 0;
  }
  tmpl->Reset();
  dest->Close();
  return 1;
}
