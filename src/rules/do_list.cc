#include "rules/do_list.h"

#include "core/times.h"

GroupMatch DoList::Match(const cMSG& msg, MatchMemo* memo) const {
  IndBiList<Mask>::ElemPtr p = masks.First();
  while (!p.AtEnd()) {
    const Mask* head = p.Value();
    // A "+" mask at the very start heads a group of its own and counts as plain.
    bool matched = head->MatchWith(msg, memo) != 0;
    p.Advance();
    for (; !p.AtEnd() && p->group == kGroupPlus; p.Advance()) {
      if (matched && !p->MatchWith(msg, memo)) matched = false;  // stop testing at the first failure
    }
    if (matched) return head->group == kGroupStar ? GroupMatch::kStar : GroupMatch::kPlain;
  }
  return GroupMatch::kNone;
}

int DoList::Run(MSGBASE* base, cMSG* msg) {
  for (Action* a : actions) {
    if (!IsDue(a->times)) continue;
    if (!a->Execute(base, msg)) return 0;
  }
  return 1;
}
