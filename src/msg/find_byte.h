#ifndef SULVEX_MSG_FIND_BYTE_H_
#define SULVEX_MSG_FIND_BYTE_H_

// Finding a byte near the start of a short piece of text (the blank after a control line's
// name, the CR after a control line): the first bytes are tested eight at a time inline,
// which costs less than a call of memchr; memchr goes on for the rest.

#include <cstddef>
#include <cstdint>
#include <cstring>

// The first c in s[0, len), or null. Up to `near` bytes (a multiple of 8) are tested inline.
inline const char* FindByteNear(const char* s, size_t len, char c, size_t near) {
  size_t i = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  const uint64_t pattern = kOnes * static_cast<unsigned char>(c);
  for (; i + 8 <= len && i < near; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    w ^= pattern;  // a zero byte where s holds c
    // The lowest flagged byte is the first zero: a borrow only flags bytes above a zero.
    const uint64_t zero = (w - kOnes) & ~w & (kOnes * 0x80);
    if (zero != 0) return s + i + (static_cast<size_t>(__builtin_ctzll(zero)) >> 3);
  }
#else
  (void)near;
#endif
  return static_cast<const char*>(std::memchr(s + i, c, len - i));
}

#endif  // SULVEX_MSG_FIND_BYTE_H_
