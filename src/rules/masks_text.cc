// KludgeMask and BodyMask: tests of the control lines, trailing lines and message text.

#include "core/log_stream.h"
#include "core/settings.h"
#include "core/wild_match.h"
#include "msg/cmsg.h"
#include "rules/mask.h"
#include "rules/match_memo.h"

namespace {

void TraceCompare(const Mask& m) {
  if (g_cfg.log_level < 5) return;
  g_log.Level(kLogTrace) << "Compare message with mask '";
  m.Print();
  g_log << "'\n";
}

// Lines of list whose name and value match; a line without a name or value offers a null text,
// which only the pattern "*" matches.
unsigned CountLines(const Kludges& list, const PreparedPattern& name,
                    const PreparedPattern& value) {
  unsigned n = 0;
  for (const Kludge& k : list) {
    if (!MatchPattern(k.has_name ? k.name.c_str() : nullptr, k.name.size(), name)) continue;
    if (!MatchPattern(k.has_value ? k.value.c_str() : nullptr, k.value.size(), value)) continue;
    ++n;
  }
  return n;
}

// Lines of list among those of named (bit i: line i) whose value matches.
unsigned CountValues(const Kludges& list, uint64_t named, const PreparedPattern& value) {
  unsigned n = 0;
  for (; named != 0; named &= named - 1) {
    const Kludge& k = list[static_cast<size_t>(__builtin_ctzll(named))];
    if (MatchPattern(k.has_value ? k.value.c_str() : nullptr, k.value.size(), value)) ++n;
  }
  return n;
}

}  // namespace

int KludgeMask::Match(const cMSG& msg) const {
  TraceCompare(*this);
  const PreparedPattern& name_test = PreparedFor(name, &preparedName);
  const PreparedPattern& value_test = PreparedFor(value, &preparedValue);
  return Conclude(CountLines(msg.kludges, name_test, value_test) +
                  CountLines(msg.vias, name_test, value_test));
}

void KludgeMask::JoinMemo(MatchMemo* memo) {
  memo_ = memo;
  memoSlot_ = memo ? memo->SlotFor(name) : -1;
  // A value pattern that asks for a run of plain bytes (in any place) matches no value that
  // lacks one of them. An inverted one may match such a value.
  const PreparedPattern& v = PreparedFor(value, &preparedValue);
  for (uint64_t& w : valueNeeds_) w = 0;
  valueNeedsAny_ = false;
  valueNeedsFor_ = value;
  const bool has_run = v.direct == PreparedPattern::kDirectStart ||
                       v.direct == PreparedPattern::kDirectContains ||
                       v.direct == PreparedPattern::kDirectSuffix;
  if (!has_run || v.invert) return;
  for (size_t i = 0; i < v.run_len; ++i) {
    const uint8_t c = static_cast<uint8_t>(v.test[v.run_begin + i]);
    valueNeeds_[c >> 6] |= uint64_t{1} << (c & 63);
  }
  valueNeedsAny_ = true;
}

int KludgeMask::MatchWith(const cMSG& msg, MatchMemo* memo) const {
  NamedLines named;
  if (memo == nullptr || memo != memo_ || !memo->LinesNamed(memoSlot_, name, msg, &named)) {
    return Match(msg);
  }
  TraceCompare(*this);
  if (valueNeedsAny_ && value.size() == valueNeedsFor_.size() &&
      SameBytes(value.data(), valueNeedsFor_.data(), value.size())) {
    uint64_t missing = 0;
    for (int i = 0; i < 4; ++i) missing |= valueNeeds_[i] & ~named.valueBytes[i];
    if (missing != 0) return Conclude(0);  // no named line's value holds every byte
  }
  const PreparedPattern& value_test = PreparedFor(value, &preparedValue);
  return Conclude(CountValues(msg.kludges, named.kludges, value_test) +
                  CountValues(msg.vias, named.vias, value_test));
}

int KludgeMask::Conclude(unsigned found) const {
  if (found == 0) return 0;
  g_log.Level(kLogTrace) << "Matches " << found << " times.\n";
  if (!CountMatches(count, found)) return 0;
  g_log.Level(kLogTrace) << "Message is equal to mask.\n";
  return 1;
}

void BodyMask::JoinMemo(MatchMemo* memo) {
  memo_ = nullptr;
  memoSlot_ = -1;
  if (memo) memo->NoteTextRun(PreparedFor(text, &preparedText));
}

void BodyMask::SettleMemo(MatchMemo* memo) {
  memo_ = memo;
  memoText_ = text;
  memoSlot_ = memo ? memo->TextByteSlot(PreparedFor(text, &preparedText)) : -1;
  memoByte_ = memoSlot_ >= 0 ? memo->TextSlotByte(memoSlot_) : 0;
}

int BodyMask::MatchWith(const cMSG& msg, MatchMemo* memo) const {
  TraceCompare(*this);
  // A record whose body was never set has no text (a null text: only "*" matches it).
  const bool no_text = msg.body.empty() && (msg.flags & kMsgEmpty) != 0;
  const PreparedPattern& test = PreparedFor(text, &preparedText);
  int found;
  if (!no_text && memo != nullptr && memo == memo_ && memoSlot_ >= 0 &&
      text.size() == memoText_.size() &&
      SameBytes(text.data(), memoText_.data(), text.size()) &&
      memo->TextLacksByte(memoSlot_, memoByte_, msg)) {
    found = test.invert ? 1 : 0;  // the run cannot be in a text that lacks one of its bytes
  } else {
    found = MatchPattern(no_text ? nullptr : msg.body.c_str(), msg.body.size(), test);
  }
  if (!found) return 0;
  if (!CountMatches(lines, msg.Lines())) return 0;
  if (!CountMatches(size, msg.Size())) return 0;
  g_log.Level(kLogTrace) << "Message is equal to mask.\n";
  return 1;
}
