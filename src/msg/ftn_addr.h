#ifndef SULVEX_MSG_FTN_ADDR_H_
#define SULVEX_MSG_FTN_ADDR_H_

// An FTN address and, with the same layout, an address mask. Each of the four parts (zone, net,
// node, point) is a 32-bit word: bits 0-15 the number, bits 24-31 marks.

#include <cstdint>
#include <string>

class LogStream;

// Mark bits of a part word.
inline constexpr uint32_t kAddrNegation = 0x80000000u;   // "!" (zone only): match inverted
inline constexpr uint32_t kAddrWildcard = 0x40000000u;   // "*"
inline constexpr uint32_t kAddrListed = 0x20000000u;     // "#"
inline constexpr uint32_t kAddrUnset = 0x10000000u;      // "?" (written only): part not given
inline constexpr uint32_t kAddrFrom = 0x08000000u;       // "$"
inline constexpr uint32_t kAddrTo = 0x04000000u;         // "%"
inline constexpr uint32_t kAddrOwn = 0x02000000u;        // "@"
inline constexpr uint32_t kAddrPointCheck = 0x01000000u; // "&" (point only)
inline constexpr uint32_t kAddrNumberMask = 0x0000FFFFu;
inline constexpr uint32_t kAddrMarkMask = 0xFF000000u;

class FtnAddr {
 public:
  // All four parts unset.
  FtnAddr() = default;
  FtnAddr(uint32_t zone_word, uint32_t net_word, uint32_t node_word, uint32_t point_word)
      : zone(zone_word), net(net_word), node(node_word), point(point_word) {}

  // Reads an address from the text at *cursor and advances *cursor past what it used.
  // Returns 0 when the text at the cursor is empty (all parts unset), else 1 (also when the
  // text was no address: then all parts are unset). Safe on any NUL-terminated bytes.
  int Parse(const char** cursor);
  // Convenience: parses text from its start.
  int Parse(const char* text) { return Parse(&text); }

  // The text form ("2:345/6", "2:345/6.1", "*:*/*.*", "!2:*/*.*") in one static buffer
  // shared by all addresses; the next call overwrites it.
  const char* Text() const;
  // The same text written at out, which has room for kTextSize bytes; no NUL is added.
  // Returns the end of what was written (lines composed of several addresses).
  static constexpr size_t kTextSize = 32;
  char* AppendText(char* out) const;
  // The text form as an owned string.
  std::string ToString() const;

  // True when at least one part is not unset.
  bool IsSet() const { return ((zone & net & node & point) & kAddrUnset) == 0; }
  // True when set and no part carries a mark other than unset (own addresses, destinations).
  bool IsPlain() const;
  // True when any part carries a mark other than unset (the negation counts).
  bool HasMarks() const {
    return ((zone | net | node | point) & kAddrMarkMask & ~kAddrUnset) != 0;
  }

  // Sets all four parts unset.
  void Clear() { zone = net = node = point = kAddrUnset; }

  // Low 16 bits of each part.
  uint16_t Zone() const { return static_cast<uint16_t>(zone & kAddrNumberMask); }
  uint16_t Net() const { return static_cast<uint16_t>(net & kAddrNumberMask); }
  uint16_t Node() const { return static_cast<uint16_t>(node & kAddrNumberMask); }
  uint16_t Point() const { return static_cast<uint16_t>(point & kAddrNumberMask); }

  bool IsNegated() const { return (zone & kAddrNegation) != 0; }
  // Two part words agree: either is a wildcard, or their numbers are equal.
  static bool PartsMatch(uint32_t a, uint32_t b) {
    return (((a | b) & kAddrWildcard) != 0) | (((a ^ b) & kAddrNumberMask) == 0);
  }

  // Wildcard-aware equality; exactly one negated side inverts the result. The parts are
  // combined without branches: masks are compared against every message, and which part
  // differs is as good as random.
  bool operator==(const FtnAddr& o) const {
    const bool m = PartsMatch(zone, o.zone) & PartsMatch(net, o.net) &
                   PartsMatch(node, o.node) & PartsMatch(point, o.point);
    return m != (((zone ^ o.zone) & kAddrNegation) != 0);
  }
  bool operator!=(const FtnAddr& o) const { return !(*this == o); }

  // True when the mask carries "@", "&" or "#": its test asks more than equality.
  static bool HasLookupMarks(const FtnAddr& mask) {
    return (mask.zone & (kAddrOwn | kAddrListed)) || (mask.point & kAddrPointCheck);
  }

  // The four part words; public as in a plain record.
  uint32_t zone = kAddrUnset;
  uint32_t net = kAddrUnset;
  uint32_t node = kAddrUnset;
  uint32_t point = kAddrUnset;
};

// Inserts the text form of the address.
LogStream& operator<<(LogStream& log, const FtnAddr& addr);

#endif  // SULVEX_MSG_FTN_ADDR_H_
