#ifndef SULVEX_BASE_MSG_TABLE_H_
#define SULVEX_BASE_MSG_TABLE_H_

// The message numbers of a *.MSG directory, sorted, with what the base needs to find each file
// again: four bytes a message, a bit for "deleted in this scan", and the name form only for
// the few files not named the usual lower-case "N.msg". Kept in blocks (no copy of the whole
// table as it grows), so that a base of many messages costs little memory at its peak too.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// Bits of a name form. The low three say which letters of the extension are lower case.
inline constexpr uint8_t kFormLowerM = 1;
inline constexpr uint8_t kFormLowerS = 2;
inline constexpr uint8_t kFormLowerG = 4;
inline constexpr uint8_t kFormLower = kFormLowerM | kFormLowerS | kFormLowerG;
// Listed only under a name that is not "N.msg" in some case (0001.MSG, 1.old.MSG): the file
// is opened under that listed name, which the base keeps beside the table.
inline constexpr uint8_t kFormComputed = 8;

class MsgTable {
 public:
  void Clear();
  bool Empty() const { return numbers_.empty(); }
  size_t Size() const { return numbers_.size(); }
  uint32_t NumberAt(size_t i) const { return numbers_[i]; }
  uint32_t Last() const { return numbers_.empty() ? 0 : numbers_.back(); }
  // Index of n, or -1; `hint` is tried first (the current message).
  long Find(uint32_t n, size_t hint) const;
  // Index of the first number above n (Size() when none).
  size_t After(uint32_t n) const;
  // The name form of number n: kFormLower unless an unusual form was recorded.
  uint8_t FormOf(uint32_t n) const;
  bool DeletedAt(size_t i) const { return deleted_[i]; }
  void SetDeletedAt(size_t i, bool deleted) { deleted_[i] = deleted; }

  // Listing: numbers appended in any order, then sorted once (duplicates merged).
  void Append(uint32_t n) { numbers_.push_back(n); }
  void Sort();
  // Records the name form of a listed number (kFormLower forgets an unusual one).
  void SetForm(uint32_t n, uint8_t form);
  // Adds n (a new message), keeping the order; its index.
  size_t Insert(uint32_t n, uint8_t form);
  // The number at i becomes k (renumbering: k keeps the order), named the usual way.
  void Renumber(size_t i, uint32_t k);

 private:
  struct Odd {
    uint32_t number;
    uint8_t form;
  };
  std::deque<uint32_t> numbers_;  // sorted, unique
  std::vector<bool> deleted_;     // beside numbers_
  std::vector<Odd> odd_;          // sorted by number: the forms other than kFormLower
};

#endif  // SULVEX_BASE_MSG_TABLE_H_
