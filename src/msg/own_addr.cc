/*
 * Holds the main address and the AKA list as function-local statics, built at first use; lookups
 * scan the list in the order added, then turn to the main address.
 */
#include "msg/own_addr.h"

FtnAddr& MainAddress() {
  static FtnAddr address;
  return address;
}

IndBiList<tAka>& AkaList() {
  static IndBiList<tAka> list;
  return list;
}

void AddAka(const FtnAddr& addr, const FtnAddr& mask) {
  tAka* aka = new tAka;
  aka->addr = addr;
  aka->mask = mask;
  AkaList().Append(aka);
}

bool IsOwnAddress(const FtnAddr& addr) {
  for (const tAka* aka : AkaList()) {
    if (aka->addr == addr) return true;
  }
  return MainAddress() == addr;
}

const FtnAddr& AkaFor(const FtnAddr& addr) {
  for (const tAka* aka : AkaList()) {
    if (aka->mask == addr) return aka->addr;
  }
  return MainAddress();
}

namespace {

bool Plain(const FtnAddr& a) {
  // A mark bit set in any one part survives the OR, so a single test covers all four.
  return ((a.zone | a.net | a.node | a.point) & (kAddrWildcard | kAddrNegation)) == 0;
}

}  // namespace

bool OwnAddressesPlain() {
  for (const tAka* aka : AkaList()) {
    if (!Plain(aka->addr)) return false;
  }
  return Plain(MainAddress());
}

void ClearOwnAddresses() { AkaList().Clear(); }
