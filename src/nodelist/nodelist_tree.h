#ifndef SULVEX_NODELIST_NODELIST_TREE_H_
#define SULVEX_NODELIST_NODELIST_TREE_H_

// The loaded nodelist tree: zones, their nets, the nets' nodes and the nodes' points, each
// list an array of (value, child array) pairs in the order of the index file, closed by a
// pair whose value is 0xFFFFFFFF. An entry's value holds its number in bits 0-15 and its kind
// in bits 24-31.
//
// All arrays lie in one vector and are named by the index of their first pair. Beside the
// arrays the tree keeps, built at load time and never changing what the arrays say: a hash
// from (array, number) to the first entry with that number, the next entry of the same array
// with the same number, and for every entry the next group head after it (region among nets,
// hub among nodes). Lookups thus cost a few probes instead of scans, in the same entry order.

#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr uint32_t kNodelistEnd = 0xFFFFFFFFu;  // closes an array; removed entry

inline constexpr uint32_t kKindDown = 0x01;
inline constexpr uint32_t kKindHold = 0x02;
inline constexpr uint32_t kKindHub = 0x03;
inline constexpr uint32_t kKindPvt = 0x05;
inline constexpr uint32_t kKindRegion = 0x06;

inline uint32_t EntryKind(uint32_t value) { return value >> 24; }
inline uint16_t EntryNumber(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }

class NodelistTree {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;  // no array, no entry

  struct Pair {
    uint32_t value;
    uint32_t child;  // first pair of the child array, kNone when the entry has no children
  };

  NodelistTree() { Clear(); }

  // The empty tree (no zones).
  void Clear();

  // Reads a serialised tree: a 32-bit count k of a list's entries, the k values, then each
  // entry's own list the same way, depth first; the root list holds the zones. Returns 1
  // when the bytes are exactly one such tree of at most four levels (points have empty lists),
  // every count fits in the bytes left and no value is 0xFFFFFFFF; else 0, the tree empty.
  // Memory stays within a small multiple of size whatever the bytes say.
  int Parse(const char* data, size_t size);

  // The root array (zones); kNone when the tree is empty.
  uint32_t Root() const { return root_; }
  const Pair& At(uint32_t i) const { return pairs_[i]; }
  // The entry of array with the number (the first such one in order), or kNone.
  uint32_t Find(uint32_t array, uint16_t number) const;
  // The first entry of array in [from, to) with the number, or kNone.
  uint32_t FindIn(uint32_t array, uint16_t number, uint32_t from, uint32_t to) const;
  // The next region (among nets) or hub (among nodes) after entry i, else the index of the
  // array's closing pair.
  uint32_t NextGroupHead(uint32_t i) const { return next_group_[i]; }
  // The first group head of an array (its closing pair when it has none).
  uint32_t FirstGroupHead(uint32_t array, uint32_t head_kind) const;
  size_t EntryCount() const { return entries_; }

 private:
  struct Slot {
    uint64_t key;    // (array << 16) | number
    uint32_t entry;  // index + 1; 0 = empty slot
  };
  static uint64_t Key(uint32_t array, uint16_t number) {
    return (static_cast<uint64_t>(array) << 16) | number;
  }
  size_t SlotOf(uint64_t key) const {
    return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & (slots_.size() - 1);
  }

  // Reads one list at depth (0 zones .. 3 points) from *pos; kNone for an empty list, or
  // sets *ok to false on damage.
  uint32_t ParseList(const char* data, size_t size, size_t* pos, int depth, bool* ok);
  void IndexArray(uint32_t start, uint32_t end, int depth);

  struct ArrayRange {
    uint32_t start, end;  // end: the closing pair
    int depth;
  };
  std::vector<ArrayRange> arrays_;  // while parsing
  std::vector<Pair> pairs_;
  std::vector<uint32_t> next_same_;
  std::vector<uint32_t> next_group_;
  std::vector<Slot> slots_;
  uint32_t root_ = kNone;
  size_t entries_ = 0;
};

#endif  // SULVEX_NODELIST_NODELIST_TREE_H_
