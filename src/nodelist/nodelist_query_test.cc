/*
 * Loads nodelists through files and the global g_nodelists, then asks whether addresses are listed
 * and which hub, host or region group they belong to. Small texts cover the rules one by one; a
 * real nodelist is then walked entry by entry and its totals compared with independent counts. The
 * answers depend on g_cfg and g_nodelist_checks_off as well as on the tree, so each test sets what
 * it needs after the fixture has reset the run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/ftn_addr.h"
#include "nodelist/addr_mask.h"
#include "nodelist/nodelist_test_util.h"
#include "nodelist/nodelists.h"

namespace {

// g_nodelists loaded from nodelists written into a temporary directory.
class NodelistQueryTest : public ::testing::Test {
 protected:
  // The nodelists and settings are globals, so they are reset on both sides of a test; otherwise a
  // changed check mode or a loaded tree could reach the next one.
  NodelistQueryTest() { ResetRun(); }
  ~NodelistQueryTest() override { ResetRun(); }

  // The texts become list.0, list.1 and so on, and are added in that order. The order matters: a
  // point list must follow the nodelist that holds its bosses, or its points are dropped.
  void Load(const std::vector<std::string>& texts) {
    LogCapture log(5);
    g_nodelists.SetIndexFile(dir_.File("sulvex.ndl"));
    for (size_t i = 0; i < texts.size(); ++i) {
      std::string path = dir_.File("list." + std::to_string(i));
      ASSERT_EQ(1, WriteFile(path, texts[i]));
      NodelistInfo info;
      // copy writes no NUL; the zeroed name array supplies it, so the path must be shorter than
      // 512 characters. The zone stays 0, so a text with nets has to begin with a Zone line.
      path.copy(info.name, path.size());
      g_nodelists.Add(info);
    }
    ASSERT_EQ(1, g_nodelists.Load()) << log.Screen();
  }
  void LoadFixture() {
    std::string real;
    ASSERT_EQ(1, ReadFile(FixturePath("NODELIST.122"), &real));
    Load({real, kPoints});
  }

  // kListedWithoutEntry counts as listed too, as for a net itself or for unknown nets under the
  // soft check.
  static bool Listed(const FtnAddr& a) { return g_nodelists.Lookup(a) != kNotListed; }
  static FtnAddr A(uint32_t z, uint32_t n, uint32_t f, uint32_t p = 0) {
    return FtnAddr(z, n, f, p);
  }
  // BelongsTo reads only the zone, net and node of this mask, not the mark in its point field.
  static FtnAddr Group(uint32_t z, uint32_t n, uint32_t f) {
    return FtnAddr(z, n, f, kAddrPointCheck);
  }

  // Our own point list for the real nodelist: 2:221/6 has points 1 and 2, 2:221/360 none.
  static constexpr const char* kPoints =
      ";S points of net 221\r\nBoss,2:221/6\r\n,1,Point_one\r\nPoint,2,Point_two\r\n"
      "Boss,2:221/9999\r\n,3\r\n";

  TempDir dir_;
};

// In net 345, nodes 1 and 2 stand before the first hub, 101 and 102 belong to hub 100, and 201 and
// 6 to hub 200. Nets 346 and 501 have no nodes. Region 50 spans nets 50, 500, 501 and 502; region
// 60 ends it and spans 60 and 600.
const char kNet345[] =
    "Zone,2\nHost,345\n,1\n,2\nHub,100\n,101\n,102\nHub,200\n,201\n,6\nHost,346\n"
    "Region,50\n,1\nHost,500\n,1\nHost,501\nHost,502\n,7\nRegion,60\n,1\nHost,600\n,1\n";
// Only nodes 6 and 101 have points, each just point 1.
const char kPoints345[] = "Boss,2:345/6\n,1\nBoss,2:345/101\n,1\n";

// The soft setting excuses an unknown zone or net but not an unknown node in a known net: 2:347/1
// becomes listed, 2:345/3 does not. The point modes matter only once the node has been found.
TEST_F(NodelistQueryTest, ListedAddresses) {
  Load({kNet345, kPoints345});
  const struct {
    FtnAddr addr;
    int check_points;
    bool soft;
    bool listed;
  } cases[] = {
      {A(2, 345, 0), kCheckPointsNever, false, true},   // the net itself
      {A(2, 346, 0), kCheckPointsNever, false, true},   // a net without nodes
      {A(2, 345, 2), kCheckPointsNever, false, true},
      {A(2, 345, 3), kCheckPointsNever, false, false},
      {A(2, 345, 100), kCheckPointsNever, false, true},
      {A(2, 347, 1), kCheckPointsNever, false, false},  // net not listed
      {A(2, 347, 1), kCheckPointsNever, true, true},    // ... counts as listed when soft
      {A(3, 1, 1), kCheckPointsNever, false, false},    // zone not listed
      {A(3, 1, 1), kCheckPointsNever, true, true},
      {A(2, 345, 3), kCheckPointsNever, true, false},   // soft spares no missing node
      {A(2, 345, 2, 9), kCheckPointsNever, false, true},
      {A(2, 345, 2, 9), kCheckPointsHard, false, false},  // no point list: no points
      {A(2, 345, 2, 9), kCheckPointsSoft, false, true},   // ... which soft accepts
      {A(2, 345, 6, 1), kCheckPointsHard, false, true},
      {A(2, 345, 6, 7), kCheckPointsHard, false, false},
      {A(2, 345, 6, 7), kCheckPointsSoft, false, false},  // 6 has points, not 7
      {A(2, 345, 6, 7), kCheckPointsNever, false, true},
      {A(2, 345, kAddrUnset), kCheckPointsNever, false, false},  // node 0 but not exactly
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addr.ToString() + " mode " + std::to_string(c.check_points) +
                 (c.soft ? " soft" : ""));
    // Both settings are assigned for each case, so no case depends on the one before it.
    g_cfg.check_points = c.check_points;
    g_cfg.soft_check_in_nodelists = c.soft;
    EXPECT_EQ(c.listed, Listed(c.addr));
  }
  g_cfg.check_points = kCheckPointsNever;
  g_cfg.soft_check_in_nodelists = false;
  // The low half, 0x64, is node number 100. With point checks off, point 5 is not looked up and
  // the node's own value is returned.
  EXPECT_EQ(0x03000064u, g_nodelists.Lookup(A(2, 345, 100, 5)));  // the node entry's value
  EXPECT_EQ(kListedWithoutEntry, g_nodelists.Lookup(A(2, 345, 0)));
}

// An address equal to the mask belongs even when unlisted, as 2:345/999 does, but a point of it
// must be listed. A region's group takes in only nets with nodes: 2:502/0 is in, while 2:501/0 is
// out although it is listed.
TEST_F(NodelistQueryTest, BelongsToNodeHubHostAndRegion) {
  Load({kNet345, kPoints345});
  // Hard checks make the points count: 2:345/101.1 is in hub 100's group through the point list,
  // and 2:345/101.2 is out because it is not listed.
  g_cfg.check_points = kCheckPointsHard;
  const struct {
    FtnAddr mask;
    std::vector<FtnAddr> in, out;
  } cases[] = {
      {Group(2, 345, 100),
       {A(2, 345, 100), A(2, 345, 101), A(2, 345, 102), A(2, 345, 101, 1)},
       {A(2, 345, 100, 1), A(2, 345, 101, 2), A(2, 345, 1), A(2, 345, 200), A(2, 345, 201),
        A(2, 346, 101), A(3, 345, 101)}},
      {Group(2, 345, 200), {A(2, 345, 201), A(2, 345, 6), A(2, 345, 6, 1)}, {A(2, 345, 101)}},
      {Group(2, 345, 0), {A(2, 345, 1), A(2, 345, 2), A(2, 345, 0)},
       {A(2, 345, 100), A(2, 345, 101), A(2, 345, 3)}},
      {Group(2, 345, 101), {A(2, 345, 101), A(2, 345, 101, 1)},  // not a hub: itself only
       {A(2, 345, 102), A(2, 345, 101, 2)}},
      {Group(2, 345, 999), {A(2, 345, 999)}, {A(2, 345, 999, 1), A(2, 345, 1)}},
      {Group(2, 50, 0), {A(2, 50, 1), A(2, 500, 1), A(2, 502, 7), A(2, 502, 0), A(2, 50, 0)},
       {A(2, 501, 0), A(2, 500, 2), A(2, 60, 1), A(2, 600, 1), A(2, 345, 1)}},
      {Group(2, 500, 0), {A(2, 500, 1)}, {A(2, 502, 7)}},  // a host in a region: its own nodes
      {Group(2, 60, 1), {A(2, 60, 1)}, {A(2, 600, 1)}},     // a node of the region's net
  };
  for (const auto& c : cases) {
    for (const FtnAddr& a : c.in) {
      SCOPED_TRACE(a.ToString() + " in " + c.mask.ToString());
      EXPECT_EQ(1, g_nodelists.BelongsTo(a, c.mask));
    }
    for (const FtnAddr& a : c.out) {
      SCOPED_TRACE(a.ToString() + " not in " + c.mask.ToString());
      EXPECT_EQ(0, g_nodelists.BelongsTo(a, c.mask));
    }
  }
}

TEST_F(NodelistQueryTest, MasksAskTheNodelists) {
  Load({kNet345});
  FtnAddr listed_mask(kAddrListed, kAddrListed, kAddrListed, kAddrListed);
  FtnAddr unlisted_mask = listed_mask;
  // Negation is a flag added to the zone field, so the rest of the mask stays the same and the
  // answer is reversed.
  unlisted_mask.zone |= kAddrNegation;
  FtnAddr hub = Group(2, 345, 100), not_hub = hub;
  not_hub.zone |= kAddrNegation;
  EXPECT_TRUE(MatchesAddrMask(listed_mask, A(2, 345, 101)));
  EXPECT_FALSE(MatchesAddrMask(unlisted_mask, A(2, 345, 101)));
  EXPECT_FALSE(MatchesAddrMask(listed_mask, A(2, 345, 103)));
  EXPECT_TRUE(MatchesAddrMask(unlisted_mask, A(2, 345, 103)));
  EXPECT_TRUE(MatchesAddrMask(hub, A(2, 345, 102)));
  EXPECT_FALSE(MatchesAddrMask(not_hub, A(2, 345, 102)));
  EXPECT_TRUE(MatchesAddrMask(not_hub, A(2, 345, 201)));

  // Checks turned off: every address is listed.
  g_nodelist_checks_off = true;
  // Zone 7 is not in the tree; with checks off, Lookup answers before it reads the tree.
  EXPECT_TRUE(MatchesAddrMask(listed_mask, A(7, 7, 7, 7)));
  EXPECT_FALSE(MatchesAddrMask(unlisted_mask, A(7, 7, 7, 7)));
  EXPECT_TRUE(MatchesAddrMask(hub, A(2, 345, 101, 9)));
  EXPECT_FALSE(MatchesAddrMask(hub, A(2, 345, 201)));  // listed, but of another hub
}

// Nothing is loaded here. The node itself still matches its own mask, since that comparison comes
// before any search of the tree.
TEST_F(NodelistQueryTest, EmptyTree) {
  EXPECT_FALSE(Listed(A(2, 345, 1)));
  EXPECT_EQ(1, g_nodelists.BelongsTo(A(2, 345, 1), Group(2, 345, 1)));
  EXPECT_EQ(0, g_nodelists.BelongsTo(A(2, 345, 1, 1), Group(2, 345, 1)));
  EXPECT_EQ(0, g_nodelists.BelongsTo(A(2, 345, 2), Group(2, 345, 0)));
  g_cfg.soft_check_in_nodelists = true;
  EXPECT_TRUE(Listed(A(2, 345, 1)));
  // Soft checking makes the point count as listed, and the address equals the mask apart from the
  // point, so it now belongs.
  EXPECT_EQ(1, g_nodelists.BelongsTo(A(2, 345, 1, 1), Group(2, 345, 1)));
  // Group membership still needs the zone in the tree, which soft checking does not supply.
  EXPECT_EQ(0, g_nodelists.BelongsTo(A(2, 345, 2), Group(2, 345, 0)));
}

// Facts counted from the file with awk: zones 2, 1, 3, 4 with 160, 71, 8 and 9 nets; 2439
// nodes, of them 171 Hub, 215 Pvt, 115 Hold, 106 Down lines; 1167 nodes stand before the
// first hub of their net, 1101 in a hub's group; region 24 of zone 2 spans 15 nets with
// nodes, region 46 27, region 50 68, region 10 of zone 1 8.
TEST_F(NodelistQueryTest, RealNodelist) {
  LoadFixture();
  const NodelistTree& t = g_nodelists.Tree();
  std::vector<uint16_t> zones;
  std::vector<size_t> nets_per_zone;
  size_t kinds[8] = {}, nodes = 0, host_group = 0, hub_group = 0;
  // The entries of one list lie next to each other up to kNodelistEnd, so adding one to the index
  // moves to the next sibling.
  for (uint32_t z = t.Root(); t.At(z).value != kNodelistEnd; ++z) {
    const uint16_t zone = EntryNumber(t.At(z).value);
    zones.push_back(zone);
    size_t nets = 0;
    for (uint32_t n = t.At(z).child; t.At(n).value != kNodelistEnd; ++n, ++nets) {
      const uint16_t net = EntryNumber(t.At(n).value);
      // A net without nodes has no child list to walk; continue still runs ++nets, so the net is
      // counted.
      if (t.At(n).child == NodelistTree::kNone) continue;
      // The hubs are gathered first because each node is then tried against all of them, including
      // those that come after it.
      std::vector<uint16_t> hubs;
      for (uint32_t f = t.At(n).child; t.At(f).value != kNodelistEnd; ++f) {
        if (EntryKind(t.At(f).value) == kKindHub) hubs.push_back(EntryNumber(t.At(f).value));
      }
      for (uint32_t f = t.At(n).child; t.At(f).value != kNodelistEnd; ++f) {
        ++nodes;
        // The mask keeps the index within the eight counters.
        ++kinds[EntryKind(t.At(f).value) & 7];
        if (EntryKind(t.At(f).value) == kKindHub) continue;
        FtnAddr a = A(zone, net, EntryNumber(t.At(f).value));
        // BelongsTo gives 0 or 1, so the sums count memberships. A node found in two hub groups
        // would raise the total above the expected one.
        host_group += g_nodelists.BelongsTo(a, Group(zone, net, 0));
        for (uint16_t h : hubs) hub_group += g_nodelists.BelongsTo(a, Group(zone, net, h));
      }
    }
    nets_per_zone.push_back(nets);
  }
  EXPECT_EQ((std::vector<uint16_t>{2, 1, 3, 4}), zones);
  EXPECT_EQ((std::vector<size_t>{160, 71, 8, 9}), nets_per_zone);
  EXPECT_EQ(2439u, nodes);
  EXPECT_EQ(171u, kinds[kKindHub]);
  EXPECT_EQ(215u, kinds[kKindPvt]);
  EXPECT_EQ(115u, kinds[kKindHold]);
  EXPECT_EQ(106u, kinds[kKindDown]);
  EXPECT_EQ(1832u, kinds[0]);
  EXPECT_EQ(1167u, host_group);
  // The totals fit together: 1167 in host groups, 1101 in hub groups and the 171 hubs make 2439
  // nodes.
  EXPECT_EQ(1101u, hub_group);

  const struct {
    uint16_t zone, region;
    size_t nets;
  } regions[] = {{2, 24, 15}, {2, 46, 27}, {2, 50, 68}, {1, 10, 8}};
  for (const auto& r : regions) {
    SCOPED_TRACE(r.region);
    size_t members = 0;
    uint32_t z = t.Find(t.Root(), r.zone);
    for (uint32_t n = t.At(z).child; t.At(n).value != kNodelistEnd; ++n) {
      // Node 0 asks about the net as a whole, so each net of the region that has nodes adds one.
      members += g_nodelists.BelongsTo(A(r.zone, EntryNumber(t.At(n).value), 0),
                                       Group(r.zone, r.region, 0));
    }
    EXPECT_EQ(r.nets, members);
  }

  // Net 221: ,6 before Hub,1 with ,360 and ,361; then Host,222.
  EXPECT_EQ(1, g_nodelists.BelongsTo(A(2, 221, 6), Group(2, 221, 0)));
  EXPECT_EQ(0, g_nodelists.BelongsTo(A(2, 221, 360), Group(2, 221, 0)));
  for (uint16_t f : {1, 360, 361}) EXPECT_EQ(1, g_nodelists.BelongsTo(A(2, 221, f), Group(2, 221, 1)));
  EXPECT_EQ(0, g_nodelists.BelongsTo(A(2, 221, 6), Group(2, 221, 1)));
  // Node 222 is in another net, which rules it out before any hub is looked up.
  EXPECT_EQ(0, g_nodelists.BelongsTo(A(2, 222, 222), Group(2, 221, 1)));

  // Our point list under CheckPoints Hard and Soft.
  g_cfg.check_points = kCheckPointsHard;
  EXPECT_TRUE(Listed(A(2, 221, 6, 1)));
  EXPECT_TRUE(Listed(A(2, 221, 6, 2)));
  EXPECT_FALSE(Listed(A(2, 221, 6, 3)));
  // Node 360 has no points at all, so Hard refuses its point 1 and Soft below accepts it; node 6
  // has points, so both modes refuse its point 3.
  EXPECT_FALSE(Listed(A(2, 221, 360, 1)));
  g_cfg.check_points = kCheckPointsSoft;
  EXPECT_FALSE(Listed(A(2, 221, 6, 3)));
  EXPECT_TRUE(Listed(A(2, 221, 360, 1)));
  // Node 6 is not a hub, but the address equals the mask apart from its point, so whether that
  // point is listed decides.
  EXPECT_EQ(1, g_nodelists.BelongsTo(A(2, 221, 6, 2), Group(2, 221, 6)));
  EXPECT_EQ(0, g_nodelists.BelongsTo(A(2, 221, 6, 3), Group(2, 221, 6)));
}

}  // namespace
