#ifndef SULVEX_MSG_KLUDGE_NAMES_H_
#define SULVEX_MSG_KLUDGE_NAMES_H_

// Names of the control lines this system reads and writes, and the ASCII-only, locale-free
// comparisons used on them (hot path of message parsing).

#include <cstddef>
#include <cstring>
#include <string>

inline constexpr char kSoh = '\001';
inline constexpr char kCr = '\r';
inline constexpr char kLf = '\n';

inline constexpr char kNameVia[] = "\001VIA";
inline constexpr char kNameFmpt[] = "\001FMPT";
inline constexpr char kNameTopt[] = "\001TOPT";
inline constexpr char kNameIntl[] = "\001INTL";
inline constexpr char kNameFlags[] = "\001FLAGS";
inline constexpr char kNameMsgId[] = "\001MSGID:";
inline constexpr char kOriginPrefix[] = "* Origin:";
inline constexpr size_t kOriginPrefixLen = sizeof(kOriginPrefix) - 1;

inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// True when s[0, len) equals the NUL-terminated upper-case name, ignoring ASCII case.
inline bool NameIs(const char* s, size_t len, const char* upper_name) {
  for (size_t i = 0; i < len; ++i) {
    if (upper_name[i] == '\0' || AsciiUpper(s[i]) != upper_name[i]) return false;
  }
  return upper_name[len] == '\0';
}
inline bool NameIs(const std::string& s, const char* upper_name) {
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
