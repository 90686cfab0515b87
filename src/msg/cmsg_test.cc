/*
 * Checks a message record against literal expectations: its printed dump, line count, reset,
 * deferred filling, attribute texts and stored word, recoding and loop count. Most tests set
 * fields of the fixture's msg_ directly, call one method and compare the fields or the returned
 * value; the dump is compared through captured log output. Age checks depend on the log capture's
 * clock being fixed before Print runs. Tests that set a body more than once reset the record in
 * between, since SetBody expects a reset record.
 */
#include "msg/cmsg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/test_util.h"
#include "msg/msg_test_fixture.h"

namespace {

const std::string kRule(54, '-');

using CmsgTest = MsgTest;

// A date of 0 prints as the start of 1970 yet gives age 0, although the clock stands in 2000: zero
// means no date, not a very old message.
TEST_F(CmsgTest, FreshRecordPrintsEmptyNetmailWithUnsetAddresses) {
  LogCapture log(5);
  log.FixClock(kMarch5th2000);
  cMSG m;
  m.Print();
  EXPECT_EQ(kRule + "\n"
                "Message is Empty\n"
                "Message is Netmail\n"
                "Kludges:\n"
                "Vias:\n" +
                kRule + "\n"
                "From :  (?:?/?)\n"
                "To   :  (?:?/?)\n"
                "Attr : \n"
                "Subj : \n"
                "Time : 01 Jan 70  00:00:00\n"
                "Age  : 0\n"
                "Bytes: 0\n"
                "Lines: 0\n" +
                kRule + "\n",
            log.Screen());
}

TEST_F(CmsgTest, PrintShowsAreaLinesAndFullFields) {
  LogCapture log(5);
  log.FixClock(kMarch5th2000);
  // The origin line starts with a blank, so splitting at the first blank leaves an empty name and
  // puts the rest in the value. The tearline's trailing blank is gone from the expected dump. Only
  // "Hello" and its CR remain as body, hence 6 bytes and 1 line.
  const std::string text =
      "AREA:NET.TEST\r\001MSGID: 2:345/6 1a2b3c4d\rHello\r--- \r * Origin: Station (2:345/6.1)\r";
  msg_.ParseText(text.data(), text.size());
  std::memset(msg_.fromName, 'F', sizeof(msg_.fromName));  // full field: no NUL
  std::strcpy(msg_.toName, "Bob");
  std::strcpy(msg_.subject, "Hi");
  // ORed in, because ParseText has already set kMsgEcho and an assignment would turn the dump into
  // netmail.
  msg_.flags |= kMsgPvt | kMsgLoc;
  // Three days and one second back is 259201 seconds; division by 86400 drops the remainder, so
  // the age is 3.
  msg_.written = kMarch5th2000 - 3 * 86400 - 1;
  // Drops whatever was logged so far, so that the comparison sees Print's output alone.
  log.ClearScreen();
  msg_.Print();
  EXPECT_EQ(kRule + "\n"
                "Message is not Empty\n"
                "Message is Echomail\n"
                "Area: NET.TEST\n"
                "Kludges:\n"
                "'AREA:NET.TEST'\n"
                "'\001MSGID:' --- '2:345/6 1a2b3c4d'\n"
                "Vias:\n"
                "'---'\n"
                "'' --- '* Origin: Station (2:345/6.1)'\n" +
                kRule + "\n" + "From : " + std::string(36, 'F') + " (2:345/6.1)\n" +
                "To   : Bob (2:?/?)\n"
                "Attr : Pvt Loc\n"
                "Subj : Hi\n"
                "Time : 02 Mar 00  14:07:08\n"
                "Age  : 3\n"
                "Bytes: 6\n"
                "Lines: 1\n" +
                kRule + "\n",
            log.Screen());
}

TEST_F(CmsgTest, AgeIsZeroForFutureDates) {
  LogCapture log(5);
  log.FixClock(kMarch5th2000);
  msg_.written = kMarch5th2000 + 10 * 86400;
  msg_.Print();
  EXPECT_NE(std::string::npos, log.Screen().find("\nAge  : 0\n"));
}

TEST_F(CmsgTest, LinesCountsCrsAndAnUnendedLastLine) {
  struct Case {
    const char* body;  // null: no body
    unsigned lines;
  };
  // A CR ends a line rather than separating two: "a\rb" has one CR plus an unended rest, so 2,
  // while "a\r\rb\r" has three CRs and nothing after them, so 3.
  const Case kCases[] = {{nullptr, 0}, {"abc", 1}, {"abc\r", 1}, {"a\rb", 2},
                         {"\r\r", 2},  {"a\r\rb\r", 3}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body ? c.body : "(null)");
    msg_.Reset();
    if (c.body) msg_.SetBody(c.body, std::strlen(c.body));
    EXPECT_EQ(c.lines, msg_.Lines());
    EXPECT_EQ(c.body ? std::strlen(c.body) : 0u, msg_.Size());
  }
}

