#ifndef SULVEX_RULES_DO_LIST_H_
#define SULVEX_RULES_DO_LIST_H_

// A run of masks with the run of actions that follows them in the configuration.

#include "core/ind_bi_list.h"
#include "rules/action.h"
#include "rules/mask.h"

class cMSG;
class MatchMemo;
class MSGBASE;

enum class GroupMatch { kNone, kPlain, kStar };

// Which group of the masks [first, end) matched first (the iterators yield const Mask*): a
// head mask and the "+" masks after it; a "+" mask at the very start heads a group of its own
// and counts as plain. The masks after the first failure of a group are not tested.
template <typename MaskIt>
GroupMatch MatchGroups(MaskIt first, MaskIt end, const cMSG& msg, MatchMemo* memo) {
  while (first != end) {
    const Mask* head = *first;
    bool matched = head->MatchWith(msg, memo) != 0;
    for (++first; first != end && (*first)->group == kGroupPlus; ++first) {
      if (matched && !(*first)->MatchWith(msg, memo)) matched = false;
    }
    if (matched) return head->group == kGroupStar ? GroupMatch::kStar : GroupMatch::kPlain;
  }
  return GroupMatch::kNone;
}

class DoList {
 public:
  // Which group of masks matched first: headed by a plain or a "*" mask, or none.
  GroupMatch Match(const cMSG& msg) const { return Match(msg, nullptr); }
  // The same, the masks using what memo has learned of msg (memo may be null).
  GroupMatch Match(const cMSG& msg, MatchMemo* memo) const;
  // Runs the due actions in order; 0 when one failed (the rest are not run).
  int Run(MSGBASE* base, cMSG* msg);

  IndBiList<Mask> masks;
  IndBiList<Action> actions;
};

#endif  // SULVEX_RULES_DO_LIST_H_
