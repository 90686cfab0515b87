#ifndef SULVEX_NODELIST_NODELIST_COMPILER_H_
#define SULVEX_NODELIST_NODELIST_COMPILER_H_

// Compiles nodelists and pointlists into one tree of zones, nets, nodes and points, and
// writes the tree in the index file's serialised form. The state of the compile (current
// zone, net, hub, boss, point-list mode) carries over from one file to the next, so later
// nodelists add to and may change what earlier ones built.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "nodelist/nodelist_info.h"

class NodelistCompiler {
 public:
  NodelistCompiler();

  // Reads and compiles the nodelist, logging "Compile nodelist '...'..." and "Done". Returns 1,
  // or 0 after the failure lines (the file cannot be read, or a line is bad).
  int CompileFile(const NodelistInfo& info);

  // Compiles the bytes of one nodelist as CompileFile does after reading it; zone is that of
  // the Nodelist: statement (0 for none).
  int CompileText(const char* data, size_t size, uint32_t zone);

  // Appends the tree to *out: per list the count of its live entries, their values, then
  // each one's own list, depth first from the zones.
  void Serialise(std::string* out) const;

 private:
  static constexpr uint32_t kNil = 0xFFFFFFFFu;

  struct Entry {
    uint32_t value;
    uint32_t next = kNil;   // next entry of the same list
    uint32_t first = kNil;  // child list
    uint32_t last = kNil;
  };

  // One record; 1, or 0 after its failure lines.
  int Record(const char* line, size_t len);
  int Fail(const char* message);
  int Zone(uint16_t number);
  uint32_t ZoneEntry(uint16_t number);  // found or appended with its own net
  // Nets are never removed: each zone's nets are found by number through nets_.
  uint32_t FindNet(uint32_t zone, uint16_t number) const;
  static uint64_t NetKey(uint32_t zone, uint16_t number) {
    return (static_cast<uint64_t>(zone) << 16) | number;
  }
  int Net(uint16_t number, uint32_t kind);
  int AddNode(uint16_t number, uint32_t kind);
  int Boss(const char* line, size_t len);
  void AddPoint(uint16_t number);

  uint32_t NewEntry(uint32_t value);
  void Append(uint32_t parent, uint32_t e);  // parent kNil: the root list
  void InsertAfter(uint32_t list_owner, uint32_t after, uint32_t e);
  uint32_t FindIn(uint32_t first, uint16_t number) const;  // live entries only
  // Writes the list at p; returns the end of what it wrote.
  char* SerialiseList(uint32_t first, char* p) const;

  // Live entries of the indexed net by number, so that a new node's earlier namesakes are
  // found without walking the net.
  void IndexNet(uint32_t net);
  void Counted(uint32_t e);
  void Uncounted(uint32_t e);

  std::vector<Entry> pool_;
  uint32_t root_first_ = kNil;
  uint32_t root_last_ = kNil;
  std::unordered_map<uint64_t, uint32_t> nets_;  // (zone entry, number) -> net entry

  uint32_t zone_ = kNil;  // current zone entry
  uint32_t net_ = kNil;   // current net entry; kNil when the current net is not in the zone
  uint32_t hub_ = kNil;   // current hub entry
  uint32_t hub_net_ = kNil;
  bool point_list_ = false;
  uint32_t boss_ = kNil;
  long line_ = 0;

  uint32_t indexed_net_ = kNil;
  std::vector<uint32_t> count_;   // by number: live entries in the indexed net
  std::vector<uint32_t> single_;  // by number: the one live entry when count is 1, or kNil
  std::vector<uint16_t> touched_;
};

#endif  // SULVEX_NODELIST_NODELIST_COMPILER_H_
