/*
 * Pins the JAM byte layouts against literal hex, so that an encoder and decoder wrong in the same
 * way cannot pass by agreeing with each other. The structures are also decoded again, and damaged
 * signatures and cut subfields must be refused. The last two tests cover the date and attribute
 * conversions of jam_convert.h, which the stored headers depend on.
 */
#include "msgapi/jam_format.h"

#include <gtest/gtest.h>

#include <string>

#include "msgapi/jam_convert.h"

namespace jam {
namespace {

std::string Hex(const std::string& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  // The unsigned type matters: a negative char would index before the digit table.
  for (unsigned char c : b) {
    s.push_back(d[c >> 4]);
    s.push_back(d[c & 15]);
  }
  return s;
}

TEST(JamFormatTest, CrcIsTheComplementOfZlibCrc32OfTheLowerCasedText) {
  struct Case {
    const char* text;
    uint32_t crc;
  };
  // Both spellings of Sysop share one value because of the lower-casing, and the empty text shows
  // the start value with no final complement.
  const Case cases[] = {
      {"All", 0xC4E78E22u},  // as in the index of a real area
      {"Sysop", 0x754FADB6u},
      {"sysop", 0x754FADB6u},
      {"Kostya Pakhomov", 0x45CF0613u},
      {"", 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.crc, Crc(std::string(c.text)));
  }
  // Only A-Z are lower-cased: bytes above 127 count as they are.
  EXPECT_NE(Crc(std::string("\xC0")), Crc(std::string("\xE0")));
}

TEST(JamFormatTest, BaseHeaderLayout) {
  BaseHeader h;
  h.date_created = 0x11223344;
  h.mod_counter = 2;
  h.active_msgs = 9151;
  h.base_msg_num = 1;
  h.highwater = 199;
  // Filled with 'x' so that a byte the encoder fails to write shows up in the comparisons below.
  std::string b(kBaseHeaderSize, 'x');
  EncodeBaseHeader(h, &b[0]);
  // 9151 is 0x23BF, hence bf230000; the ffffffff is password_crc, left at its default kNone.
  EXPECT_EQ("4a414d00" "44332211" "02000000" "bf230000" "ffffffff" "01000000" "c7000000",
            Hex(b.substr(0, 28)));
  EXPECT_EQ(std::string(kBaseHeaderSize - 28, '\0'), b.substr(28));
  BaseHeader back;
  ASSERT_TRUE(DecodeBaseHeader(b.data(), &back));
  EXPECT_EQ(9151u, back.active_msgs);
  EXPECT_EQ(199u, back.highwater);
  // The signature's fourth byte, a NUL, counts as well.
  b[3] = 'X';
  EXPECT_FALSE(DecodeBaseHeader(b.data(), &back));
}

TEST(JamFormatTest, MessageHeaderLayout) {
  MsgHeader h;
  h.subfield_len = 193;
  h.times_read = 3;
  h.msgid_crc = 0xA1A2A3A4;
  h.reply_to = 5;
  h.reply_1st = 6;
  h.reply_next = 7;
  h.date_written = 8;
  h.date_received = 9;
  h.date_processed = 10;
  h.message_number = 11;
  h.attribute = 0x02000011;
  h.attribute2 = 0x800;
  h.txt_offset = 12;
  h.txt_len = 557;
  h.cost = 13;
  std::string b(kMsgHeaderSize, 'x');
  EncodeMsgHeader(h, &b[0]);
  // The 0000 after the revision is the reserved word, written over the 'x' fill. The two ffffffff
  // groups are reply_crc and password_crc, never set above, and txt_len 557 is 0x22D, hence
  // 2d020000.
  EXPECT_EQ(
      "4a414d00" "0100" "0000" "c1000000" "03000000" "a4a3a2a1" "ffffffff" "05000000"
      "06000000" "07000000" "08000000" "09000000" "0a000000" "0b000000" "11000002"
      "00080000" "0c000000" "2d020000" "ffffffff" "0d000000",
      Hex(b));
  MsgHeader back;
  ASSERT_TRUE(DecodeMsgHeader(b.data(), &back));
  EXPECT_EQ(557u, back.txt_len);
  EXPECT_EQ(0x02000011u, back.attribute);
  EXPECT_EQ(kNone, back.password_crc);
  b[0] = 'j';
  EXPECT_FALSE(DecodeMsgHeader(b.data(), &back));
}

TEST(JamFormatTest, SubfieldsBothWaysAndLengthsPastTheEnd) {
  std::string b;
  AppendSubfield(&b, SENDERNAME, "Sender Two");
  AppendSubfield(&b, FTSKLUDGE, std::string("CHRS: CP866 2"));
  // An empty subfield still takes its 8-byte header and must come back as an entry of its own.
  AppendSubfield(&b, SUBJECT, "");
  EXPECT_EQ("0200" "0000" "0a000000", Hex(b.substr(0, 8)));
  EXPECT_EQ("Sender Two", b.substr(8, 10));
  EXPECT_EQ("d007" "0000" "0d000000", Hex(b.substr(18, 8)));
  std::vector<Subfield> s;
  ASSERT_TRUE(DecodeSubfields(b.data(), b.size(), &s));
  ASSERT_EQ(3u, s.size());
  EXPECT_EQ(FTSKLUDGE, s[1].id);
  EXPECT_EQ("CHRS: CP866 2", s[1].data);
  EXPECT_EQ("", s[2].data);
  // Every cut inside a subfield is found, whatever the cut.
  for (size_t len = 1; len < b.size(); ++len) {
    // The first ends at 8 + 10 = 18 and the second at 18 + 8 + 13 = 39; a cut there leaves whole
    // subfields, which decode successfully.
    if (len == 18 || len == 39) continue;  // ends of the first and second subfields
    SCOPED_TRACE(len);
    EXPECT_FALSE(DecodeSubfields(b.data(), len, &s));
  }
  std::string huge;
  AppendSubfield(&huge, SUBJECT, "abc");
  huge[4] = '\xFF';
  huge[7] = '\xFF';  // DatLen 0xFF0000FF with three bytes behind it
  EXPECT_FALSE(DecodeSubfields(huge.data(), huge.size(), &s));
}

TEST(JamFormatTest, IndexRecord) {
  char b[kIndexRecordSize];
  // 1024 is where the first message header can start, right behind the base header.
  EncodeIndexRecord(IndexRecord{0xC4E78E22u, 1024}, b);
  EXPECT_EQ("228ee7c4" "00040000", Hex(std::string(b, sizeof b)));
  IndexRecord r = DecodeIndexRecord(b);
  EXPECT_EQ(0xC4E78E22u, r.user_crc);
  EXPECT_EQ(1024u, r.hdr_offset);
}

TEST(JamFormatTest, DatesAreWallClockSeconds) {
  // 18 Dec 2026 21:05:30 as a DOS stamp.
  MsgStamp s;
  // The day takes bits 0-4, the month bits 5-8 and the years since 1980 the bits above. Seconds
  // are stored halved, so only an even value such as 30 survives the round trip.
  s.date = static_cast<uint16_t>(18 | (12 << 5) | ((2026 - 1980) << 9));
  s.time = static_cast<uint16_t>((30 / 2) | (5 << 5) | (21 << 11));
  const uint32_t t = StampToSeconds(s);
  EXPECT_EQ(1797627930u, t);  // the same fields read as UTC
  MsgStamp back = SecondsToStamp(t);
  EXPECT_EQ(s.date, back.date);
  EXPECT_EQ(s.time, back.time);
  EXPECT_EQ("18 Dec 26  21:05:30", FtscDate(t));
  // An empty stamp and zero seconds stand for each other, so a missing date does not turn into
  // 1980 or 1970.
  EXPECT_EQ(0u, StampToSeconds(MsgStamp{}));
  EXPECT_EQ(0, SecondsToStamp(0).date);
}

TEST(JamFormatTest, AttributesMapBothWays) {
  struct Case {
    uint32_t xmsg;
    uint32_t jam;
  };
  const Case cases[] = {
      {0x0100, MSG_LOCAL},     {0x0001, MSG_PRIVATE},      {0x0002, MSG_CRASH},
      {0x0004, MSG_READ},      {0x0008, MSG_SENT},         {0x0010, MSG_FILEATTACH},
      {0x0020, MSG_INTRANSIT}, {0x0040, MSG_ORPHAN},       {0x0080, MSG_KILLSENT},
      {0x0200, MSG_HOLD},      {0x0400, MSG_DIRECT},       {0x0800, MSG_FILEREQUEST},
      {0x1000, MSG_RECEIPTREQ}, {0x2000, MSG_CONFIRMREQ},  {0x00040000, MSG_IMMEDIATE},
      {0x40000000, MSG_LOCKED},
  };
  // Each case sets a single bit, so a swapped pair in either direction fails on its own line of
  // the table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xmsg);
    uint32_t a, a2;
    AttrToJam(c.xmsg, &a, &a2);
    EXPECT_EQ(c.jam, a);
    EXPECT_EQ(0u, a2);
    EXPECT_EQ(c.xmsg, AttrFromJam(c.jam, 0));
  }
  uint32_t a, a2;
  // This bit has to move to attribute2: in the JAM attribute word 0x80000000 is MSG_DELETED.
  AttrToJam(0x80000000u, &a, &a2);
  EXPECT_EQ(MSG2_READTMR, a2);
  EXPECT_EQ(0x80000000u, AttrFromJam(0, MSG2_READTMR));
  // These three have no XMSG counterpart and are dropped on the way back.
  EXPECT_EQ(0u, AttrFromJam(MSG_DELETED | MSG_TYPENET | MSG_TYPEECHO, 0));
}

}  // namespace
}  // namespace jam
