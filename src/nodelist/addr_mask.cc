/*
 * Tries the marks in a fixed order, own address, point check, listed; the first one set decides,
 * and comparing with the negation flag inverts its answer.
 */
#include "nodelist/addr_mask.h"

#include "msg/own_addr.h"
#include "nodelist/nodelist_query.h"

bool MatchesMarkedAddrMask(const FtnAddr& mask, const FtnAddr& addr) {
  bool n = mask.IsNegated();
  if (mask.zone & kAddrOwn) return IsOwnAddress(addr) != n;
  if (mask.point & kAddrPointCheck) return (g_nodelists.BelongsTo(addr, mask) != 0) != n;
  if (mask.zone & kAddrListed) return (g_nodelists.Lookup(addr) != kNotListed) != n;
  return addr == mask;
}
