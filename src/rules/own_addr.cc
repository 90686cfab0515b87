/*
 * Keeps one process-wide list of further addresses, each paired with a mask; lookups try it in
 * order and fall back on g_cfg.address when no entry compares equal.
 */
#include "rules/own_addr.h"

#include "core/settings.h"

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
  return g_cfg.address == addr;
}

// The first entry with an equal mask wins.
const FtnAddr& AkaFor(const FtnAddr& addr) {
  for (const tAka* aka : AkaList()) {
    if (aka->mask == addr) return aka->addr;
  }
  return g_cfg.address;
}

void ClearOwnAddresses() { AkaList().Clear(); }
