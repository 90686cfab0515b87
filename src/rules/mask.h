#ifndef SULVEX_RULES_MASK_H_
#define SULVEX_RULES_MASK_H_

// Masks: one condition on a message each. NormalMask tests the header, KludgeMask counts
// control and trailing lines, BodyMask tests the text.

#include <cstdint>
#include <string>

#include "core/wild_match.h"
#include "msg/ftn_addr.h"
#include "rules/mask_probe.h"

class cMSG;
class MatchMemo;
class ScanDir;

// Group marks.
inline constexpr uint8_t kGroupPlus = 0;     // continues the group of the mask before it
inline constexpr uint8_t kGroupStar = 1;     // heads a group; later DoLists are still tried
inline constexpr uint8_t kGroupPlain = 2;    // heads a group; no later DoList is tried
inline constexpr uint8_t kGroupUnplaced = 3;

// The trace line of a header mask that matched.
inline constexpr char kMaskMatchedLine[] = "Message is equal to mask.\n";

// A count condition: -1 any; N: value >= N; N | kCountNot: value < N.
using CountCond = int32_t;
inline constexpr int32_t kCountAny = -1;
inline constexpr int32_t kCountNot = 0x08000000;

class Mask {
 public:
  Mask() = default;
  virtual ~Mask() { group = kGroupUnplaced; }
  Mask(const Mask&) = delete;
  Mask& operator=(const Mask&) = delete;

  // Writes the group prefix and the description at the level in force; no newline.
  virtual void Print() const;
  // 1 when the message matches. Never changes the message.
  virtual int Match(const cMSG& msg) const = 0;
  // Match, using what memo has learned of msg when the mask has joined memo (else, and for a
  // null memo, Match itself).
  virtual int MatchWith(const cMSG& msg, MatchMemo* memo) const {
    (void)memo;
    return Match(msg);
  }
  // Takes slots in memo for the tests the mask may share with other masks.
  virtual void JoinMemo(MatchMemo* memo) { (void)memo; }
  // Takes what the mask needs of memo once every mask of the plan has joined it.
  virtual void SettleMemo(MatchMemo* memo) { (void)memo; }
  // The cheap tests of the mask as they stand now (none by default); they hold until the mask
  // changes.
  virtual MaskProbe Probe() const { return MaskProbe(); }
  // "Mask", "KludgeMask" or "BodyMask".
  virtual const char* Name() const = 0;

  uint8_t group = kGroupUnplaced;
  ScanDir* owner = nullptr;  // not owned
};

class NormalMask final : public Mask {
 public:
  void Print() const override;
  int Match(const cMSG& msg) const override { return MatchWith(msg, nullptr); }
  // The test itself; the header tests share nothing through a memo.
  int MatchWith(const cMSG& msg, MatchMemo* memo) const override;
  // The address masks without marks, and the name patterns that begin with a literal byte.
  MaskProbe Probe() const override;
  const char* Name() const override { return "Mask"; }

  FtnAddr fromAddr;
  FtnAddr toAddr;
  // Patterns; "*" matches anything. In action headers also "$", "%" (see ApplyHeader).
  std::string fromName;
  std::string toName;
  std::string subject;
  int32_t loopCount = -1;  // -1: no loop condition
  uint32_t flags1 = 0;     // 2-bit fields: 0 not tested, 1 present, 2 absent
  uint32_t flags2 = 0;

  // The patterns above in prepared form, made again by Match whenever a pattern changed.
  mutable PreparedPattern preparedFromName;
  mutable PreparedPattern preparedToName;
  mutable PreparedPattern preparedSubject;
};

class KludgeMask final : public Mask {
 public:
  void Print() const override;
  int Match(const cMSG& msg) const override;
  int MatchWith(const cMSG& msg, MatchMemo* memo) const override;
  void JoinMemo(MatchMemo* memo) override;
  const char* Name() const override { return "KludgeMask"; }

  std::string name;
  std::string value;
  CountCond count = kCountAny;

  // The patterns above in prepared form, made again by Match whenever a pattern changed.
  mutable PreparedPattern preparedName;
  mutable PreparedPattern preparedValue;

 private:
  // The result for the number of matching lines found.
  int Conclude(unsigned found) const;

  MatchMemo* memo_ = nullptr;  // the memo joined; its slot for the name pattern
  int memoSlot_ = -1;
  // The bytes a value must hold for the value pattern valueNeedsFor_ to match it (letters
  // upper-cased); valueNeedsAny_ false when the pattern needs no particular byte.
  uint64_t valueNeeds_[4] = {};
  bool valueNeedsAny_ = false;
  std::string valueNeedsFor_;
};

class BodyMask final : public Mask {
 public:
  void Print() const override;
  int Match(const cMSG& msg) const override { return MatchWith(msg, nullptr); }
  // The test itself; a text that lacks a byte the pattern needs, as memo tells, is not
  // searched.
  int MatchWith(const cMSG& msg, MatchMemo* memo) const override;
  // Notes the pattern's bytes in memo; SettleMemo then takes the slot of one of them.
  void JoinMemo(MatchMemo* memo) override;
  void SettleMemo(MatchMemo* memo) override;
  const char* Name() const override { return "BodyMask"; }

  std::string text;
  CountCond lines = kCountAny;
  CountCond size = kCountAny;

  // The pattern above in prepared form, made again by Match whenever it changed.
  mutable PreparedPattern preparedText;

 private:
  MatchMemo* memo_ = nullptr;  // the memo settled with, for the pattern memoText_
  int memoSlot_ = -1;          // its slot of the byte probed; -1: none
  uint8_t memoByte_ = 0;       // the byte of that slot
  std::string memoText_;
};

// Positions of the flag letters: word (1 or 2) and lowest bit of the 2-bit field.
struct FlagField {
  int word;  // 1 or 2; 0 when the letter is no flag
  int bit;
};
FlagField FlagFieldOf(char letter);  // the loop count has letter '#'
inline constexpr char kLoopFlagLetter = '#';

// Tests a count condition against a value.
bool CountMatches(CountCond cond, uint64_t value);

// The 2-bit field of a flag letter (or kLoopFlagLetter) in m; 0 when the letter is no flag.
uint32_t FlagValue(const NormalMask& m, char letter);
// Replaces the 2-bit field of a flag letter with value (0, 1 or 2); nothing for other letters.
void SetFlagValue(NormalMask* m, char letter, uint32_t value);

#endif  // SULVEX_RULES_MASK_H_
