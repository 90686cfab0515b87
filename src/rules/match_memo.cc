#include "rules/match_memo.h"

#include "msg/cmsg.h"

namespace {

// The bits of the lines of list whose names match pattern (a line without a name offers a
// null text, which only "*" matches).
uint64_t MatchingNames(const Kludges& list, const PreparedPattern& pattern) {
  uint64_t bits = 0;
  uint64_t bit = 1;
  for (const Kludge& k : list) {
    if (MatchPattern(k.has_name ? k.name.c_str() : nullptr, k.name.size(), pattern)) bits |= bit;
    bit <<= 1;
  }
  return bits;
}

}  // namespace

void MatchMemo::Clear() {
  slots_.clear();
  ++generation_;
}

int MatchMemo::SlotFor(const std::string& pattern) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (slots_[i].pattern.source == pattern) return static_cast<int>(i);
  }
  slots_.emplace_back();
  PreparePattern(pattern.c_str(), &slots_.back().pattern);
  return static_cast<int>(slots_.size() - 1);
}

bool MatchMemo::LinesNamed(int slot, const std::string& pattern, const cMSG& msg,
                           NamedLines* out) {
  if (slot < 0 || static_cast<size_t>(slot) >= slots_.size()) return false;
  Slot& s = slots_[static_cast<size_t>(slot)];
  const std::string& made_for = s.pattern.source;
  if (made_for.size() != pattern.size() ||
      !SameBytes(made_for.data(), pattern.data(), pattern.size())) {
    return false;
  }
  if (s.generation != generation_) {
    s.generation = generation_;
    s.usable = msg.kludges.Count() <= kMaxLines && msg.vias.Count() <= kMaxLines;
    if (s.usable) {
      s.lines.kludges = MatchingNames(msg.kludges, s.pattern);
      s.lines.vias = MatchingNames(msg.vias, s.pattern);
    }
  }
  *out = s.lines;
  return s.usable;
}
