#include "pkt/pkt_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/coding.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "pkt/pkt_reader.h"
#include "pkt/pkt_writer.h"

namespace {

std::string Hex(const std::string& s) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

TEST(PktFormatTest, HeaderBytesAsWritten) {
  ScopedTimeZone tz("UTC");
  // 2001-02-03 04:05:06 UTC.
  const int64_t t = 981173106;
  PktHeader h = MakePktHeader(FtnAddr(2, 5020, 1, 3), FtnAddr(1, 0x1234, 0x5678, 9), "SECRET", t);
  std::string bytes;
  AppendPktHeader(h, &bytes);
  ASSERT_EQ(58u, bytes.size());
  EXPECT_EQ(
      "0100"       // origin node 1
      "7856"       // destination node
      "d107"       // 2001
      "0100"       // February is 1
      "0300" "0400" "0500" "0600"
      "6009"       // 2400 baud
      "0200"       // type 2
      "9c13"       // origin net 5020
      "3412"       // destination net
      "ff" "01"    // product low, revision major
      "5345435245540000"  // password
      "0200" "0100"       // zones
      "0000"              // auxiliary net
      "0001"              // capability copy
      "0c" "03"           // product high, revision minor
      "0100"              // capability word
      "0200" "0100"       // zones again
      "0300" "0900"       // points
      "00000000",
      Hex(bytes));
  PktHeader back;
  DecodePktHeader(bytes.data(), &back);
  EXPECT_TRUE(PktHeaderValid(back));
  EXPECT_EQ("2:5020/1.3", PktSender(back).ToString());
  EXPECT_EQ("SECRET", PktPassword(back));
}

TEST(PktFormatTest, PasswordOfEightFillsTheFieldWithoutNul) {
  PktHeader h = MakePktHeader(FtnAddr(2, 1, 1, 0), FtnAddr(2, 1, 2, 0), "ABCDEFGHIJ", 0);
  EXPECT_EQ(std::string("ABCDEFGH", 8), std::string(h.password, 8));
  EXPECT_EQ("ABCDEFGH", PktPassword(h));
  PktHeader none = MakePktHeader(FtnAddr(2, 1, 1, 0), FtnAddr(2, 1, 2, 0), "", 0);
  EXPECT_EQ(std::string(8, '\0'), std::string(none.password, 8));
  EXPECT_TRUE(PktPasswordMatches(none, ""));
  EXPECT_FALSE(PktPasswordMatches(none, "X"));
  EXPECT_TRUE(PktPasswordMatches(h, "abcdefgh"));
  EXPECT_FALSE(PktPasswordMatches(h, "ABCDEFG"));
}

TEST(PktFormatTest, ValidityTable) {
  struct Case {
    uint16_t type, cap, copy;
    bool valid;
  } const kCases[] = {
      {2, 0x0001, 0x0100, true}, {2, 0, 0, true},           {2, 0x0003, 0x0300, false},
      {2, 0x0003, 0, true},      {2, 0, 0x0300, true},      {2, 0x0001, 0x0300, true},
      {2, 0x0003, 0x0100, true}, {1, 0x0001, 0x0100, false}, {0, 0, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.cap) + " " +
                 std::to_string(c.copy));
    PktHeader h;
    h.packet_type = c.type;
    h.cap_word = c.cap;
    h.cap_word_copy = c.copy;
    EXPECT_EQ(c.valid, PktHeaderValid(h));
  }
}

TEST(PktFormatTest, SenderNetFromAuxiliaryNet) {
  PktHeader h;
  h.orig_zone = 2;
  h.orig_net = 0xFFFF;
  h.aux_net = 5020;
  h.orig_node = 7;
  h.orig_point = 1;
  EXPECT_EQ("2:5020/7.1", PktSender(h).ToString());
}

class PackedMessageTest : public ::testing::Test {
 protected:
  void SetUp() override { tz_ = std::make_unique<ScopedTimeZone>("UTC"); }
  void Fill(cMSG* m) {
    m->Reset();
    m->fromAddr = FtnAddr(2, 5020, 2, 0);
    m->toAddr = FtnAddr(2, 5020, 1, 0);
    std::snprintf(m->toName, sizeof m->toName, "%s", "Receiver One");
    std::snprintf(m->fromName, sizeof m->fromName, "%s", "Sender Two");
    m->written = 981173106;
    m->cost = 0x12345;
    m->flags |= kMsgPvt;
    m->kludges.Add("\001MSGID: 2:5020/2 12345678");
    m->SetBody("Hello\r", 6);
  }
  std::unique_ptr<ScopedTimeZone> tz_;
};

