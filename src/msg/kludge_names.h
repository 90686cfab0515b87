#ifndef SULVEX_MSG_KLUDGE_NAMES_H_
#define SULVEX_MSG_KLUDGE_NAMES_H_

// Names of the control lines this system reads and writes, and the ASCII-only, locale-free
// comparisons used on them (hot path of message parsing).

#include <cstddef>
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

// True when s begins with the NUL-terminated prefix (exact case).
inline bool StartsWith(const std::string& s, const char* prefix, size_t prefix_len) {
  return s.size() >= prefix_len && std::memcmp(s.data(), prefix, prefix_len) == 0;
}
inline bool IsOriginValue(const std::string& value) {
  return StartsWith(value, kOriginPrefix, kOriginPrefixLen);
}

#endif  // SULVEX_MSG_KLUDGE_NAMES_H_
