// NormalMask: the test of the message header, attributes, loops, age and attached files.

#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/wild_match.h"
#include "msg/cmsg.h"
#include "nodelist/addr_mask.h"
#include "rules/attached_files.h"
#include "rules/mask.h"
#include "rules/scan_dir.h"

namespace {

// Attribute letters in test order, with the message bit each one tests.
struct AttrTest {
  char letter;
  uint32_t bit;
};
constexpr AttrTest kAttrTests[] = {
    {'p', kMsgPvt}, {'c', kMsgCra},  {'r', kMsgRcv}, {'s', kMsgSnt}, {'a', kMsgAtt},
    {'i', kMsgTrn}, {'o', kMsgOrp},  {'k', kMsgKs},  {'l', kMsgLoc}, {'h', kMsgHld},
    {'f', kMsgFrq}, {'q', kMsgRrq},  {'y', kMsgIrr}, {'b', kMsgArq}, {'u', kMsgFurq},
    {'d', kMsgDir}, {'m', kMsgImm},  {'n', kMsgCfm}, {'t', kMsgTfs}, {'j', kMsgKfs},
    {'E', kMsgEcho}, {'v', kMsgScn}, {'L', kMsgLok}, {'S', kMsgAs},  {'e', kMsgEmpty},
};

// A field fails when field - property = 1: "+" (1) on an absent property, "-" (2) on a present
// one. An untested field (0) never fails.
bool FieldFails(uint32_t field, bool present) {
  return static_cast<int>(field) - (present ? 1 : 0) == 1;
}

// MatchPattern of a fixed-size, possibly unterminated header field; a "*" pattern needs no
// look at the field.
bool FieldMatches(const char* field, size_t size, const PreparedPattern& pattern) {
  if (pattern.any) return true;
  const int direct = DirectShapeResult(field, size, pattern);
  if (direct >= 0) return direct != 0;
  return MatchPatternField(field, size, pattern) != 0;
}

// FieldMatches of the pattern in its prepared form kept in *cache; "*" at no cost.
inline bool FieldMatches(const char* field, size_t size, const std::string& pattern,
                         PreparedPattern* cache) {
  if (IsAnyPattern(pattern)) return true;
  return FieldMatches(field, size, PreparedFor(pattern, cache));
}

// The probe of a name pattern: its first byte when the pattern begins with a literal one.
MaskProbe::FirstByte FirstByteProbe(const std::string& pattern, PreparedPattern* cache) {
  MaskProbe::FirstByte probe;
  if (IsAnyPattern(pattern)) return probe;
  const PreparedPattern& p = PreparedFor(pattern, cache);
  if (p.direct == PreparedPattern::kDirectStart && !p.invert) {
    probe.on = true;
    probe.key = p.first_key;
    probe.fold = p.first_fold;
  }
  return probe;
}

// True when the address mask is tested by equality and can fail: no marks, and not "*" in
// every part.
bool ProbesAddress(const FtnAddr& m) {
  if (FtnAddr::HasLookupMarks(m)) return false;
  return m.IsNegated() || !((m.zone & m.net & m.node & m.point) & kAddrWildcard);
}

// True when the address mask matches every address without marks: "*" in every part, not
// negated, no lookup.
bool MatchesEveryAddress(const FtnAddr& m) {
  return !FtnAddr::HasLookupMarks(m) && !m.IsNegated() &&
         ((m.zone & m.net & m.node & m.point) & kAddrWildcard) != 0;
}

}  // namespace

MaskProbe NormalMask::Probe() const {
  MaskProbe probe;
  probe.testTo = ProbesAddress(toAddr);
  probe.to = toAddr;
  probe.testFrom = ProbesAddress(fromAddr);
  probe.from = fromAddr;
  probe.fromName = FirstByteProbe(fromName, &preparedFromName);
  probe.toName = FirstByteProbe(toName, &preparedToName);
  probe.subject = FirstByteProbe(subject, &preparedSubject);
  probe.sure = MatchesEveryAddress(toAddr) && MatchesEveryAddress(fromAddr) &&
               IsAnyPattern(fromName) && IsAnyPattern(toName) && IsAnyPattern(subject) &&
               flags1 == 0 && flags2 == 0;
  probe.Pack();
  return probe;
}

int NormalMask::MatchWith(const cMSG& msg, MatchMemo* memo) const {
  (void)memo;
  if (g_cfg.log_level >= 5) {
    g_log.Level(kLogTrace) << "Compare message with mask '";
    Print();
    g_log << "'\n";
  }
  if (!MatchesAddrMask(toAddr, msg.toAddr)) return 0;
  if (!MatchesAddrMask(fromAddr, msg.fromAddr)) return 0;

  if (!FieldMatches(msg.fromName, sizeof(msg.fromName), fromName, &preparedFromName) ||
      !FieldMatches(msg.toName, sizeof(msg.toName), toName, &preparedToName) ||
      !FieldMatches(msg.subject, sizeof(msg.subject), subject, &preparedSubject)) {
    return 0;
  }

  if (flags1 != 0 || flags2 != 0) {
    for (const AttrTest& t : kAttrTests) {
      if (FieldFails(FlagValue(*this, t.letter), (msg.flags & t.bit) != 0)) return 0;
    }

    const uint32_t loop = FlagValue(*this, kLoopFlagLetter);
    if (loop != 0) {
      const std::string* loop_str = EffectiveLoopStr(OwnSettings(owner));
      const unsigned count = loop_str ? msg.CountLoops(loop_str->c_str()) : 0;
      if (FieldFails(loop, count == static_cast<unsigned>(loopCount))) return 0;
    }

    const uint32_t age = FlagValue(*this, 'g');
    if (age != 0 &&
        FieldFails(age, MessageAgeDays(msg) > EffectiveMaxAge(OwnSettings(owner)))) {
      return 0;
    }

    const uint32_t exist = FlagValue(*this, 'x');
    const uint32_t size = FlagValue(*this, 'A');
    if (exist != 0 || size != 0) {
      if (!(msg.flags & kMsgAtt)) return 0;
      ScopedFileInbound inbound(EffectiveFileInbound(OwnSettings(owner)));
      if (exist != 0 && FieldFails(exist, AttachAllExist(msg) != 0)) return 0;
      if (size != 0) {
        const uint64_t total = msg.AttachSize();
        const int max = EffectiveMaxAttachSize(OwnSettings(owner));
        if (FieldFails(size, total > static_cast<uint64_t>(max < 0 ? 0 : max))) return 0;
      }
    }
  }

  g_log.Level(kLogTrace) << kMaskMatchedLine;
  return 1;
}
