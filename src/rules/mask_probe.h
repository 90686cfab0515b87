#ifndef SULVEX_RULES_MASK_PROBE_H_
#define SULVEX_RULES_MASK_PROBE_H_

// A few cheap tests of a mask, kept in a small record beside the plan of a ScanDir. When one of
// them fails the mask cannot match, and its object (with its patterns, far apart in memory) is
// not read at all. A probe never answers "matches": a message that passes it gets the mask's
// full test.

#include <cstdint>

#include "msg/cmsg.h"
#include "msg/ftn_addr.h"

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
};

#endif  // SULVEX_RULES_MASK_PROBE_H_
