/*
 * Keeps message numbers in a sorted table searched by halving, with deletion bits paired by index
 * and a short side list of unusual name forms keyed by number. Listed numbers arrive unsorted, so
 * Sort has to run before searches, insertions or deletion bits are used; after that, Insert keeps
 * the order itself, while Renumber relies on its caller for it.
 */
#include "base/msg_table.h"

#include <algorithm>

// Swapping with empty containers gives the memory back; clear() on a vector would keep its
// capacity.
void MsgTable::Clear() {
  std::deque<uint32_t>().swap(numbers_);
  std::vector<bool>().swap(deleted_);
  std::vector<Odd>().swap(odd_);
}

long MsgTable::Find(uint32_t n, size_t hint) const {
  if (hint < numbers_.size() && numbers_[hint] == n) return static_cast<long>(hint);
  auto it = std::lower_bound(numbers_.begin(), numbers_.end(), n);
  if (it == numbers_.end() || *it != n) return -1;
  return static_cast<long>(it - numbers_.begin());
}

size_t MsgTable::After(uint32_t n) const {
  // With 3, 5, 9 stored, After(5) and After(8) both give 2.
  return static_cast<size_t>(std::upper_bound(numbers_.begin(), numbers_.end(), n) -
                             numbers_.begin());
}

uint8_t MsgTable::FormOf(uint32_t n) const {
  if (odd_.empty()) return kFormLower;
  auto it = std::lower_bound(odd_.begin(), odd_.end(), n,
                             [](const Odd& o, uint32_t v) { return o.number < v; });
  return it != odd_.end() && it->number == n ? it->form : kFormLower;
}

void MsgTable::Sort() {
  std::sort(numbers_.begin(), numbers_.end());
  numbers_.erase(std::unique(numbers_.begin(), numbers_.end()), numbers_.end());
  numbers_.shrink_to_fit();
  // Append adds no bits, so they are made here, one for each number left after merging.
  deleted_.assign(numbers_.size(), false);
}

void MsgTable::SetForm(uint32_t n, uint8_t form) {
  auto it = std::lower_bound(odd_.begin(), odd_.end(), n,
                             [](const Odd& o, uint32_t v) { return o.number < v; });
  const bool found = it != odd_.end() && it->number == n;
  if (form == kFormLower) {
    if (found) odd_.erase(it);
  } else if (found) {
    it->form = form;
  } else {
    odd_.insert(it, Odd{n, form});
  }
}

size_t MsgTable::Insert(uint32_t n, uint8_t form) {
  size_t i;
  if (numbers_.empty() || numbers_.back() < n) {
    numbers_.push_back(n);
    deleted_.push_back(false);
    i = numbers_.size() - 1;
  } else {
    auto it = std::lower_bound(numbers_.begin(), numbers_.end(), n);
    i = static_cast<size_t>(it - numbers_.begin());
    if (it == numbers_.end() || *it != n) {
      numbers_.insert(it, n);
      // Same index as the number: 5 put between 3 and 9 takes index 1 in both containers.
      deleted_.insert(deleted_.begin() + static_cast<long>(i), false);
    } else {
      deleted_[i] = false;
    }
  }
  SetForm(n, form);
  return i;
}

void MsgTable::Renumber(size_t i, uint32_t k) {
  // Has to precede the overwrite, since the form is filed under the old number.
  SetForm(numbers_[i], kFormLower);
  numbers_[i] = k;
}