TEST_F(PackedMessageTest, BytesAndReadBack) {
  cMSG m;
  Fill(&m);
  std::string bytes;
  AppendPackedMessage(&m, &bytes);
  ASSERT_GE(bytes.size(), 34u);
  EXPECT_EQ("0200" "0200" "0100" "9c13" "9c13" "0100" "4523", Hex(bytes.substr(0, 14)));
  EXPECT_EQ(std::string("03 Feb 01  04:05:06\0", 20), bytes.substr(14, 20));
  EXPECT_EQ(std::string("Receiver One\0Sender Two\0\0", 25), bytes.substr(34, 25));
  EXPECT_EQ(std::string("\001MSGID: 2:5020/2 12345678\rHello\r\0", 33), bytes.substr(59));

  std::string pkt(58, '\0');
  pkt += bytes;
  AppendPktTerminator(&pkt);
  PktReader r(pkt);
  cMSG back;
  ASSERT_EQ(PktRead::kMessage, r.Next(&back, PktLongField::kSkipRest));
  EXPECT_EQ("2:5020/2", back.fromAddr.ToString());
  EXPECT_EQ("Receiver One", std::string(back.toName));
  EXPECT_EQ("Hello\r", back.body);
  EXPECT_EQ(m.written, back.written);
  EXPECT_EQ(0x2345u, back.cost);
  EXPECT_TRUE(back.flags & kMsgPvt);
  EXPECT_EQ(PktRead::kEnd, r.Next(&back, PktLongField::kSkipRest));
}

TEST_F(PackedMessageTest, LongFieldsAreCutAndTheRuleDecidesWhereReadingGoesOn) {
  cMSG m;
  Fill(&m);
  std::memset(m.toName, 'T', sizeof m.toName);  // 36 characters, no NUL
  std::string bytes(58, '\0');
  AppendPackedMessage(&m, &bytes);
  AppendPktTerminator(&bytes);
  // A full 36-byte field is cut to the 35 characters its packet field holds with the NUL.
  EXPECT_EQ(std::string(35, 'T') + '\0' + "Sender Two", bytes.substr(58 + 34, 46));
  // A 40-character to-name in a foreign packet.
  std::string foreign = bytes;
  foreign.insert(58 + 34, "XXXXT");
  for (PktLongField rule : {PktLongField::kSkipRest, PktLongField::kReadOn}) {
    PktReader r(foreign);
    cMSG back;
    ASSERT_EQ(PktRead::kMessage, r.Next(&back, rule));
    EXPECT_EQ(std::string(4, 'X') + std::string(32, 'T'), std::string(back.toName, 36));
    if (rule == PktLongField::kSkipRest) {
      EXPECT_EQ("Sender Two", std::string(back.fromName));
      EXPECT_EQ("Hello\r", back.body);
    } else {
      EXPECT_EQ("TTTT", std::string(back.fromName));
    }
  }
}

// A packed message whose to-name, from-name and subject are given as they stand in the packet
// (a NUL follows each), with the text "Hi\r".
std::string PackedWithFields(const std::string& to, const std::string& from,
                             const std::string& subject) {
  std::string bytes(58, '\0');
  std::string header(34, '\0');
  header[0] = 2;
  std::memcpy(&header[14], "03 Feb 01  04:05:06", 19);
  bytes += header;
  bytes += to + '\0' + from + '\0' + subject + '\0' + "Hi\r" + '\0';
  AppendPktTerminator(&bytes);
  return bytes;
}

