#ifndef SULVEX_NODELIST_NODELIST_INFO_H_
#define SULVEX_NODELIST_NODELIST_INFO_H_

// One configured nodelist as the index file keeps it: 520 bytes, little-endian.
//   0  512  resolved file name, NUL-terminated, the rest NUL bytes
//   512  4  modification time, seconds since the epoch, signed 32-bit
//   516  4  zone of the Nodelist: statement, 0 when none was given

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr size_t kNodelistNameSize = 512;
inline constexpr size_t kNodelistInfoSize = 520;

struct NodelistInfo {
  char name[kNodelistNameSize] = {};  // resolved file name, NUL-padded
  int32_t time = 0;                   // modification time (NodelistTime32)
  uint32_t zone = 0;                  // zone of the statement, 0 when none

  std::string Name() const;
  // The 520 bytes of the record.
  void Encode(char* dst) const;
  static NodelistInfo Decode(const char* src);
};

// The 4-byte time field of a modification time: its low 32 bits. The same file time always
// gives the same field, also after 2038, so an unchanged nodelist still compares equal.
int32_t NodelistTime32(int64_t mtime);

// The time a field stands for: of the times with these low 32 bits, the one nearest to now.
int64_t NodelistTimeNear(int32_t field, int64_t now);

#endif  // SULVEX_NODELIST_NODELIST_INFO_H_
