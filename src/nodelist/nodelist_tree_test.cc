/*
 * Exercises the nodelist tree with hand-written word lists, damaged input and random bytes. Words
 * turns 32-bit numbers into serialised bytes, Parse reads them, and the result is checked through
 * Dump or the lookup calls. The random test starts from a tree compiled out of a fixture, so that
 * its mutations stay close to valid input.
 */
#include "nodelist/nodelist_tree.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/coding.h"
#include "core/test_util.h"
#include "nodelist/nodelist_test_util.h"

namespace {

std::string Words(const std::vector<uint32_t>& words) {
  std::string out;
  for (uint32_t w : words) PutFixed32(&out, w);
  return out;
}

TEST(NodelistTreeTest, ReadsTheSerialisedForm) {
  NodelistTree t;
  // The length is given by hand as 17 words of 4 bytes, so it must change together with the list.
  ASSERT_EQ(1, t.Parse(Words({2, 2, 3,  // zones 2 and 3
                              2, 0x06000014u, 201,  // zone 2: region 20, net 201
                              1, 5, 0,              // region 20: node 5 without points
                              2, 0x03000001u, 2,    // net 201: hub 1, node 2
                              0, 1, 7, 0,           // hub 1 none; node 2 point 7
                              0}).data(),           // zone 3 without nets
                       4 * 17));
  EXPECT_EQ("2{R20{5} 201{H1 2{7}}} 3", Dump(t));
  // Two zones, two nets, three nodes and one point; closing pairs are not counted.
  EXPECT_EQ(8u, t.EntryCount());
}

TEST(NodelistTreeTest, RefusesBytesThatDoNotHoldTogether) {
  const struct {
    const char* what;
    std::vector<uint32_t> words;
  } cases[] = {
      {"nothing", {}},
      {"count beyond the bytes", {3, 1, 2}},
      {"huge count", {0xFFFFFFF0u, 1, 0}},
      {"child list missing", {1, 2}},
      {"bytes after the tree", {1, 2, 0, 0}},
      {"a removed entry", {1, 0xFFFFFFFFu, 0}},
      {"a fifth level", {1, 2, 1, 3, 1, 4, 1, 5, 1, 6, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    NodelistTree t;
    std::string bytes = Words(c.words);
    EXPECT_EQ(0, t.Parse(bytes.data(), bytes.size()));
    EXPECT_EQ(NodelistTree::kNone, t.Root());
    EXPECT_EQ(0u, t.EntryCount());
  }
  // The tree ends after 12 bytes, so the 13th is a stray byte that is not even a whole word.
  std::string odd = Words({1, 2, 0, 0}).substr(0, 13);
  NodelistTree t;
  EXPECT_EQ(0, t.Parse(odd.data(), odd.size()));
}

// Random and mutated byte strings: the parser never reads outside them, and what it accepts
// holds at most one entry per eight bytes.
TEST(NodelistTreeTest, RandomBytesNeverBreakTheParser) {
  std::string real;
  ASSERT_EQ(1, ReadFile(FixturePath("NODELIST.122"), &real));
  std::string good;
  ASSERT_EQ(1, CompileTexts({{real}}, &good));
  std::mt19937 rng(7);
  int accepted = 0;
  // Even rounds cut the good tree short and overwrite up to five bytes. Odd rounds build up to 11
  // words, mostly 0 to 2, so that counts are often plausible.
  for (int round = 0; round < 3000; ++round) {
    std::string bytes;
    if (round % 2 == 0) {
      bytes = good.substr(0, rng() % good.size());
      for (int i = 0, n = static_cast<int>(rng() % 6); i < n && !bytes.empty(); ++i) {
        bytes[rng() % bytes.size()] = static_cast<char>(rng());
      }
    } else {
      size_t n = 4 * (rng() % 12);
      for (size_t i = 0; i < n; i += 4) PutFixed32(&bytes, rng() % 4 == 0 ? rng() : rng() % 3);
    }
    NodelistTree t;
    if (t.Parse(bytes.data(), bytes.size())) {
      ++accepted;
      EXPECT_LE(t.EntryCount() * 8, bytes.size());
      (void)Dump(t);
    }
  }
  EXPECT_GT(accepted, 0);
}

TEST(NodelistTreeTest, FindsTheFirstEntryOfANumberInARange) {
  // Net list 7 H1 7 8 H2 7: the same number several times.
  NodelistTree t;
  // One zone, one net, six nodes, then an empty point list for each node.
  std::string bytes =
      Words({1, 2, 1, 3, 6, 7, 0x03000001u, 7, 8, 0x03000002u, 7, 0, 0, 0, 0, 0, 0});
  ASSERT_EQ(1, t.Parse(bytes.data(), bytes.size()));
  uint32_t nodes = t.At(t.At(t.Root()).child).child;
  EXPECT_EQ(nodes, t.Find(nodes, 7));
  // Offsets from nodes: 7 at 0, 2 and 5, hubs at 1 and 4, the closing pair at 6. The upper bound
  // is exclusive, so [3, 5) misses the 7 at 5.
  EXPECT_EQ(nodes + 2, t.FindIn(nodes, 7, nodes + 1, nodes + 6));
  EXPECT_EQ(nodes + 5, t.FindIn(nodes, 7, nodes + 3, nodes + 6));
  EXPECT_EQ(NodelistTree::kNone, t.FindIn(nodes, 7, nodes + 3, nodes + 5));
  EXPECT_EQ(nodes + 1, t.FirstGroupHead(nodes, kKindHub));
  EXPECT_EQ(nodes + 4, t.NextGroupHead(nodes + 1));
  EXPECT_EQ(nodes + 6, t.NextGroupHead(nodes + 4));
  EXPECT_EQ(NodelistTree::kNone, t.Find(nodes, 9));
}

}  // namespace
