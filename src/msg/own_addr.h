#ifndef SULVEX_MSG_OWN_ADDR_H_
#define SULVEX_MSG_OWN_ADDR_H_

// The system's own addresses: the main address (Address:) and the AKA list, each AKA with the
// mask of the destinations it serves.

#include "core/ind_bi_list.h"
#include "msg/ftn_addr.h"

struct tAka {
  FtnAddr addr;  // own address, without marks
  FtnAddr mask;  // destinations it serves; may carry marks
};

// The main address; all parts unset until Address: gives it.
FtnAddr& MainAddress();

// The AKA list in configuration order (owned entries).
IndBiList<tAka>& AkaList();

// Appends an AKA (the Aka: statement).
void AddAka(const FtnAddr& addr, const FtnAddr& mask);

// True when addr equals (FtnAddr ==) the own address of an AKA or the main address.
bool IsOwnAddress(const FtnAddr& addr);

// The own address of the first AKA whose mask equals addr (FtnAddr ==; "@", "#", "&" are not
// consulted); the main address when none does. The reference stays valid until the list is
// cleared; copy before changing.
const FtnAddr& AkaFor(const FtnAddr& addr);

// True when no part of the main address or of an AKA's own address carries a "*" or "!"
// mark. (The addresses a base reads into a message are numbers, those of INTL, MSGID and
// origin lines are not taken with marks, and the own ones: so then none of them has these
// marks either.)
bool OwnAddressesPlain();

// Deletes every AKA; the main address stays (shutdown).
void ClearOwnAddresses();

#endif  // SULVEX_MSG_OWN_ADDR_H_
