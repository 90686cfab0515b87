// Actions that change the message text or only report: Ignore, Display, Split, AddNote, Recode.

#include <string>

#include "base/msg_base.h"
#include "core/log_stream.h"
#include "core/settings.h"
#include "core/str_util.h"
#include "msg/cmsg.h"
#include "report/template.h"
#include "rules/action.h"
#include "rules/actions_internal.h"

// Carries out the actions that change a message's text or just print something. Ignore and Display
// only log and cannot fail. Split writes the parts as new messages and then deletes the original,
// while AddNote and Recode change the record in memory and write it back in place. Those three
// return 0 when a base operation fails, and AddNote also when its template does.
int ExecuteIgnore(Action&, MSGBASE* base, cMSG*) {
  if (!g_cfg.no_log_ignore) g_log.Level(kLogAction) << "Ignore msg " << base->MsgName() << '\n';
  return 1;
}

int ExecuteDisplay(Action& a, MSGBASE*, cMSG* msg) {
  // Logged at the error level although nothing has failed, which sets the text apart from the
  // ordinary action lines.
  g_log.Level(kLogError) << ExpandText(msg, a.text) << '\n';
  return 1;
}

namespace {

// Whether msg is a part of a split message: its control lines hold the split line.
bool IsSplitPart(const cMSG& msg) {
  static const std::string kSplitName = "\001SPLITTED:";
  for (const Kludge& k : msg.kludges) {
    if (k.has_name && EqualsIgnoreCase(k.name, kSplitName)) return true;
  }
  return false;
}

}  // namespace

int ExecuteSplit(Action& a, MSGBASE* base, cMSG* msg) {
  msg->PrepareKludges();
  ApplySetViaAlways(msg);
  const unsigned lines = msg->Lines();
  const unsigned per_part = static_cast<unsigned>(a.lines);
  if (lines <= per_part) return 1;
  // A part is never split again. The parts go into the scanned base, and its scan reaches
  // them later in the same run: when an earlier action of the rule made each part longer again
  // (AddNote before Split), every part would be split anew and the run would never end, filling
  // the base.
  if (IsSplitPart(*msg)) return 1;
  const std::string name = base->MsgName();
  g_log.Level(kLogAction) << "Split message " << name << '\n';
  const unsigned parts = lines / per_part + (lines % per_part ? 1 : 0);

  const std::string original = msg->body;
  const uint32_t original_flags = msg->flags;
  std::string part;
  part.reserve(original.size() + 200);
  size_t pos = 0;
  for (unsigned k = 1; pos < original.size(); ++k) {
    // The next per_part lines, each with its CR; the last part takes what remains.
    size_t end = pos;
    for (unsigned n = 0; n < per_part && end < original.size(); ++n) {
      const size_t cr = original.find('\r', end);
      end = cr == std::string::npos ? original.size() : cr + 1;
    }
    part.assign("\001SPLITTED: By Sulvex. Part ");
    part += std::to_string(k);
    part += " of ";
    part += std::to_string(parts);
    part += '\r';
    part.append(original, pos, end - pos);
    pos = end;
    msg->body = part;
    msg->flags &= ~static_cast<uint32_t>(kMsgEmpty);
    if (!base->WriteNewMsg(msg)) {
      g_log.Level(kLogError) << "   Error writing splitted message" << base->ReasonSuffix() << "."
                             << '\n';
      msg->body = original;
      msg->flags = original_flags;
      return 0;
    }
  }
  msg->body = original;
  msg->flags = original_flags;
  g_log.Level(kLogAction) << "   Message splitted to " << parts << " Parts" << '\n';
  if (!base->DeleteMsg()) {
    g_log.Level(kLogError) << "   Error deleting splitted message" << base->ReasonSuffix() << "."
                           << '\n';
    return 0;
  }
  return 1;
}

int ExecuteAddNote(Action& a, MSGBASE* base, cMSG* msg) {
  msg->PrepareKludges();
  ApplySetViaAlways(msg);
  Template* tmpl = a.tmpl.get();
  tmpl->Reset();
  tmpl->source = msg;
  tmpl->destination = msg;
  const std::string name = base->MsgName();
  g_log.Level(kLogAction) << "Add note " << tmpl->FileName() << " to msg " << name << '\n';
  if (!tmpl->Process()) {
    tmpl->Reset();
    return 0;
  }
  std::string note = tmpl->Output();
  for (char& c : note) {
    if (c == '\n') c = '\r';
  }
  msg->body.Own().insert(0, note);
  msg->flags &= ~static_cast<uint32_t>(kMsgEmpty);
  tmpl->Reset();
  if (!base->WriteOneMsg(msg)) {
    g_log.Level(kLogError) << "Error rewriting message " << name << base->ReasonSuffix() << '\n';
    return 0;
  }
  return 1;
}

int ExecuteRecode(Action& a, MSGBASE* base, cMSG* msg) {
  const std::string name = base->MsgName();
  g_log.Level(kLogAction) << "Recode msg " << name << '\n';
  msg->PrepareKludges();
  // The table needs one entry for each of the 256 byte values. With any other size the text is not
  // converted, but the message is still written back.
  if (a.text.size() == 256) {
    msg->Recode(reinterpret_cast<const unsigned char*>(a.text.data()));
  }
  if (!base->WriteOneMsg(msg)) {
    g_log.Level(kLogError) << "Error recoding message " << name << base->ReasonSuffix() << '\n';
    return 0;
  }
  return 1;
}
