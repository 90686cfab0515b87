// Mask descriptions (the match trace and the DoList listing), the flag table and count tests.

#include <cstdint>

#include "core/log_stream.h"
#include "rules/mask.h"

namespace {

// The letters in the order the flag text lists them.
constexpr char kPrintOrder[] = "gxpcrsaioklhfqybudmetjnEAvLS";

// Each flag takes two bits, so the result runs from 0 to 3: 0 for not asked, 1 for '+', 2 for '-'.
// With field {1, 14} and flags1 = 0x8000 the shift leaves 2. A word other than 1 reads flags2, so
// callers must turn away word 0 first.
uint32_t FieldValue(uint32_t flags1, uint32_t flags2, FlagField f) {
  const uint32_t word = f.word == 1 ? flags1 : flags2;
  return (word >> f.bit) & 3u;
}

void PrintCount(CountCond c) {
  if (c == kCountAny) {
    g_log << '*';
    return;
  }
  if (c & kCountNot) g_log << '!';
  g_log << static_cast<unsigned>(static_cast<uint32_t>(c) & 0x00FFFFFFu);
}

}  // namespace

// Case counts: 'a' sits at bit 22 of word 1 and 'A' at bit 2. Words are numbered from 1, which
// leaves word 0 to mark a letter without a field.
FlagField FlagFieldOf(char letter) {
  switch (letter) {
    case 'g': return {1, 0};
    case 'A': return {1, 2};
    case 'E': return {1, 4};
    case 'v': return {1, 6};
    case 'L': return {1, 8};
    case 'S': return {1, 10};
    case kLoopFlagLetter: return {1, 12};
    case 'p': return {1, 14};
    case 'c': return {1, 16};
    case 'r': return {1, 18};
    case 's': return {1, 20};
    case 'a': return {1, 22};
    case 'i': return {1, 24};
    case 'o': return {1, 26};
    case 'k': return {1, 28};
    case 'l': return {1, 30};
    case 'h': return {2, 0};
    case 'f': return {2, 2};
    case 'q': return {2, 4};
    case 'y': return {2, 6};
    case 'b': return {2, 8};
    case 'u': return {2, 10};
    case 'd': return {2, 12};
    case 'm': return {2, 14};
    case 'n': return {2, 16};
    case 'e': return {2, 18};
    case 't': return {2, 20};
    case 'j': return {2, 22};
    case 'x': return {2, 24};
    default: return {0, 0};
  }
}

uint32_t FlagValue(const NormalMask& m, char letter) {
  const FlagField f = FlagFieldOf(letter);
  if (f.word == 0) return 0;
  return FieldValue(m.flags1, m.flags2, f);
}

void SetFlagValue(NormalMask* m, char letter, uint32_t value) {
  const FlagField f = FlagFieldOf(letter);
  if (f.word == 0) return;
  uint32_t& word = f.word == 1 ? m->flags1 : m->flags2;
  // Both bits are cleared first, so a later sign replaces an earlier one instead of merging with
  // it into 3.
  word = (word & ~(3u << f.bit)) | ((value & 3u) << f.bit);
}

// A plain count is a minimum and kCountNot turns it into "fewer than": 3 accepts 3 and above, 3 |
// kCountNot accepts 2 but not 3, and 0 | kCountNot accepts nothing.
bool CountMatches(CountCond cond, uint64_t value) {
  if (cond == kCountAny) return true;
  const uint64_t n = static_cast<uint32_t>(cond) & 0x07FFFFFFu;
  if (cond & kCountNot) return value < n;
  return value >= n;
}

void Mask::Print() const {
  switch (group) {
    case kGroupPlus: g_log << '+'; break;
    case kGroupStar: g_log << '*'; break;
    case kGroupPlain: break;
    // A mask whose group was not set to one of the three values lands here, and its text still
    // follows the marker.
    default: g_log << "--==(InternalError)==--"; break;
  }
}

void NormalMask::Print() const {
  Mask::Print();
  g_log << "Mask: \"" << fromName << "\" " << fromAddr << " \"" << toName << "\" " << toAddr
        << " \"" << subject << "\" ";
  bool any = false;
  for (const char* l = kPrintOrder; *l; ++l) {
    const uint32_t v = FlagValue(*this, *l);
    if (v == 0) continue;
    g_log << (v == 1 ? '+' : '-') << *l;
    any = true;
  }
  // The loop flag is not in kPrintOrder because it prints as a sign and a number, such as "-12",
  // after the letters.
  const uint32_t loop = FlagValue(*this, kLoopFlagLetter);
  if (loop != 0 && loopCount != -1) {
    g_log << (loop == 1 ? '+' : '-') << static_cast<int>(loopCount);
    any = true;
  }
  if (!any) g_log << '*';
}

void KludgeMask::Print() const {
  Mask::Print();
  g_log << "KludgeMask: \"" << name << "\" \"" << value << "\" ";
  PrintCount(count);
}

void BodyMask::Print() const {
  Mask::Print();
  g_log << "BodyMask: \"" << text << "\" ";
  PrintCount(lines);
  g_log << ' ';
  PrintCount(size);
}
