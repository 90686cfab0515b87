#ifndef SULVEX_CORE_CODING_H_
#define SULVEX_CORE_CODING_H_

// Little-endian fields of the binary formats (packets, *.MSG headers, the nodelist index).
// Byte by byte, never a cast over a buffer: no alignment or host-order assumptions.

#include <cstdint>
#include <string>

inline void EncodeFixed16(char* dst, uint16_t v) {
  dst[0] = static_cast<char>(v & 0xff);
  dst[1] = static_cast<char>(v >> 8);
}

inline void EncodeFixed32(char* dst, uint32_t v) {
  for (int i = 0; i < 4; ++i) dst[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

inline uint16_t DecodeFixed16(const char* src) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t DecodeFixed32(const char* src) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(src);
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Appends the field to *dst.
inline void PutFixed16(std::string* dst, uint16_t v) {
  char buf[2];
  EncodeFixed16(buf, v);
  dst->append(buf, 2);
}

inline void PutFixed32(std::string* dst, uint32_t v) {
  char buf[4];
  EncodeFixed32(buf, v);
  dst->append(buf, 4);
}

// Appends exactly n bytes: s cut to n, or padded with NUL bytes (fixed-size text fields).
inline void PutFixedText(std::string* dst, const std::string& s, size_t n) {
  if (s.size() >= n) {
    dst->append(s, 0, n);
  } else {
    dst->append(s);
    dst->append(n - s.size(), '\0');
  }
}

// The text of a NUL-padded field of n bytes: up to the first NUL.
inline std::string GetFixedText(const char* src, size_t n) {
  size_t len = 0;
  while (len < n && src[len] != '\0') ++len;
  return std::string(src, len);
}

#endif  // SULVEX_CORE_CODING_H_
