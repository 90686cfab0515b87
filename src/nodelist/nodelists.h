#ifndef SULVEX_NODELIST_NODELISTS_H_
#define SULVEX_NODELIST_NODELISTS_H_

// The configured nodelists, their index file and the tree loaded from it. One instance,
// g_nodelists, lives for the run: the configuration adds the nodelists, start-up calls Load,
// the address masks and the Nodelists macro ask it.
//
// Index file, little-endian: signature 0xFEDA2054, the number N of nodelists, N records of
// 520 bytes (NodelistInfo), then the serialised tree (NodelistTree::Parse). A new index is
// written under a temporary name and renamed into place, so a run that reads it while
// another compiles sees the old file or the new one, never a part of one.

#include <cstdint>
#include <string>
#include <vector>

#include "core/platform.h"
#include "msg/ftn_addr.h"
#include "nodelist/nodelist_info.h"
#include "nodelist/nodelist_tree.h"

inline constexpr uint32_t kIndexSignature = 0xFEDA2054u;
inline constexpr char kDefaultIndexFileName[] = "sulvex.ndl";

inline constexpr uint32_t kNotListed = 0xFFFFFFFFu;          // Lookup: not listed
inline constexpr uint32_t kListedWithoutEntry = 0x04000000u;  // Lookup: listed, no node entry

// Set when a nodelist was older than MaxNodelistAge: every address then counts as listed.
extern bool g_nodelist_checks_off;

class NodeLists {
 public:
  NodeLists() = default;

  // Back to no nodelists, the default index file name and an empty tree.
  void Clear();
  void Add(const NodelistInfo& info) { infos_.push_back(info); }
  const std::vector<NodelistInfo>& Infos() const { return infos_; }
  std::vector<NodelistInfo>& MutableInfos() { return infos_; }
  void SetIndexFile(const std::string& name) { index_file_ = name; }
  const std::string& IndexFile() const { return index_file_; }

  // Start-up: with nodelists configured, recompiles the index when CompileNeed says so and
  // loads the tree. Returns 1, or 0 after the failure lines.
  int Load();
  // 1 when the index file must be rebuilt (missing, unreadable, of another signature, not
  // holding together, or made from other nodelists), 0 when it matches; logs why. Runs the
  // age check on every nodelist it compares. When it answers 0 the tree is loaded.
  int CompileNeed();
  // Compiles every nodelist in order into one tree and writes the index file. Returns 1, or 0
  // after the failure lines (the old index file, if any, stays).
  int Compile();

  // kNotListed, or another value when the address is listed (its node entry's value, or
  // kListedWithoutEntry).
  uint32_t Lookup(const FtnAddr& addr) const;
  // 1 when addr belongs to the node, hub group, host group or region that mask (z:n/f.&)
  // names, else 0.
  int BelongsTo(const FtnAddr& addr, const FtnAddr& mask) const;
  // The configured nodelists' file names without directories, ", " between them; into *out,
  // which is returned.
  std::string* Names(std::string* out) const;

  const NodelistTree& Tree() const { return tree_; }

 private:
  // MaxNodelistAge: turns the checks off when the nodelist is older; with full, the
  // diagnostics show the times as well.
  void AgeCheck(const NodelistInfo& info, bool full) const;
  // The header, the compiled tree and the records; 1, or 0 after the failure lines.
  int WriteIndex(File* f);

  std::vector<NodelistInfo> infos_;
  std::string index_file_ = kDefaultIndexFileName;
  NodelistTree tree_;
};

extern NodeLists g_nodelists;

#endif  // SULVEX_NODELIST_NODELISTS_H_
