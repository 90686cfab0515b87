/*
 * Checks the walking order and the ownership of IndBiList with values that write their name to a
 * log when destroyed. Each log vector is declared before the list whose values write to it, so it
 * still exists when the list's destructor deletes them. Inner blocks end a list's life early, so
 * that the order of destruction can be read from the log afterwards.
 */
#include "core/ind_bi_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records its destruction, also when deleted through a base pointer.
struct Base {
  virtual ~Base() = default;
};
struct Tracked : Base {
  Tracked(std::string n, std::vector<std::string>* log) : name(std::move(n)), log_(log) {}
  ~Tracked() override { log_->push_back(name); }
  std::string name;
  std::vector<std::string>* log_;
};

// An owner of a nested list, like a ScanDir owning its DoLists.
struct Owner {
  explicit Owner(std::vector<std::string>* log) : log_(log) {}
  IndBiList<Tracked> children;
  std::vector<std::string>* log_;
};

std::vector<std::string> Walk(const IndBiList<Tracked>& list) {
  std::vector<std::string> names;
  for (IndBiList<Tracked>::ElemPtr p = list.First(); !p.AtEnd(); p.Advance()) {
    names.push_back(p->name);
  }
  return names;
}

TEST(IndBiListTest, EmptyListIsWalkedZeroTimes) {
  IndBiList<Tracked> list;
  EXPECT_TRUE(list.Empty());
  EXPECT_TRUE(Walk(list).empty());
  int n = 0;
  // With no elements, begin() and end() are both at the end, so operator!= is false at once and
  // the body does not run.
  for (Tracked* t : list) n += t != nullptr;
  EXPECT_EQ(0, n);
  EXPECT_EQ(nullptr, list.Last());
  list.Clear();
  EXPECT_TRUE(list.Empty());
}

TEST(IndBiListTest, KeepsAppendOrderAndOwnsValues) {
  std::vector<std::string> destroyed;
  {
    IndBiList<Tracked> list;
    for (const char* n : {"a", "b", "c"}) list.Append(new Tracked(n, &destroyed));
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Walk(list));
    std::vector<std::string> by_range;
    for (Tracked* t : list) by_range.push_back(t->name);
    EXPECT_EQ(Walk(list), by_range);
    EXPECT_EQ("c", list.Last()->name);
    EXPECT_TRUE(destroyed.empty());
  }
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), destroyed);  // cleared from the head
}

TEST(IndBiListTest, DestroyingAnOwnerDestroysNestedLists) {
  std::vector<std::string> destroyed;
  {
    IndBiList<Owner> owners;
    owners.Append(new Owner(&destroyed));
    owners.Last()->children.Append(new Tracked("x", &destroyed));
    owners.Last()->children.Append(new Tracked("y", &destroyed));
    owners.Append(new Owner(&destroyed));
    owners.Last()->children.Append(new Tracked("z", &destroyed));
  }
  // The outer list deletes its first owner, whose member list frees x and then y, before it
  // reaches the second owner and z.
  EXPECT_EQ((std::vector<std::string>{"x", "y", "z"}), destroyed);
}

TEST(IndBiListTest, ClearedListCanBeFilledAgain) {
  std::vector<std::string> destroyed;
  IndBiList<Tracked> list;
  list.Append(new Tracked("old", &destroyed));
  list.Clear();
  EXPECT_EQ((std::vector<std::string>{"old"}), destroyed);
  // Clear must have reset the tail pointer too: had it kept the deleted element, this Append would
  // write through it.
  list.Append(new Tracked("new", &destroyed));
  EXPECT_EQ((std::vector<std::string>{"new"}), Walk(list));
}

}  // namespace