TEST_F(CmsgTest, ResetKeepsWrittenAndUnusedBits) {
  msg_.written = 12345;
  msg_.flags = 0xFFFFFFFFu;
  msg_.SetBody("x", 1);
  msg_.kludges.Add("\001MSGID: 1:2/3 1");
  msg_.vias.Add("---");
  msg_.cost = msg_.timesRead = msg_.replyTo = msg_.nextReply = 7;
  std::strcpy(msg_.areaName, "A");
  std::strcpy(msg_.routedVia, "1:2/3");
  msg_.zonePointBlock[3] = 9;
  msg_.fromAddr.Parse("1:2/3");
  msg_.Reset();
  EXPECT_EQ(12345, msg_.written);
  // With kMsgEmpty (0x00200000) the expected word is 0xF8200002.
  EXPECT_EQ(0xF8000002u | kMsgEmpty, msg_.flags);  // bits 1 and 27..31 stay, 21 set
  EXPECT_EQ(0u, msg_.Size());
  EXPECT_TRUE(msg_.kludges.Empty());
  EXPECT_TRUE(msg_.vias.Empty());
  EXPECT_EQ(0u, msg_.cost + msg_.timesRead + msg_.replyTo + msg_.nextReply);
  EXPECT_STREQ("", msg_.areaName);
  EXPECT_STREQ("", msg_.routedVia);
  EXPECT_EQ(0, msg_.zonePointBlock[3]);
  EXPECT_FALSE(msg_.fromAddr.IsSet());
  // Even a body of length 0 clears kMsgEmpty, so the flag tells whether a body was set, not
  // whether its size is zero.
  msg_.SetBody("", 0);
  EXPECT_EQ(0u, msg_.flags & kMsgEmpty);
}

// What a base left pending is filled once, at the first Settle; a reset record (the next
// read) forgets it, so that a stale filling never lands on another message.
TEST_F(CmsgTest, PendingFillingRunsOnceAndResetForgetsIt) {
  // Static, so that the lambda needs no capture; only a captureless lambda converts to the plain
  // function pointer SettleFn.
  static int calls = 0;
  const cMSG::SettleFn fill = [](cMSG* m, void* data, size_t len) {
    ++calls;
    m->SetBody(static_cast<const char*>(data), len);
  };
  static const char kText[] = "Body\r";
  calls = 0;
  msg_.Defer(fill, const_cast<char*>(kText), 5);
  EXPECT_TRUE(msg_.Pending());
  msg_.Settle();
  // Does nothing: Settle clears the stored function before calling it.
  msg_.Settle();
  EXPECT_FALSE(msg_.Pending());
  EXPECT_EQ(1, calls);
  EXPECT_EQ("Body\r", msg_.body);
  msg_.Reset();
  msg_.Defer(fill, const_cast<char*>(kText), 5);
  msg_.Reset();
  EXPECT_FALSE(msg_.Pending());
  msg_.Settle();
  EXPECT_EQ(1, calls);
  EXPECT_TRUE(msg_.body.empty());
}

