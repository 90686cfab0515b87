#ifndef SULVEX_NODELIST_ADDR_MASK_H_
#define SULVEX_NODELIST_ADDR_MASK_H_

// The test of an address mask against a message address, with the marks that ask the own
// addresses and the nodelists.

#include "msg/ftn_addr.h"

// MatchesAddrMask for a mask with "@", "&" or "#".
bool MatchesMarkedAddrMask(const FtnAddr& mask, const FtnAddr& addr);

// True when addr matches mask: "@" asks IsOwnAddress, "&" the nodelists' BelongsTo, "#"
// their Lookup; otherwise equality. The mask's negation inverts each answer.
inline bool MatchesAddrMask(const FtnAddr& mask, const FtnAddr& addr) {
  return FtnAddr::HasLookupMarks(mask) ? MatchesMarkedAddrMask(mask, addr) : addr == mask;
}

#endif  // SULVEX_NODELIST_ADDR_MASK_H_
