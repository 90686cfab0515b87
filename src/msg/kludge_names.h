#ifndef SULVEX_MSG_KLUDGE_NAMES_H_
#define SULVEX_MSG_KLUDGE_NAMES_H_

// Names of the control lines this system reads and writes, and the ASCII-only, locale-free
// comparisons used on them (hot path of message parsing).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

inline constexpr char kSoh = '\001';
inline constexpr char kCr = '\r';
inline constexpr char kLf = '\n';

inline constexpr std::string_view kNameVia = "\001VIA";
inline constexpr std::string_view kNameFmpt = "\001FMPT";
inline constexpr std::string_view kNameTopt = "\001TOPT";
inline constexpr std::string_view kNameIntl = "\001INTL";
inline constexpr std::string_view kNameFlags = "\001FLAGS";
inline constexpr std::string_view kNameMsgId = "\001MSGID:";
inline constexpr char kOriginPrefix[] = "* Origin:";
inline constexpr size_t kOriginPrefixLen = sizeof(kOriginPrefix) - 1;

inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// True when s[0, len) equals the upper-case name, ignoring ASCII case. The lengths are compared
// first: most names differ in length from the one sought, and then no byte is looked at.
inline bool NameIs(const char* s, size_t len, std::string_view upper_name) {
  if (len != upper_name.size()) return false;
  for (size_t i = 0; i < len; ++i) {
    if (AsciiUpper(s[i]) != upper_name[i]) return false;
  }
  return true;
}
inline bool NameIs(const std::string& s, std::string_view upper_name) {
  return NameIs(s.data(), s.size(), upper_name);
}

// An upper-case name of up to 8 characters, compared ignoring ASCII case as one number: the
// bytes of a candidate of the same length, as a little-endian word, ANDed with a mask that
// clears bit 5 at the letters only, must equal the name's word ((c & 0xDF) == 'M' holds for
// 'M' and 'm' alone; every other byte compares exactly). For the names looked for in every
// control line of every message read, where a loop over the characters cost more.
class FoldedName {
 public:
  // A constant of a longer name does not compile (NameTooLong is no constant expression).
  constexpr explicit FoldedName(std::string_view upper)
      : len_(upper.size() <= 8 ? upper.size() : NameTooLong()) {
    for (size_t i = 0; i < len_; ++i) {
      const unsigned char c = static_cast<unsigned char>(upper[i]);
      const bool letter = c >= 'A' && c <= 'Z';
      word_ |= static_cast<uint64_t>(c) << (8 * i);
      mask_ |= static_cast<uint64_t>(letter ? 0xDF : 0xFF) << (8 * i);
    }
  }
  // True when s[0, len) is the name, ignoring ASCII case.
  bool Is(const char* s, size_t len) const {
    if (len != len_) return false;
    return (Word(s, len) & mask_) == word_;
  }
  bool Is(const std::string& s) const { return Is(s.data(), s.size()); }
  size_t size() const { return len_; }

 private:
  static size_t NameTooLong() { return 0; }

  // s[0, len) (len <= 8) as a little-endian number, built in registers: two loads that may
  // overlap (the shared bytes are the same, so ORing them is harmless). Loads of a fixed size
  // gathered into a word on the stack made its one wide reload wait for the narrow stores.
  static uint64_t Word(const char* s, size_t len) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (len >= 4) {
      uint32_t lo, hi;
      std::memcpy(&lo, s, 4);
      std::memcpy(&hi, s + len - 4, 4);
      return static_cast<uint64_t>(lo) | (static_cast<uint64_t>(hi) << (8 * (len - 4)));
    }
    if (len == 0) return 0;
    const auto byte = [s](size_t i) {
      return static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
    };
    return byte(0) | byte(len / 2) | byte(len - 1);
#else
    uint64_t w = 0;
    for (size_t i = 0; i < len && i < 8; ++i) {
      w |= static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
    }
    return w;
#endif
  }

  uint64_t word_ = 0;
  uint64_t mask_ = 0;
  size_t len_;
};

// True when s begins with the NUL-terminated prefix (exact case).
inline bool StartsWith(const std::string& s, const char* prefix, size_t prefix_len) {
  return s.size() >= prefix_len && std::memcmp(s.data(), prefix, prefix_len) == 0;
}
inline bool IsOriginValue(const std::string& value) {
  return StartsWith(value, kOriginPrefix, kOriginPrefixLen);
}

#endif  // SULVEX_MSG_KLUDGE_NAMES_H_
