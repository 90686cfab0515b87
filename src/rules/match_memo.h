#ifndef SULVEX_RULES_MATCH_MEMO_H_
#define SULVEX_RULES_MATCH_MEMO_H_

// What the masks of one ScanDir have learned about the message being offered, so that a test
// that many masks share is made once per message: which control and trailing lines a
// KludgeMask name pattern picks (configurations test "*MSGID*" or "*INTL*" in many masks),
// and whether the text holds a byte that BodyMask patterns cannot match without (a text that
// lacks it is not searched once per mask).
//
// The memo holds for one state of one message. Forget() it before a message is offered and
// after anything that may change the message (every action run).

#include <cstdint>
#include <string>
#include <vector>

#include "core/wild_match.h"

class cMSG;
class Kludges;

// Lines of a message whose names one pattern matches: bit i for line i of each list; and the
// bytes their values hold, letters upper-cased (bit c % 64 of word c / 64 for byte c).
struct NamedLines {
  uint64_t kludges = 0;
  uint64_t vias = 0;
  uint64_t valueBytes[4] = {};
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

  // Text probes. A text pattern that asks for a run anywhere in the text ("*RUN*", "~RUN")
  // cannot match a text that lacks one of the run's bytes. Every such pattern of a plan is
  // noted first; then each takes the slot of one of its bytes, chosen so that patterns share
  // bytes (and one search) where they can.
  void NoteTextRun(const PreparedPattern& prepared);
  // The slot of the byte prepared is probed by, or -1 when its shape has no run to probe.
  // Made after every NoteTextRun of the plan.
  int TextByteSlot(const PreparedPattern& prepared);
  // The byte of a slot TextByteSlot gave (upper-cased, as in the run).
  uint8_t TextSlotByte(int slot) const { return byteSlots_[static_cast<size_t>(slot)].byte; }
  // True when the text of msg (its whole body) lacks byte in both letter cases, learned on
  // the first call for this state of the message. False, and nothing learned, when slot does
  // not hold byte (the slots were cleared since it was given).
  bool TextLacksByte(int slot, uint8_t byte, const cMSG& msg);

 private:
  struct Slot {
    PreparedPattern pattern;
    uint64_t generation = 0;  // of the lines below; 0: never learned
    bool usable = false;
    NamedLines lines;
  };
  struct ByteSlot {
    uint8_t byte = 0;  // upper-cased, as in a prepared run
    uint64_t generation = 0;
    bool present = false;
  };
  uint64_t generation_ = 1;
  std::vector<Slot> slots_;
  std::vector<ByteSlot> byteSlots_;
  uint32_t noted_[256] = {};  // how many noted runs hold each byte that needs one search
};

#endif  // SULVEX_RULES_MATCH_MEMO_H_
