#include "nodelist/nodelist_tree.h"

#include "core/coding.h"

namespace {

constexpr int kPointDepth = 3;  // zones 0, nets 1, nodes 2, points 3

// The kind that heads a group in the arrays of a depth: regions among nets, hubs among nodes.
uint32_t GroupHeadKind(int depth) {
  if (depth == 1) return kKindRegion;
  if (depth == 2) return kKindHub;
  return 0x100;  // none
}

}  // namespace

void NodelistTree::Clear() {
  pairs_.clear();
  next_same_.clear();
  next_group_.clear();
  slots_.assign(1, Slot{0, 0});
  root_ = kNone;
  entries_ = 0;
}

int NodelistTree::Parse(const char* data, size_t size) {
  Clear();
  arrays_.clear();
  size_t pos = 0;
  bool ok = true;
  uint32_t root = ParseList(data, size, &pos, 0, &ok);
  if (!ok || pos != size) {
    Clear();
    arrays_.clear();
    return 0;
  }
  root_ = root;
  next_same_.assign(pairs_.size(), kNone);
  next_group_.assign(pairs_.size(), kNone);
  size_t capacity = 16;
  while (capacity < 2 * entries_) capacity *= 2;
  slots_.assign(capacity, Slot{0, 0});
  for (const ArrayRange& a : arrays_) IndexArray(a.start, a.end, a.depth);
  arrays_.clear();
  arrays_.shrink_to_fit();
  return 1;
}

uint32_t NodelistTree::ParseList(const char* data, size_t size, size_t* pos, int depth,
                                 bool* ok) {
  if (size - *pos < 4) {
    *ok = false;
    return kNone;
  }
  uint32_t k = DecodeFixed32(data + *pos);
  *pos += 4;
  if (k == 0) return kNone;
  // Every entry needs its value and the count of its own list: 8 bytes at least. Points have
  // no children, so a list below them is damage.
  if (depth > kPointDepth || k > (size - *pos) / 8) {
    *ok = false;
    return kNone;
  }
  uint32_t start = static_cast<uint32_t>(pairs_.size());
  for (uint32_t i = 0; i < k; ++i) {
    uint32_t value = DecodeFixed32(data + *pos);
    *pos += 4;
    if (value == kNodelistEnd) {
      *ok = false;
      return kNone;
    }
    pairs_.push_back(Pair{value, kNone});
  }
  pairs_.push_back(Pair{kNodelistEnd, kNone});
  entries_ += k;
  arrays_.push_back(ArrayRange{start, start + k, depth});
  for (uint32_t i = 0; i < k && *ok; ++i) {
    uint32_t child = ParseList(data, size, pos, depth + 1, ok);
    pairs_[start + i].child = child;
  }
  return start;
}

void NodelistTree::IndexArray(uint32_t start, uint32_t end, int depth) {
  uint32_t head_kind = GroupHeadKind(depth);
  uint32_t next_head = end;
  // Backwards, so that the hash ends up holding the first entry of every number and each
  // entry's successor of the same number is known when it is reached.
  for (uint32_t i = end; i-- > start;) {
    next_group_[i] = next_head;
    if (EntryKind(pairs_[i].value) == head_kind) next_head = i;
    uint64_t key = Key(start, EntryNumber(pairs_[i].value));
    size_t s = SlotOf(key);
    while (slots_[s].entry != 0 && slots_[s].key != key) s = (s + 1) & (slots_.size() - 1);
    if (slots_[s].entry != 0) next_same_[i] = slots_[s].entry - 1;
    slots_[s] = Slot{key, i + 1};
  }
}

uint32_t NodelistTree::Find(uint32_t array, uint16_t number) const {
  if (array == kNone) return kNone;
  uint64_t key = Key(array, number);
  size_t s = SlotOf(key);
  while (slots_[s].entry != 0) {
    if (slots_[s].key == key) return slots_[s].entry - 1;
    s = (s + 1) & (slots_.size() - 1);
  }
  return kNone;
}

uint32_t NodelistTree::FindIn(uint32_t array, uint16_t number, uint32_t from, uint32_t to) const {
  uint32_t i = Find(array, number);
  while (i != kNone && i < from) i = next_same_[i];
  return (i != kNone && i < to) ? i : kNone;
}

uint32_t NodelistTree::FirstGroupHead(uint32_t array, uint32_t head_kind) const {
  return EntryKind(pairs_[array].value) == head_kind ? array : next_group_[array];
}
