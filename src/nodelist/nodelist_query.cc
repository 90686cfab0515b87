#include "nodelist/nodelist_query.h"

#include "core/settings.h"

// Answers of an empty nodelist tree: nothing is listed unless the checks are off or soft.

bool g_nodelist_checks_off = false;

namespace NodeLists {

uint32_t Lookup(const FtnAddr& /*addr*/) {
  if (g_nodelist_checks_off) return kListedWithoutEntry;
  // No zone is in the tree.
  return g_cfg.soft_check_in_nodelists ? kListedWithoutEntry : kNotListed;
}

int BelongsTo(const FtnAddr& addr, const FtnAddr& mask) {
  bool listed = Lookup(addr) != kNotListed;
  if (addr.Zone() == mask.Zone() && addr.Net() == mask.Net() && addr.Node() == mask.Node()) {
    return addr.Point() == 0 ? 1 : (listed ? 1 : 0);
  }
  // The zone and net of the mask are not in the tree.
  return 0;
}

}  // namespace NodeLists
