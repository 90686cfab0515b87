/*
 * Finds the first matching mask group and runs the actions that follow it.
 */
#include "rules/do_list.h"

#include "core/times.h"

GroupMatch DoList::Match(const cMSG& msg, MatchMemo* memo) const {
  return MatchGroups(
      masks.begin(), masks.end(),
      [&msg, memo](const Mask* m) { return m->MatchWith(msg, memo) != 0; },
      [](const Mask* m) { return m->group; });
}

int DoList::Run(MSGBASE* base, cMSG* msg) {
  for (Action* a : actions) {
    // An action not due is passed over, not counted as failed.
    if (!IsDue(a->times)) continue;
    if (!a->Execute(base, msg)) return 0;
  }
  return 1;
}
