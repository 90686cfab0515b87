#ifndef SULVEX_BASE_MSG_FILE_FORMAT_H_
#define SULVEX_BASE_MSG_FILE_FORMAT_H_

// The stored-message file of a *.MSG directory (FTS-0001): a fixed 190-byte header, then the
// message text up to a NUL. Numbers are 16-bit unsigned, least significant byte first.

#include <cstddef>

namespace msgfile {

inline constexpr size_t kFromNameOffset = 0;
inline constexpr size_t kFromNameSize = 36;
inline constexpr size_t kToNameOffset = 36;
inline constexpr size_t kToNameSize = 36;
inline constexpr size_t kSubjectOffset = 72;
inline constexpr size_t kSubjectSize = 72;
inline constexpr size_t kDateOffset = 144;  // "DD Mon YY  HH:MM:SS" and a NUL
inline constexpr size_t kDateSize = 20;
inline constexpr size_t kTimesReadOffset = 164;
inline constexpr size_t kDestNodeOffset = 166;
inline constexpr size_t kOrigNodeOffset = 168;
inline constexpr size_t kCostOffset = 170;
inline constexpr size_t kOrigNetOffset = 172;
inline constexpr size_t kDestNetOffset = 174;
// Destination zone, origin zone, destination point, origin point in common use; some writers
// keep two DOS time stamps here. Carried byte for byte.
inline constexpr size_t kZonePointOffset = 176;
inline constexpr size_t kZonePointSize = 8;
inline constexpr size_t kReplyToOffset = 184;
inline constexpr size_t kAttrOffset = 186;
inline constexpr size_t kNextReplyOffset = 188;
inline constexpr size_t kHeaderSize = 190;

}  // namespace msgfile

#endif  // SULVEX_BASE_MSG_FILE_FORMAT_H_
