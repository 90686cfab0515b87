#include "rules/match_memo.h"

#include <cstring>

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

// True when prepared asks for a run anywhere in the text.
bool HasProbedRun(const PreparedPattern& p) {
  return !p.null && !p.any && p.shape == PreparedPattern::kShapeContains && p.run_len > 0;
}

// True for a byte one memchr finds in either letter case (the run is upper-cased), and that
// is not the blank found in every text.
bool OneSearch(uint8_t c) { return c != ' ' && !(c >= 'A' && c <= 'Z'); }

const uint8_t* RunOf(const PreparedPattern& p) {
  return reinterpret_cast<const uint8_t*>(p.test.data()) + p.run_begin;
}

// Adds the bytes of the values of the lines of list picked by bits to set, letters
// upper-cased as the matcher reads them.
void AddValueBytes(const Kludges& list, uint64_t bits, uint64_t* set) {
  for (; bits != 0; bits &= bits - 1) {
    const Kludge& k = list[static_cast<size_t>(__builtin_ctzll(bits))];
    if (!k.has_value) continue;
    for (const char ch : k.value) {
      uint8_t c = static_cast<uint8_t>(ch);
      if (static_cast<uint8_t>(c - 'a') < 26) c = static_cast<uint8_t>(c - 32);
      set[c >> 6] |= uint64_t{1} << (c & 63);
    }
  }
}

}  // namespace

void MatchMemo::Clear() {
  slots_.clear();
  byteSlots_.clear();
  std::memset(noted_, 0, sizeof noted_);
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
      for (uint64_t& w : s.lines.valueBytes) w = 0;
      AddValueBytes(msg.kludges, s.lines.kludges, s.lines.valueBytes);
      AddValueBytes(msg.vias, s.lines.vias, s.lines.valueBytes);
    }
  }
  *out = s.lines;
  return s.usable;
}

void MatchMemo::NoteTextRun(const PreparedPattern& prepared) {
  if (!HasProbedRun(prepared)) return;
  bool seen[256] = {};
  const uint8_t* run = RunOf(prepared);
  for (size_t i = 0; i < prepared.run_len; ++i) {
    const uint8_t c = run[i];
    if (OneSearch(c) && !seen[c]) {
      seen[c] = true;
      ++noted_[c];
    }
  }
}

int MatchMemo::TextByteSlot(const PreparedPattern& prepared) {
  if (!HasProbedRun(prepared)) return -1;
  // The byte most noted runs share among those found in one search; failing those, the
  // byte the matcher itself searches for.
  const uint8_t* run = RunOf(prepared);
  uint8_t byte = run[prepared.run_anchor];
  uint32_t best = 0;
  for (size_t i = 0; i < prepared.run_len; ++i) {
    const uint8_t c = run[i];
    if (OneSearch(c) && noted_[c] > best) {
      best = noted_[c];
      byte = c;
    }
  }
  for (size_t i = 0; i < byteSlots_.size(); ++i) {
    if (byteSlots_[i].byte == byte) return static_cast<int>(i);
  }
  byteSlots_.emplace_back();
  byteSlots_.back().byte = byte;
  return static_cast<int>(byteSlots_.size() - 1);
}

bool MatchMemo::TextLacksByte(int slot, uint8_t byte, const cMSG& msg) {
  if (slot < 0 || static_cast<size_t>(slot) >= byteSlots_.size()) return false;
  ByteSlot& s = byteSlots_[static_cast<size_t>(slot)];
  if (s.byte != byte) return false;
  if (s.generation != generation_) {
    s.generation = generation_;
    const char* text = msg.body.data();
    const size_t size = msg.body.size();
    s.present = std::memchr(text, s.byte, size) != nullptr;
    if (!s.present && s.byte >= 'A' && s.byte <= 'Z') {
      s.present = std::memchr(text, s.byte + 32, size) != nullptr;
    }
  }
  return !s.present;
}
