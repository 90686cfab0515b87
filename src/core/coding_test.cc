/*
 * Packs fields into one string, checks its exact bytes, then decodes each at its offset: 0, 2, 6
 * and 10.
 */
#include "core/coding.h"

#include <gtest/gtest.h>

namespace {

TEST(CodingTest, LittleEndianFields) {
  std::string s;
  PutFixed16(&s, 0x0102);
  PutFixed32(&s, 0xA1B2C3D4u);
  PutFixedText(&s, "AB", 4);
  PutFixedText(&s, "TOOLONG", 3);
  // The literal is split after \xA1 because the hex escape would take in the A and B; the length
  // 13 keeps the NULs.
  EXPECT_EQ(std::string("\x02\x01\xD4\xC3\xB2\xA1" "AB\0\0" "TOO", 13), s);
  EXPECT_EQ(0x0102, DecodeFixed16(s.data()));
  EXPECT_EQ(0xA1B2C3D4u, DecodeFixed32(s.data() + 2));
  EXPECT_EQ("AB", GetFixedText(s.data() + 6, 4));
  EXPECT_EQ("TOO", GetFixedText(s.data() + 10, 3));
  char buf[4];
  EncodeFixed32(buf, 0xFFFFFFFFu);
  EXPECT_EQ(0xFFFFFFFFu, DecodeFixed32(buf));
  EncodeFixed16(buf, 0xFFFF);
  EXPECT_EQ(0xFFFF, DecodeFixed16(buf));
}

}  // namespace
