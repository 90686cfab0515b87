#include "core/settings.h"
#include "nodelist/nodelists.h"

// Lookups follow the tree's entry order: the first entry with a number wins, the nodes after
// a hub entry up to the next one are the hub's group, the nets after a region entry up to the
// next one are the region's.

uint32_t NodeLists::Lookup(const FtnAddr& addr) const {
  if (g_nodelist_checks_off) return kListedWithoutEntry;
  const uint32_t unknown = g_cfg.soft_check_in_nodelists ? kListedWithoutEntry : kNotListed;
  uint32_t zone = tree_.Find(tree_.Root(), addr.Zone());
  if (zone == NodelistTree::kNone) return unknown;
  uint32_t net = tree_.Find(tree_.At(zone).child, addr.Net());
  if (net == NodelistTree::kNone) return unknown;
  if (addr.node == 0) return kListedWithoutEntry;  // the net itself: its host is listed
  uint32_t node = tree_.Find(tree_.At(net).child, addr.Node());
  if (node == NodelistTree::kNone) return kNotListed;
  const uint32_t value = tree_.At(node).value;
  if (addr.Point() == 0) return value;
  const uint32_t points = tree_.At(node).child;
  switch (g_cfg.check_points) {
    case kCheckPointsHard: break;
    case kCheckPointsSoft:
      if (points == NodelistTree::kNone) return value;
      break;
    default: return value;
  }
  return tree_.Find(points, addr.Point()) != NodelistTree::kNone ? value : kNotListed;
}

int NodeLists::BelongsTo(const FtnAddr& addr, const FtnAddr& mask) const {
  const bool listed = Lookup(addr) != kNotListed;
  const uint16_t z = mask.Zone(), n = mask.Net(), f = mask.Node();
  if (addr.Zone() == z && addr.Net() == n && addr.Node() == f) {
    return addr.Point() == 0 || listed ? 1 : 0;
  }
  if (!listed || addr.Zone() != z) return 0;
  uint32_t zone = tree_.Find(tree_.Root(), z);
  if (zone == NodelistTree::kNone) return 0;
  const uint32_t nets = tree_.At(zone).child;
  uint32_t net = tree_.Find(nets, n);
  if (net == NodelistTree::kNone) return 0;

  if (EntryKind(tree_.At(net).value) == kKindRegion && f == 0) {
    // The region's own net and the nets after it up to the next region.
    uint32_t member = tree_.FindIn(nets, addr.Net(), net, tree_.NextGroupHead(net));
    if (member == NodelistTree::kNone) return 0;
    uint32_t nodes = tree_.At(member).child;
    if (nodes == NodelistTree::kNone) return 0;
    if (addr.Node() == 0) return 1;
    return tree_.Find(nodes, addr.Node()) != NodelistTree::kNone ? 1 : 0;
  }

  if (addr.Net() != n) return 0;
  const uint32_t nodes = tree_.At(net).child;
  if (nodes == NodelistTree::kNone) return 0;
  uint32_t from, to;
  if (f != 0) {
    // A hub's group: the nodes after its entry up to the next hub.
    uint32_t hub = tree_.Find(nodes, f);
    if (hub == NodelistTree::kNone || EntryKind(tree_.At(hub).value) != kKindHub) return 0;
    from = hub + 1;
    to = tree_.NextGroupHead(hub);
  } else {
    // The host's group: the nodes before the first hub.
    from = nodes;
    to = tree_.FirstGroupHead(nodes, kKindHub);
  }
  return tree_.FindIn(nodes, addr.Node(), from, to) != NodelistTree::kNone ? 1 : 0;
}
