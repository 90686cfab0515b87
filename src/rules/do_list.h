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

// Which group of the masks [first, end) matched first: a head mask and the "+" masks after
// it; a "+" mask at the very start heads a group of its own and counts as plain. The masks
// after the first failure of a group are not tested. test(*it) tells whether the mask matches,
// group_of(*it) gives its group mark.
template <typename MaskIt, typename Test, typename GroupOf>
GroupMatch MatchGroups(MaskIt first, MaskIt end, Test test, GroupOf group_of) {
  while (first != end) {
    const uint8_t head_group = group_of(*first);
    bool matched = test(*first);
    for (++first; first != end && group_of(*first) == kGroupPlus; ++first) {
      if (matched && !test(*first)) matched = false;
    }
    if (matched) return head_group == kGroupStar ? GroupMatch::kStar : GroupMatch::kPlain;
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
