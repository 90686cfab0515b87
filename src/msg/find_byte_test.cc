#include "msg/find_byte.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// FindByteNear finds what memchr finds: the byte sought at every place of texts of every
// length up to 40 (or absent), amid bytes next to it in value (c ^ 1, c ^ 0x80, c - 1,
// c + 1) and zero bytes, for each inline reach.
TEST(FindByteTest, FindsWhatMemchrFinds) {
  std::mt19937 rng(8);
  for (char c : {' ', '\r', '\0', '\x80', '\xFF'}) {
    const unsigned char u = static_cast<unsigned char>(c);
    const char kOthers[] = {static_cast<char>(u ^ 1), static_cast<char>(u ^ 0x80),
                            static_cast<char>(u - 1), static_cast<char>(u + 1), '\0', 'a'};
    for (size_t near : {0u, 8u, 16u, 32u}) {
      for (size_t len = 0; len <= 40; ++len) {
        for (size_t at = 0; at <= len; ++at) {  // at == len: not there
          std::string s(len, 'x');
          for (char& b : s) b = kOthers[rng() % sizeof kOthers];
          for (char& b : s) {
            if (b == c) b = 'a';
          }
          if (at < len) s[at] = c;
          if (at + 3 < len && rng() % 2) s[at + 3] = c;  // a second one after it
          SCOPED_TRACE(std::to_string(static_cast<int>(u)) + " " + std::to_string(near) + " " +
                       std::to_string(len) + " " + std::to_string(at));
          const void* want = std::memchr(s.data(), c, len);
          ASSERT_EQ(want, FindByteNear(s.data(), len, c, near));
        }
      }
    }
  }
}

}  // namespace
