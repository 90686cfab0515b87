#ifndef SULVEX_NODELIST_NODELIST_TEST_UTIL_H_
#define SULVEX_NODELIST_NODELIST_TEST_UTIL_H_

// Test helpers: a tree written as text, and a tree compiled from nodelist texts in memory.

#include <string>
#include <vector>

#include "nodelist/nodelist_compiler.h"
#include "nodelist/nodelist_tree.h"

// Entries as numbers with a kind letter in front (R region, H hub, p Pvt, h Hold, d Down,
// ? other kinds), children in braces: "2{2 R50{1 2} 345{H100 101}}".
inline std::string DumpArray(const NodelistTree& t, uint32_t array) {
  std::string out;
  if (array == NodelistTree::kNone) return out;
  for (uint32_t i = array; t.At(i).value != kNodelistEnd; ++i) {
    if (i != array) out += ' ';
    switch (EntryKind(t.At(i).value)) {
      case 0: break;
      case kKindDown: out += 'd'; break;
      case kKindHold: out += 'h'; break;
      case kKindHub: out += 'H'; break;
      case kKindPvt: out += 'p'; break;
      case kKindRegion: out += 'R'; break;
      default: out += '?'; break;
    }
    out += std::to_string(EntryNumber(t.At(i).value));
    if (t.At(i).child != NodelistTree::kNone) out += "{" + DumpArray(t, t.At(i).child) + "}";
  }
  return out;
}

inline std::string Dump(const NodelistTree& t) { return DumpArray(t, t.Root()); }

struct NodelistText {
  std::string text;
  uint32_t zone = 0;
};

// Compiles the texts in order with one compiler; *serialised gets the index tree bytes.
// Returns the compile result.
inline int CompileTexts(const std::vector<NodelistText>& lists, std::string* serialised) {
  NodelistCompiler c;
  for (const NodelistText& l : lists) {
    if (!c.CompileText(l.text.data(), l.text.size(), l.zone)) return 0;
  }
  serialised->clear();
  c.Serialise(serialised);
  return 1;
}

// The dump of the compiled tree, or "FAILED".
inline std::string CompiledDump(const std::vector<NodelistText>& lists) {
  std::string bytes;
  if (!CompileTexts(lists, &bytes)) return "FAILED";
  NodelistTree t;
  if (!t.Parse(bytes.data(), bytes.size())) return "UNPARSABLE";
  return Dump(t);
}

#endif  // SULVEX_NODELIST_NODELIST_TEST_UTIL_H_
