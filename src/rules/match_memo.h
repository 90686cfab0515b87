#ifndef SULVEX_RULES_MATCH_MEMO_H_
#define SULVEX_RULES_MATCH_MEMO_H_

// What the masks of one ScanDir have learned about the message being offered, so that a test
// that many masks share is made once per message: which control and trailing lines a
// KludgeMask name pattern picks (configurations test "*MSGID*" or "*INTL*" in many masks).
//
// The memo holds for one state of one message. Forget() it before a message is offered and
// after anything that may change the message (every action run).

#include <cstdint>
#include <string>
#include <vector>

#include "core/wild_match.h"

class cMSG;
class Kludges;

// Lines of a message whose names one pattern matches: bit i for line i of each list.
struct NamedLines {
  uint64_t kludges = 0;
  uint64_t vias = 0;
};

class MatchMemo {
 public:
  // The most lines a list may have for its matches to be kept; a message with more is tested
  // line by line.
  static constexpr size_t kMaxLines = 64;

  // Drops everything learned; the slots stay.
  void Forget() { ++generation_; }
  // Drops the slots too (the masks that hold them must join again).
  void Clear();

  // The slot of a name pattern; equal patterns share one.
  int SlotFor(const std::string& pattern);
  // The lines of msg whose names pattern matches, learned on the first call for this state of
  // the message. False, and nothing learned, when slot was not made for pattern (the slots
  // were cleared, or the pattern changed since it took the slot) or when a list of msg has
  // more than kMaxLines lines.
  bool LinesNamed(int slot, const std::string& pattern, const cMSG& msg, NamedLines* out);

 private:
  struct Slot {
    PreparedPattern pattern;
    uint64_t generation = 0;  // of the lines below; 0: never learned
    bool usable = false;
    NamedLines lines;
  };
  uint64_t generation_ = 1;
  std::vector<Slot> slots_;
};

#endif  // SULVEX_RULES_MATCH_MEMO_H_