TEST_F(CmsgTest, AttrTextListsSetBitsInOrder) {
  struct Case {
    uint32_t flags;
    const char* text;
  };
  // The echo, new-MSGID and empty bits have no text, nor do bit 1 and those from 27 up, so all 32
  // bits give 23 words.
  const Case kCases[] = {
      {0, ""},
      {kMsgEcho | kMsgNewMsgId | kMsgEmpty, ""},
      {kMsgPvt | kMsgKs | kMsgLoc, "Pvt K/S Loc"},
      {0xFFFFFFFFu,
       "Pvt Cra Rcv Snt Att Trn Orp K/S Loc Hld FRQ RRQ IRR ARQ FURQ Dir Imm Cfm TFS KFS Scn "
       "Lok A/S"},
  };
  for (const Case& c : kCases) {
    msg_.flags = c.flags;
    EXPECT_EQ(c.text, msg_.AttrText());
  }
}

TEST_F(CmsgTest, StoredAttributeWordMapsEveryBitButTen) {
  msg_.flags = 0xFFFFFFFFu;
  // The missing 0x0400 is bit 10 of the stored word, which has no flag. The pairs below show its
  // effect: kMsgHld is bit 12 and stored bit 9, three apart, but kMsgFrq is bit 13 and stored bit
  // 11, two apart.
  EXPECT_EQ(0xFBFF, msg_.StoredAttr());
  msg_.flags = 0;
  msg_.SetStoredAttr(0xFFFF);
  EXPECT_EQ(0x0003FFF8u, msg_.flags);  // bits 3..17
  EXPECT_EQ(0xFBFF, msg_.StoredAttr());
  // One bit at a time, both ways; SetStoredAttr never clears.
  const uint32_t kPairs[][2] = {{kMsgPvt, 0x0001}, {kMsgKs, 0x0080}, {kMsgHld, 0x0200},
                                {kMsgFrq, 0x0800}, {kMsgFurq, 0x8000}};
  for (const auto& p : kPairs) {
    msg_.flags = p[0];
    EXPECT_EQ(p[1], msg_.StoredAttr());
    msg_.flags = kMsgDir;
    msg_.SetStoredAttr(static_cast<uint16_t>(p[1]));
    EXPECT_EQ(p[0] | kMsgDir, msg_.flags);
  }
  // These flags have no place in the 16-bit word, so they are lost if only that word is stored.
  msg_.flags = kMsgDir | kMsgImm | kMsgEcho;
  EXPECT_EQ(0, msg_.StoredAttr());
}

TEST_F(CmsgTest, RecodeMapsBodyUpToNulAndWholeFields) {
  unsigned char table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<unsigned char>(i);
  table['a'] = 'A';
  // Mapping NUL to a visible character shows how far the mapping reaches: the padding of the
  // fields turns into underscores, while the expected body keeps its NUL and the 'a' behind it.
  table[0] = '_';
  msg_.SetBody("abc\0a", 5);
  std::strcpy(msg_.subject, "a");
  std::strcpy(msg_.toName, "aa");
  msg_.Recode(table);
  EXPECT_EQ(std::string("Abc\0a", 5), msg_.body);
  EXPECT_EQ(std::string("A") + std::string(71, '_'), std::string(msg_.subject, 72));
  EXPECT_EQ(std::string(36, '_'), std::string(msg_.fromName, 36));
  EXPECT_EQ(std::string("AA") + std::string(34, '_'), std::string(msg_.toName, 36));
}

TEST_F(CmsgTest, CountLoopsCountsViaLinesOfBothLists) {
  msg_.vias.Add("\001Via 2:345/6 Sulvex 3.01/OS2 05 Mar 2000");
  msg_.vias.Add("\001VIA-X 2:345/6");
  msg_.vias.Add("SEEN-BY: 345/6");
  msg_.vias.Add("\001via 1:1/1 x");
  msg_.kludges.Add("\001VIA 2:345/6");
  msg_.kludges.Add("\001Via");
  // The first Via line and the VIA line in kludges match. VIA-X is another name, SEEN-BY is no Via
  // line although its value contains the text, and the bare Via has no value to search.
  EXPECT_EQ(2u, msg_.CountLoops("345/6"));
  EXPECT_EQ(0u, msg_.CountLoops("345/7"));
  EXPECT_EQ(1u, msg_.CountLoops("1:1/1"));
  EXPECT_EQ(0u, msg_.CountLoops("SULVEX"));  // the value is compared with its case
  EXPECT_EQ(0u, msg_.CountLoops(nullptr));
}

}  // namespace
