#ifndef SULVEX_RULES_MASK_PROBE_H_
#define SULVEX_RULES_MASK_PROBE_H_

// A few cheap tests of a mask, kept in a small record beside the plan of a ScanDir. When one of
// them fails the mask cannot match, and its object (with its patterns, far apart in memory) is
// not read at all. A probe answers "matches" only for a mask that matches every message
// (`sure`); any other message that passes it gets the mask's full test.

#include <cstdint>

#include "msg/cmsg.h"
#include "msg/ftn_addr.h"

// What the probes read of a message, gathered once per message: the numbers of its two
// addresses packed into a word each, and the first bytes of its name fields.
struct ProbeKey {
  static ProbeKey Of(const cMSG& msg) {
    ProbeKey k;
    k.to = Packed(msg.toAddr);
    k.from = Packed(msg.fromAddr);
    k.names = static_cast<uint8_t>(msg.fromName[0]) |
              static_cast<uint32_t>(static_cast<uint8_t>(msg.toName[0])) << 8 |
              static_cast<uint32_t>(static_cast<uint8_t>(msg.subject[0])) << 16;
    const uint32_t marks = msg.toAddr.zone | msg.toAddr.net | msg.toAddr.node |
                           msg.toAddr.point | msg.fromAddr.zone | msg.fromAddr.net |
                           msg.fromAddr.node | msg.fromAddr.point;
    k.plain = (marks & (kAddrWildcard | kAddrNegation)) == 0;
    return k;
  }
  // The four part numbers of a, 16 bits each.
  static uint64_t Packed(const FtnAddr& a) {
    return static_cast<uint64_t>(a.zone & kAddrNumberMask) |
           static_cast<uint64_t>(a.net & kAddrNumberMask) << 16 |
           static_cast<uint64_t>(a.node & kAddrNumberMask) << 32 |
           static_cast<uint64_t>(a.point & kAddrNumberMask) << 48;
  }

  uint64_t to = 0;
  uint64_t from = 0;
  uint32_t names = 0;  // from-name, to-name and subject, a byte each from the lowest
  // Neither address has a wildcard part or a negation, so that address equality is a compare
  // of the packed numbers (else the probes test the message itself).
  bool plain = false;
};

struct MaskProbe {
  // A name field whose pattern begins with a literal byte: the field's first byte c passes
  // when (c | fold) == key.
  struct FirstByte {
    bool on = false;
    uint8_t key = 0;
    uint8_t fold = 0;
  };

  // False when msg cannot match the mask the probe was made from. Writes no trace line: with
  // the trace on, the full test must still be made.
  bool MayMatch(const cMSG& msg) const {
    if (testTo && !(msg.toAddr == to)) return false;
    if (testFrom && !(msg.fromAddr == from)) return false;
    return Passes(fromName, msg.fromName) && Passes(toName, msg.toName) &&
           Passes(subject, msg.subject);
  }
  // The same, read from key = ProbeKey::Of(msg) once Pack() has run.
  bool MayMatch(const cMSG& msg, const ProbeKey& key) const {
    if (!key.plain) return MayMatch(msg);
    if (((key.names | namesFold) & namesCare) != namesKey) return false;
    if (testTo && (((key.to ^ toKey) & toCare) == 0) == toNegated) return false;
    return !testFrom || (((key.from ^ fromKey) & fromCare) == 0) != fromNegated;
  }
  // Makes the packed form of the tests above for MayMatch(msg, key); run after they change.
  void Pack() {
    toKey = ProbeKey::Packed(to);
    toCare = Care(to);
    toNegated = to.IsNegated();
    fromKey = ProbeKey::Packed(from);
    fromCare = Care(from);
    fromNegated = from.IsNegated();
    namesKey = namesFold = namesCare = 0;
    const FirstByte* const bytes[] = {&fromName, &toName, &subject};
    for (int i = 0; i < 3; ++i) {
      if (!bytes[i]->on) continue;
      namesKey |= static_cast<uint32_t>(bytes[i]->key) << (8 * i);
      namesFold |= static_cast<uint32_t>(bytes[i]->fold) << (8 * i);
      namesCare |= 0xFFu << (8 * i);
    }
  }

  // The mask matches every message whose key is plain: "*" for both addresses and all three
  // names, and no attribute, loop, age or attachment test. Its full test would write only
  // its trace lines.
  bool sure = false;
  // Address masks whose test is plain equality (no "@", "&" or "#" marks).
  bool testFrom = false;
  bool testTo = false;
  FtnAddr from;
  FtnAddr to;
  FirstByte fromName;
  FirstByte toName;
  FirstByte subject;

 private:
  static bool Passes(const FirstByte& probe, const char* field) {
    return !probe.on || (static_cast<uint8_t>(field[0]) | probe.fold) == probe.key;
  }
  // The numbers a mask compares: all 16 bits of a part, none of a wildcard part.
  static uint64_t Care(const FtnAddr& a) {
    const uint32_t parts[] = {a.zone, a.net, a.node, a.point};
    uint64_t care = 0;
    for (int i = 0; i < 4; ++i) {
      if (!(parts[i] & kAddrWildcard)) care |= uint64_t{0xFFFF} << (16 * i);
    }
    return care;
  }

  // The packed form (Pack).
  uint64_t toKey = 0;
  uint64_t toCare = 0;
  uint64_t fromKey = 0;
  uint64_t fromCare = 0;
  uint32_t namesKey = 0;
  uint32_t namesFold = 0;
  uint32_t namesCare = 0;
  bool toNegated = false;
  bool fromNegated = false;
};

#endif  // SULVEX_RULES_MASK_PROBE_H_
