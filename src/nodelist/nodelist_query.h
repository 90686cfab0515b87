#ifndef SULVEX_NODELIST_NODELIST_QUERY_H_
#define SULVEX_NODELIST_NODELIST_QUERY_H_

// Questions about addresses answered from the loaded nodelist tree.

#include <cstdint>

#include "msg/ftn_addr.h"

inline constexpr uint32_t kNotListed = 0xFFFFFFFFu;          // Lookup: not listed
inline constexpr uint32_t kListedWithoutEntry = 0x04000000u;  // Lookup: listed, no node entry

// Set when a nodelist was older than MaxNodelistAge: every address then counts as listed.
extern bool g_nodelist_checks_off;

namespace NodeLists {

// kNotListed, or any other value when the address is listed.
uint32_t Lookup(const FtnAddr& addr);

// 1 when addr belongs to the node, hub group, host group or region that mask (z:n/f.&) names.
int BelongsTo(const FtnAddr& addr, const FtnAddr& mask);

}  // namespace NodeLists

#endif  // SULVEX_NODELIST_NODELIST_QUERY_H_