// Every field length around the sizes of the fields, read into a record that held longer
// fields before: each field is its characters (at most its size) and NUL bytes to its end,
// nothing of the message before; a longer field is skipped to its NUL or read on after the
// characters taken, by the rule.
// Every length from empty to past the sizes: the NUL that ends a field is found wherever it
// lies (the search takes the field in pieces of 8 or 16 bytes).
TEST_F(PackedMessageTest, FieldsOfEveryLengthAroundTheirSizes) {
  for (PktLongField rule : {PktLongField::kSkipRest, PktLongField::kReadOn}) {
    for (size_t len = 0; len <= 80; ++len) {
      SCOPED_TRACE(std::to_string(len) + (rule == PktLongField::kReadOn ? " read on" : " skip"));
      cMSG back;
      const std::string full = PackedWithFields(std::string(50, 'x'), std::string(50, 'y'),
                                                std::string(90, 'z'));
      PktReader before(full);
      ASSERT_EQ(PktRead::kMessage, before.Next(&back, PktLongField::kSkipRest));
      const std::string to(len, 'T'), subject(len, 'S');
      const std::string bytes = PackedWithFields(to, "From", subject);
      PktReader r(bytes);
      ASSERT_EQ(PktRead::kMessage, r.Next(&back, rule));
      const size_t to_kept = std::min<size_t>(len, 36);
      EXPECT_EQ(to.substr(0, to_kept) + std::string(36 - to_kept, '\0'),
                std::string(back.toName, 36));
      if (rule == PktLongField::kSkipRest || len < 36) {
        EXPECT_EQ(std::string("From") + std::string(32, '\0'), std::string(back.fromName, 36));
        const size_t subject_kept = std::min<size_t>(len, 72);
        EXPECT_EQ(subject.substr(0, subject_kept) + std::string(72 - subject_kept, '\0'),
                  std::string(back.subject, 72));
        if (rule == PktLongField::kSkipRest || len < 72) {
          EXPECT_EQ("Hi\r", back.body);
          EXPECT_EQ(bytes.size() - 2, r.position());
        }
      } else {
        // The from-name begins right after the 36 characters taken: the rest of the to-name
        // (empty when the to-name had exactly 36), cut to 36 too.
        const size_t rest = std::min<size_t>(len - 36, 36);
        EXPECT_EQ(std::string(rest, 'T') + std::string(36 - rest, '\0'),
                  std::string(back.fromName, 36));
      }
    }
  }
}

TEST_F(PackedMessageTest, DamagedAndTruncatedMessages) {
  cMSG m;
  Fill(&m);
  std::string good(58, '\0');
  AppendPackedMessage(&m, &good);
  AppendPktTerminator(&good);
  // Every truncation before the end of the message (its text's NUL, where the rule finds it)
  // is damaged, also with fields longer than their sizes; a wrong type too.
  const std::string long_fields =
      PackedWithFields(std::string(40, 'T'), std::string(40, 'F'), std::string(80, 'S'));
  for (const std::string& whole : {good, long_fields}) {
    for (PktLongField rule : {PktLongField::kSkipRest, PktLongField::kReadOn}) {
      PktReader all(whole);
      cMSG read;
      ASSERT_EQ(PktRead::kMessage, all.Next(&read, rule));
      const size_t text_end = all.position() - 1;
      for (size_t len = 59; len <= text_end; ++len) {
        PktReader r(whole.substr(0, len));
        cMSG back;
        EXPECT_EQ(PktRead::kDamaged, r.Next(&back, rule)) << len;
      }
    }
  }
  std::string bad = good;
  bad[58] = 3;
  PktReader r(bad);
  cMSG back;
  EXPECT_EQ(PktRead::kDamaged, r.Next(&back, PktLongField::kReadOn));
}

}  // namespace

namespace {

TEST_F(PackedMessageTest, PacketEnd) {
  cMSG m;
  Fill(&m);
  std::string pkt;
  AppendPktHeader(MakePktHeader(FtnAddr(2, 1, 1, 0), FtnAddr(2, 1, 2, 0), "", 0), &pkt);
  const std::string empty = pkt + std::string(2, '\0');
  EXPECT_EQ(60u, PktEnd(empty.data(), empty.size()));
  AppendPackedMessage(&m, &pkt);
  AppendPackedMessage(&m, &pkt);
  AppendPktTerminator(&pkt);
  EXPECT_EQ(pkt.size(), PktEnd(pkt.data(), pkt.size()));
  const std::string tail = pkt + "leftover\0\0";
  EXPECT_EQ(pkt.size(), PktEnd(tail.data(), tail.size()));
  for (size_t len = 0; len < pkt.size(); ++len) {
    EXPECT_EQ(0u, PktEnd(pkt.data(), len)) << len;
  }
  std::string bad = pkt;
  bad[18] = 3;  // packet type
  EXPECT_EQ(0u, PktEnd(bad.data(), bad.size()));
}

}  // namespace
