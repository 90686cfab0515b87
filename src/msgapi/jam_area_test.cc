/*
 * Exercises a JAM message area end to end, checking both the bytes it leaves on disk and what a
 * reader gets back. The fixture gives each test a temporary directory, opens the area through
 * JamOpenArea and decodes the .jhr, .jdx and .jdt files afresh, so stored state can be compared
 * with what the open area reports. Messages go in through WriteNew, WriteMsg or StoreNewMsgs and
 * come out through ReadAll. Later tests alter the files behind the area's back, limit its writes
 * or hold its lock. Tests that swap the platform do it with a scoped object, so the real one
 * returns at the end.
 */
#include "msgapi/jam_area.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/coding.h"
#include "core/fault_platform.h"
#include "core/forwarding_platform.h"
#include "core/test_util.h"
#include "msgapi/jam_format.h"
#include "msgapi/jam_test_util.h"

namespace {

using jamtest::MakeXmsg;
using jamtest::ReadAll;
using jamtest::WriteNew;

// With MSGTYPE_NOTH the stored attribute has no type bit, but INTL is still rebuilt on reading.
// Tests that compare the attribute or the control lines exactly depend on both.
constexpr int kNetmailType = MSGTYPE_JAM | MSGTYPE_NOTH;  // how the message base opens JAM

// The area path is fixed within a test, so several calls of Open give independent objects over the
// same files. That is how reopening and a second writer are played out.
class JamAreaTest : public ::testing::Test {
 protected:
  std::string Base() const { return dir_.File("netjam"); }
  // The default mode creates the area when it is absent. Tests that need the files to exist
  // already pass MSGAREA_NORMAL, which fails with MERR_NOENT instead of creating them.
  std::unique_ptr<MsgArea> Open(int mode = MSGAREA_CRIFNEC, int type = kNetmailType) {
    return JamOpenArea(Base(), mode, type);
  }
  // The file is read again on each call, so a result taken before a change stays a true snapshot
  // to compare with later.
  std::string Jhr() const { return ReadFileOrMissing(Base() + ".jhr"); }
  std::string Jdx() const { return ReadFileOrMissing(Base() + ".jdx"); }
  std::string Jdt() const { return ReadFileOrMissing(Base() + ".jdt"); }
  // Reads four bytes from off with no range check, so the caller must know that off + 4 lies
  // within b.
  uint32_t Word(const std::string& b, size_t off) const { return DecodeFixed32(&b[off]); }
  // Subfields of the header at offset off of .jhr.
  // Subfields of the header at offset off of .jhr (they point into a copy of the file kept
  // until the next call).
  std::vector<jam::Subfield> SubfieldsAt(uint32_t off) {
    // The copy is a member because the returned subfields point into it; a local string would
    // leave them dangling. A second call replaces it, so compare one result before asking for the
    // next.
    jhr_copy_ = Jhr();
    jam::MsgHeader h;
    EXPECT_TRUE(jam::DecodeMsgHeader(&jhr_copy_[off], &h));
    std::vector<jam::Subfield> s;
    // The subfields start directly after the fixed part of the header, and subfield_len bounds
    // them, so a wrong length shows up here as a failed decode.
    EXPECT_TRUE(
        jam::DecodeSubfields(&jhr_copy_[off + jam::kMsgHeaderSize], h.subfield_len, &s));
    return s;
  }
  jam::MsgHeader HeaderAt(uint32_t off) const {
    std::string jhr = Jhr();
    jam::MsgHeader h;
    EXPECT_TRUE(jam::DecodeMsgHeader(&jhr[off], &h));
    return h;
  }
  // An index record is 8 bytes: the CRC of the recipient's name, then the header offset. For i = 1
  // the offset is read from bytes 12 to 15. Deleted messages keep their record, so i counts
  // records from 0 and is not the message number less one once something was deleted.
  uint32_t IndexOffset(size_t i) const { return Word(Jdx(), i * 8 + 4); }

  TempDir dir_;
  std::string jhr_copy_;
};

// The fields are zone, net, node and point: 2:5020/2.7 writes to 1:5020/1.1. Differing zones and
// nonzero points make the expected control lines INTL, FMPT and TOPT all appear.
const NETADDR kFrom{2, 5020, 2, 7}, kTo{1, 5020, 1, 1};

// A fresh area is one base header and nothing else: text and index exist but are empty, and
// numbering starts at 1.
TEST_F(JamAreaTest, NewAreaFiles) {
  auto a = Open();
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(0u, a->NumMsg());
  std::string jhr = Jhr();
  ASSERT_EQ(jam::kBaseHeaderSize, jhr.size());
  // The explicit length keeps the NUL that ends the signature; built from the literal alone, the
  // string would stop after three characters.
  EXPECT_EQ(std::string("JAM\0", 4), jhr.substr(0, 4));
  EXPECT_EQ(1u, Word(jhr, 8));            // ModCounter
  EXPECT_EQ(0u, Word(jhr, 12));           // ActiveMsgs
  EXPECT_EQ(0xFFFFFFFFu, Word(jhr, 16));  // no password
  EXPECT_EQ(1u, Word(jhr, 20));           // BaseMsgNum
  EXPECT_EQ("", Jdt());
  EXPECT_EQ("", Jdx());
  EXPECT_TRUE(FileExists(Base() + ".jlr"));
  EXPECT_EQ(1, JamValidate(Base()));
  EXPECT_EQ(0, a->CloseArea());
}

TEST_F(JamAreaTest, OpenModes) {
  SetMsgApiErr(MERR_NONE);
  EXPECT_EQ(nullptr, Open(MSGAREA_NORMAL));
  EXPECT_EQ(MERR_NOENT, MsgApiErr());
  EXPECT_EQ(0, JamValidate(Base()));
  // The returned area is a temporary destroyed at the end of the statement, so the files are left
  // closed for the next open.
  ASSERT_NE(nullptr, Open(MSGAREA_CREATE));
  {
    auto a = Open(MSGAREA_NORMAL);
    ASSERT_NE(nullptr, a);
    ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "s", kFrom, kTo), "", "x\r"));
  }
  // An existing area is never wiped by a create.
  EXPECT_EQ(nullptr, Open(MSGAREA_CREATE));
  EXPECT_EQ(MERR_BADA, MsgApiErr());
  EXPECT_EQ(1u, Open(MSGAREA_NORMAL)->NumMsg());
  // Text and index without a header are a damaged area, not room for a new one.
  TempDir other;
  // With x.jhr absent, MSGAREA_CRIFNEC could take the area for a new one. It has to refuse and
  // leave the stray text as it was.
  ASSERT_TRUE(WriteFile(other.File("x.jdt"), "text"));
  EXPECT_EQ(nullptr, JamOpenArea(other.File("x"), MSGAREA_CRIFNEC, kNetmailType));
  EXPECT_EQ(MERR_BADF, MsgApiErr());
  EXPECT_EQ("text", ReadFileOrMissing(other.File("x.jdt")));
  // A header that is no JAM header.
  ASSERT_TRUE(WriteFile(other.File("y.jhr"), std::string(1024, 'y')));
  ASSERT_TRUE(WriteFile(other.File("y.jdx"), ""));
  EXPECT_EQ(nullptr, JamOpenArea(other.File("y"), MSGAREA_NORMAL, kNetmailType));
  EXPECT_EQ(MERR_BADF, MsgApiErr());
}

// The binary addresses carry no zone or point here, so those can come back only if they were taken
// from INTL, FMPT and TOPT and stored in the address subfields.
TEST_F(JamAreaTest, NetmailKeepsZonesAndPointsInAnAreaOpenedAsLocal) {
  auto a = Open();
  ASSERT_NE(nullptr, a);
  XMSG x = MakeXmsg("Sender Two", "Receiver One", "Hello", NETADDR{0, 5020, 2, 0},
                    NETADDR{0, 5020, 1, 0}, 0x0101 /* Pvt Local */);
  // The literals are split after \x01 where a hex digit follows, as the F of FMPT or the C of
  // CHRS; unsplit, the escape would swallow that letter.
  const std::string ctrl =
      "\x01INTL 1:5020/1 2:5020/2\x01" "FMPT 7\x01TOPT 1\x01MSGID: 2:5020/2.7 1a2b3c4d"
      "\x01PID: Sulvex\x01" "CHRS: CP866 2\x01" "FLAGS DIR\x01TZUTC: 0300";
  const std::string text =
      "Line one\rLine two\r\x01Via 2:5020/2 @20261218.210530\rSEEN-BY: 5020/1 2\r"
      "\x01PATH: 5020/2\r";
  ASSERT_TRUE(WriteNew(a.get(), x, ctrl, text));
  ASSERT_EQ(1u, a->NumMsg());

  // What is stored.
  const uint32_t off = IndexOffset(0);
  // The first message header follows the 1024 bytes of the base header at once.
  EXPECT_EQ(1024u, off);
  EXPECT_EQ(jam::Crc(std::string("Receiver One")), Word(Jdx(), 0));
  jam::MsgHeader h = HeaderAt(off);
  EXPECT_EQ(1u, h.message_number);
  EXPECT_EQ(jam::MSG_PRIVATE | jam::MSG_LOCAL, h.attribute);  // no type bit in a local area
  // The CRC covers the value alone, without the MSGID: label. The message has no REPLY line, so
  // its CRC stays at kNone.
  EXPECT_EQ(jam::Crc(std::string("2:5020/2.7 1a2b3c4d")), h.msgid_crc);
  EXPECT_EQ(jam::kNone, h.reply_crc);
  // 20805 days of 86400 seconds plus 75930 for 21:05:30. The written clock time is counted as it
  // stands, with no shift for the TZUTC of 0300.
  EXPECT_EQ(1797627930u, h.date_written);
  // The Via, SEEN-BY and PATH lines are taken out of the text and kept as subfields, which leaves
  // two lines of 9 bytes each, the 18 checked below.
  EXPECT_EQ("Line one\rLine two\r", Jdt());
  EXPECT_EQ(0u, h.txt_offset);
  EXPECT_EQ(18u, h.txt_len);
  // Order counts, as the comparison goes by position. INTL, FMPT and TOPT have no entry of their
  // own, being folded into the two addresses. CHRS has no subfield type here and is kept whole,
  // label included, as FTSKLUDGE.
  std::vector<std::pair<uint16_t, std::string>> want = {
      {jam::SENDERNAME, "Sender Two"},   {jam::RECEIVERNAME, "Receiver One"},
      {jam::SUBJECT, "Hello"},           {jam::OADDRESS, "2:5020/2.7"},
      {jam::DADDRESS, "1:5020/1.1"},     {jam::MSGID, "2:5020/2.7 1a2b3c4d"},
      {jam::PID, "Sulvex"},              {jam::FTSKLUDGE, "CHRS: CP866 2"},
      {jam::FLAGS, "DIR"},               {jam::TZUTCINFO, "0300"},
      {jam::TRACE, "2:5020/2 @20261218.210530"}, {jam::SEENBY2D, "5020/1 2"},
      {jam::PATH2D, "5020/2"},
  };
  std::vector<jam::Subfield> got = SubfieldsAt(off);
  // This has to stop the test on a mismatch, since the loop indexes got by the size of want.
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(want[i].first, got[i].id);
    EXPECT_EQ(want[i].second, got[i].data);
  }

  // What a reader gets back.
  jamtest::ReadBack r = ReadAll(a.get(), 1);
  ASSERT_TRUE(r.ok);
  EXPECT_STREQ("Sender Two", r.xmsg.from);
  EXPECT_STREQ("Receiver One", r.xmsg.to);
  EXPECT_STREQ("Hello", r.xmsg.subj);
  EXPECT_EQ(2, r.xmsg.orig.zone);
  EXPECT_EQ(7, r.xmsg.orig.point);
  EXPECT_EQ(1, r.xmsg.dest.zone);
  EXPECT_EQ(1, r.xmsg.dest.point);
  EXPECT_EQ(0x0101u, r.xmsg.attr);
  EXPECT_EQ(x.date_written.date, r.xmsg.date_written.date);
  EXPECT_EQ(x.date_written.time, r.xmsg.date_written.time);
  EXPECT_STREQ("18 Dec 26  21:05:30", r.xmsg.ftsc_date);
  EXPECT_EQ(1u, r.xmsg.umsgid);  // the JAM message number
  // INTL, FMPT and TOPT are made anew from the addresses and come first; the rest follows in
  // stored order, so here the result equals what was written.
  EXPECT_EQ(
      "\x01INTL 1:5020/1 2:5020/2\x01" "FMPT 7\x01TOPT 1\x01MSGID: 2:5020/2.7 1a2b3c4d"
      "\x01PID: Sulvex\x01" "CHRS: CP866 2\x01" "FLAGS DIR\x01TZUTC: 0300",
      r.ctrl);
  EXPECT_EQ(text, r.text);

  // Reading part of the text, across the end of the stored text into the trailer.
  auto m = a->OpenMsg(MOPEN_READ, 1);
  ASSERT_NE(nullptr, m);
  char buf[16];
  // Offset 12 is the e of "Line two", as the first line fills bytes 0 to 8. Six bytes remain in
  // the stored text and four come from the rebuilt Via line. buf is not cleared beforehand, so the
  // string comparison also needs the NUL put after the ten bytes.
  EXPECT_EQ(10u, m->ReadMsg(nullptr, 12, 10, buf, 0, nullptr));
  EXPECT_STREQ("e two\r\x01Via", buf);
}

// The packed time counts seconds in steps of two and cannot hold 31. The text date supplies the
// odd second if it agrees with the packed one otherwise: the first message gets ...931, the
// second, a minute off, falls back to ...930.
TEST_F(JamAreaTest, TheDateTextKeepsAnOddSecond) {
  auto a = Open();
  XMSG x = MakeXmsg("A", "B", "odd", kFrom, kTo);  // 21:05:30 packed
  std::strcpy(x.ftsc_date, "18 Dec 26  21:05:31");
  ASSERT_TRUE(WriteNew(a.get(), x, "", "x"));
  std::strcpy(x.ftsc_date, "18 Dec 26  21:06:31");  // another minute: the packed date holds
  ASSERT_TRUE(WriteNew(a.get(), x, "", "x"));
  EXPECT_EQ(1797627931u, HeaderAt(IndexOffset(0)).date_written);
  EXPECT_EQ(1797627930u, HeaderAt(IndexOffset(1)).date_written);
  EXPECT_STREQ("18 Dec 26  21:05:31", ReadAll(a.get(), 1).xmsg.ftsc_date);
}

// Names of 36 and a subject of 72 characters fill their header fields without a NUL and come
// back whole, as from a Squish area.
TEST_F(JamAreaTest, NamesAndSubjectThatFillTheirFieldsComeBackWhole) {
  auto a = Open();
  ASSERT_NE(nullptr, a);
  XMSG x = MakeXmsg("", "", "", kFrom, kTo);
  // Filling by sizeof leaves no terminator in the field, so code that looks for a NUL would run on
  // into the next one.
  std::memset(x.from, 'F', sizeof x.from);
  std::memset(x.to, 'T', sizeof x.to);
  std::memset(x.subj, 'S', sizeof x.subj);
  ASSERT_TRUE(WriteNew(a.get(), x, "", "x\r"));
  jamtest::ReadBack r = ReadAll(a.get(), 1);
  ASSERT_TRUE(r.ok);
  // The strings are built with an explicit size because the fields read back have no NUL either; a
  // C string comparison would read past them.
  EXPECT_EQ(std::string(36, 'F'), std::string(r.xmsg.from, sizeof r.xmsg.from));
  EXPECT_EQ(std::string(36, 'T'), std::string(r.xmsg.to, sizeof r.xmsg.to));
  EXPECT_EQ(std::string(72, 'S'), std::string(r.xmsg.subj, sizeof r.xmsg.subj));
  const std::vector<jam::Subfield> got = SubfieldsAt(IndexOffset(0));
  // Sender, receiver and subject are the first three subfields, so index 2 below is valid only
  // with this many.
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(std::string(36, 'F'), got[0].data);
  EXPECT_EQ(std::string(72, 'S'), got[2].data);
  EXPECT_TRUE(jamtest::ViewAgrees(a.get(), 1));
}

TEST_F(JamAreaTest, AreaTypesSetTheTypeBitsAndEchoAreasMakeNoIntl) {
  struct Case {
    int type;
    // The whole attribute word expected on disk, not a mask: the messages are made without an
    // attribute, so nothing but the type bits may be set.
    uint32_t type_bits;
    bool intl;
  };
  const Case cases[] = {
      {MSGTYPE_JAM, jam::MSG_TYPENET, true},
      {MSGTYPE_JAM | MSGTYPE_ECHO, jam::MSG_TYPEECHO, false},
      {MSGTYPE_JAM | MSGTYPE_NOTH, 0, true},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string base = dir_.File("t" + std::to_string(i++));
    auto a = JamOpenArea(base, MSGAREA_CRIFNEC, c.type);
    ASSERT_NE(nullptr, a);
    ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "s", kFrom, kTo), "", "x"));
    std::string jhr = ReadFileOrMissing(base + ".jhr");
    // The first message header lies at 1024 and its attribute word 52 bytes into it.
    EXPECT_EQ(c.type_bits, Word(jhr, 1024 + 52));
    jamtest::ReadBack r = ReadAll(a.get(), 1);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(c.intl ? "\x01INTL 1:5020/1 2:5020/2\x01" "FMPT 7\x01TOPT 1" : "", r.ctrl);
    EXPECT_EQ("x\r", r.text);  // a CR ends the last line
  }
}

// Netmail stored without zones (no INTL, no zone given) comes back without an INTL line, as it
// was written: "INTL 0:..." would give it zone 0 wherever it went next.
TEST_F(JamAreaTest, NetmailWithoutZonesComesBackWithoutIntl) {
  auto a = Open();
  ASSERT_NE(nullptr, a);
  // The destination has point 0 as well, so TOPT is not made either and FMPT 7 is the one control
  // line that comes back.
  const NETADDR from{0, 5020, 2, 7}, to{0, 5020, 1, 0};
  ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "s", from, to), "", "x"));
  jamtest::ReadBack r = ReadAll(a.get(), 1);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ("\x01" "FMPT 7", r.ctrl);
  EXPECT_EQ(0, r.xmsg.orig.zone);
  EXPECT_EQ(5020, r.xmsg.orig.net);
  EXPECT_EQ(2, r.xmsg.orig.node);
  EXPECT_EQ(1, r.xmsg.dest.node);
}

// There are two numberings. Numbers passed to the area count live messages without gaps, while the
// JAM number in the header is fixed when the message is stored and is not given out again after a
// deletion.
TEST_F(JamAreaTest, DeleteKeepsTheIndexRecordAndRenumbers) {
  {
    auto a = Open();
    ASSERT_NE(nullptr, a);
    for (const char* s : {"one", "two", "three"}) {
      ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", s, kFrom, kTo), "", s));
    }
    const std::string before = Jdx();
    ASSERT_EQ(0, a->KillMsg(2));
    EXPECT_EQ(before, Jdx());  // the record still points at the header
    // Record 1 still leads to the deleted header, which is how its mark and its text length, now
    // 0, can be looked at.
    jam::MsgHeader h = HeaderAt(IndexOffset(1));
    EXPECT_TRUE(h.attribute & jam::MSG_DELETED);
    EXPECT_EQ(0u, h.txt_len);
    EXPECT_EQ(2u, Word(Jhr(), 12));  // ActiveMsgs
    EXPECT_EQ(2u, a->NumMsg());
    EXPECT_EQ(2u, a->HighMsg());
    // "three" moves up to number 2 although its index record is still the third.
    EXPECT_STREQ("three", ReadAll(a.get(), 2).xmsg.subj);
    SetMsgApiErr(MERR_NONE);
    EXPECT_EQ(nullptr, a->OpenMsg(MOPEN_READ, 3));
    EXPECT_EQ(MERR_NOENT, MsgApiErr());
    EXPECT_EQ(-1, a->KillMsg(3));
    EXPECT_EQ(MERR_NOENT, MsgApiErr());
  }
  // After reopening: the same numbering, and a new message takes the next JAM number.
  auto a = Open(MSGAREA_NORMAL);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(2u, a->NumMsg());
  EXPECT_STREQ("one", ReadAll(a.get(), 1).xmsg.subj);
  EXPECT_STREQ("three", ReadAll(a.get(), 2).xmsg.subj);
  ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "four", kFrom, kTo), "", "four"));
  EXPECT_EQ(3u, a->NumMsg());
  // Four records of 8 bytes, the deleted one included. The new message is number 3 in the area but
  // JAM number 4, which a reader sees as umsgid.
  EXPECT_EQ(32u, Jdx().size());
  EXPECT_EQ(4u, HeaderAt(IndexOffset(3)).message_number);
  EXPECT_EQ(3u, Word(Jhr(), 12));
  EXPECT_STREQ("four", ReadAll(a.get(), 3).xmsg.subj);
  EXPECT_EQ(4u, ReadAll(a.get(), 3).xmsg.umsgid);
  // The remaining messages move down after each deletion, so removing number 1 three times empties
  // the area.
  ASSERT_EQ(0, a->KillMsg(1));
  ASSERT_EQ(0, a->KillMsg(1));
  ASSERT_EQ(0, a->KillMsg(1));
  EXPECT_EQ(0u, a->NumMsg());
  EXPECT_EQ(0u, Word(Jhr(), 12));
  EXPECT_EQ(32u, Jdx().size());
}

// A deletion stopped after any of its writes never leaves the area counting a deleted
// message: a count that equals the index records is trusted without reading the headers, and a
// deleted message taken as live shifts the numbers once the headers are read after all, so
// that the next deletion of the same number hits the message after it.
TEST_F(JamAreaTest, DeletionStoppedAnywhereCountsNoDeletedMessage) {
  {
    auto a = Open();
    ASSERT_NE(nullptr, a);
    for (const char* s : {"one", "two", "three"}) {
      ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", s, kFrom, kTo), "", s));
    }
  }
  const std::string jhr0 = Jhr(), jdx0 = Jdx(), jdt0 = Jdt();
  FaultPlatform fault(PosixOs());
  ScopedPlatform swap_os(&fault);
  // Each round restores the same three files and lets one more write call through than the last,
  // from none upwards, so the deletion is cut off after each of its writes in turn. The round in
  // which KillMsg succeeds ends the loop.
  for (int64_t budget = 0;; ++budget) {
    SCOPED_TRACE(budget);
    ASSERT_TRUE(WriteFile(Base() + ".jhr", jhr0));
    ASSERT_TRUE(WriteFile(Base() + ".jdx", jdx0));
    ASSERT_TRUE(WriteFile(Base() + ".jdt", jdt0));
    auto a = Open(MSGAREA_NORMAL);
    ASSERT_NE(nullptr, a);
    // Set after the open, so the budget is spent on the deletion alone.
    fault.SetWriteCallLimit(budget);
    const int r = a->KillMsg(1);
    a.reset();  // the run stops here
    // The limit must be lifted before the reopening, which stands for a later run with nothing
    // wrong.
    fault.ClearFaults();
    a = Open(MSGAREA_NORMAL);
    ASSERT_NE(nullptr, a);
    std::vector<std::string> seen;
    for (uint32_t n = 1; n <= a->NumMsg(); ++n) {
      std::unique_ptr<MsgHandle> m = a->OpenMsg(MOPEN_READ, n);
      ASSERT_NE(nullptr, m) << "message " << n << " of " << a->NumMsg();
      m.reset();
      seen.push_back(ReadAll(a.get(), n).xmsg.subj);
    }
    std::vector<std::string> want = {"one", "two", "three"};
    // Two messages mean the deletion took hold, and then "one" must be the missing one. Three mean
    // it did not, and all must still be readable. Other outcomes fail the comparison.
    if (seen.size() == 2) want.erase(want.begin());
    EXPECT_EQ(want, seen);
    if (r == 0) break;
    // Keeps the loop from running on for ever should the deletion fail at any budget.
    ASSERT_LT(budget, 16);
  }
}

TEST_F(JamAreaTest, DeletedByOtherProgramsInTheirWays) {
  {
    auto a = Open();
    for (const char* s : {"one", "two", "three"}) {
      ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", s, kFrom, kTo), "", s));
    }
  }
  const std::string jhr = Jhr(), jdx = Jdx();
  struct Case {
    const char* how;
    bool clear_record;      // the "both -1" record of smapi
    bool mark_header;       // MSG_DELETED in the header
    uint32_t active_msgs;   // what the program left in the base header
    uint32_t num;           // what we number
  };
  // Three index records exist in each case. A base count of 2 disagrees with them, so the headers
  // are read and the marked one is left out. A count of 3 agrees and is trusted, so a mark alone
  // goes unseen. A cleared record is left out whatever the count says.
  const Case cases[] = {
      {"record cleared, count lowered", true, false, 2, 2},
      {"record cleared, count left for later", true, true, 3, 2},
      {"header marked, count lowered", false, true, 2, 2},
      // Marked but counted: it is numbered until the next change reads every header.
      {"header marked, count left", false, true, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    std::string h = jhr, x = jdx;
    // The offset of the second message's header, taken from bytes 12 to 15 of the index.
    const uint32_t off = Word(jdx, 8 + 4);
    if (c.clear_record) EncodeFixed32(&x[8], 0xFFFFFFFFu), EncodeFixed32(&x[12], 0xFFFFFFFFu);
    if (c.mark_header) EncodeFixed32(&h[off + 52], Word(h, off + 52) | jam::MSG_DELETED);
    EncodeFixed32(&h[12], c.active_msgs);
    ASSERT_TRUE(WriteFile(Base() + ".jhr", h));
    ASSERT_TRUE(WriteFile(Base() + ".jdx", x));
    auto a = Open(MSGAREA_NORMAL);
    ASSERT_NE(nullptr, a);
    ASSERT_EQ(c.num, a->NumMsg());
    EXPECT_STREQ("one", ReadAll(a.get(), 1).xmsg.subj);
    // "three" is the last message in either numbering, so it is looked up by the expected count.
    EXPECT_STREQ("three", ReadAll(a.get(), c.num).xmsg.subj);
    if (c.num == 3) {
      SetMsgApiErr(MERR_NONE);
      // The marked message still has a number but cannot be opened; the header is checked at that
      // point.
      EXPECT_FALSE(ReadAll(a.get(), 2).ok);
      EXPECT_EQ(MERR_NOENT, MsgApiErr());
      // The next change counts again, and the count is right from then on.
      ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "four", kFrom, kTo), "", "four"));
      // Four records less the marked one. The count stays at 3, but "four" is now the last of
      // them.
      EXPECT_EQ(3u, a->NumMsg());
      EXPECT_EQ(3u, Word(Jhr(), 12));
      EXPECT_STREQ("four", ReadAll(a.get(), 3).xmsg.subj);
    }
  }
}

TEST_F(JamAreaTest, ReplaceKeepsTheNumberAndMarksTheOldHeader) {
  auto a = Open();
  ASSERT_NE(nullptr, a);
  ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "one", kFrom, kTo), "\x01MSGID: 1:1/1 1",
                       "old text"));
  ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "two", kFrom, kTo), "", "two"));
  // Taken beforehand because a replacement writes a new header elsewhere and turns the index
  // record to it; afterwards the old header can no longer be found through the index.
  const uint32_t old_off = IndexOffset(0);
  {
    auto m = a->OpenMsg(MOPEN_CREATE, 1);
    ASSERT_NE(nullptr, m);
    XMSG x = MakeXmsg("A", "C", "one again", kFrom, kTo);
    const std::string t = "new text";
    // The length 9 is the 8 characters and the NUL. The text is stored without the NUL and with a
    // CR to end the line.
    ASSERT_EQ(0, m->WriteMsg(0, &x, t.c_str(), 9, 9, 0, nullptr));
  }
  EXPECT_EQ(2u, a->NumMsg());
  EXPECT_NE(old_off, IndexOffset(0));
  EXPECT_EQ(jam::Crc(std::string("C")), Word(Jdx(), 0));
  jam::MsgHeader old_h = HeaderAt(old_off);
  EXPECT_TRUE(old_h.attribute & jam::MSG_DELETED);
  EXPECT_EQ(0u, old_h.txt_len);
  EXPECT_EQ(1u, HeaderAt(IndexOffset(0)).message_number);
  jamtest::ReadBack r = ReadAll(a.get(), 1);
  EXPECT_STREQ("one again", r.xmsg.subj);
  EXPECT_EQ("new text\r", r.text);
  EXPECT_EQ(2u, Word(Jhr(), 12));

  // Rewriting only the header (mark it sent) keeps text, kludges and other subfields.
  {
    auto m = a->OpenMsg(MOPEN_RW, 2);
    ASSERT_NE(nullptr, m);
    XMSG x;
    // Null buffers with zero lengths fetch the header alone; 0xFFFFFFFF would mean failure.
    ASSERT_NE(0xFFFFFFFFu, m->ReadMsg(&x, 0, 0, nullptr, 0, nullptr));
    x.attr |= 0x0008;
    // A null text with zero lengths rewrites the header alone, where an empty text in a new
    // message would store an empty body.
    ASSERT_EQ(0, m->WriteMsg(0, &x, nullptr, 0, 0, 0, nullptr));
  }
  r = ReadAll(a.get(), 2);
  EXPECT_EQ(0x0008u, r.xmsg.attr);
  EXPECT_EQ("two\r", r.text);
  EXPECT_EQ("\x01INTL 1:5020/1 2:5020/2\x01" "FMPT 7\x01TOPT 1", r.ctrl);
}

TEST_F(JamAreaTest, HandleRules) {
  auto a = Open();
  ASSERT_NE(nullptr, a);
  ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "one", kFrom, kTo), "", "x"));
  auto m = a->OpenMsg(MOPEN_READ, 1);
  ASSERT_NE(nullptr, m);
  XMSG x = MakeXmsg("A", "B", "s", kFrom, kTo);
  EXPECT_EQ(-1, m->WriteMsg(0, &x, "y", 2, 2, 0, nullptr));
  EXPECT_EQ(MERR_EACCES, MsgApiErr());
  // An area refuses to close while a message handle is open, so handles must be closed or
  // destroyed first.
  EXPECT_EQ(-1, a->CloseArea());
  EXPECT_EQ(MERR_EOPEN, MsgApiErr());
  EXPECT_EQ(0, m->CloseMsg());
  EXPECT_EQ(-1, m->CloseMsg());
  EXPECT_EQ(MERR_BADH, MsgApiErr());
  auto c = a->OpenMsg(MOPEN_CREATE, 0);
  char buf[4];
  EXPECT_EQ(0xFFFFFFFFu, c->ReadMsg(nullptr, 0, 3, buf, 0, nullptr));
  EXPECT_EQ(MERR_EACCES, MsgApiErr());
  // The first argument asks for appending to what was written before; a JAM message has to be
  // given whole in one call.
  EXPECT_EQ(-1, c->WriteMsg(1, &x, "y", 2, 2, 0, nullptr));  // no appending in JAM
  EXPECT_EQ(MERR_BADA, MsgApiErr());
  c.reset();  // destroying a handle closes it
  // A number above 0 asks to replace that message, and the area holds just one.
  EXPECT_EQ(nullptr, a->OpenMsg(MOPEN_CREATE, 2));
  EXPECT_EQ(MERR_NOENT, MsgApiErr());
  EXPECT_EQ(nullptr, a->OpenMsg(MOPEN_READ, 0));
  EXPECT_EQ(0, a->CloseArea());
  EXPECT_EQ(nullptr, a->OpenMsg(MOPEN_READ, 1));
  EXPECT_EQ(MERR_BADH, MsgApiErr());
}

TEST_F(JamAreaTest, TooBigIsRefusedAndLeavesTheAreaAlone) {
  auto a = Open();
  ASSERT_NE(nullptr, a);
  ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "one", kFrom, kTo), "", "x"));
  // Snapshots taken before the refusals, to show that the size is checked before anything is
  // written to the files.
  const std::string jhr = Jhr(), jdx = Jdx(), jdt = Jdt();
  const std::string long_line = "\x01X-LONG: " + std::string(70000, 'z');
  SetMsgApiErr(MERR_NONE);
  EXPECT_FALSE(WriteNew(a.get(), MakeXmsg("A", "B", "two", kFrom, kTo), long_line, "x"));
  EXPECT_EQ(MERR_TOOBIG, MsgApiErr());
  // A control line inside the text falls under the same limit as one passed in the control block.
  EXPECT_FALSE(WriteNew(a.get(), MakeXmsg("A", "B", "two", kFrom, kTo), "", long_line + "\r"));
  EXPECT_EQ(MERR_TOOBIG, MsgApiErr());
  EXPECT_EQ(jhr, Jhr());
  EXPECT_EQ(jdx, Jdx());
  EXPECT_EQ(jdt, Jdt());
  // A control line of 60,000 characters and a body of 10 MB fit.
  const std::string line60k = "\x01X-LONG: " + std::string(60000, 'y');
  const std::string body(10 * 1024 * 1024, 'b');
  ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "big", kFrom, kTo), line60k, body));
  jamtest::ReadBack r = ReadAll(a.get(), 2);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(body + "\r", r.text);
  EXPECT_EQ("\x01INTL 1:5020/1 2:5020/2\x01" "FMPT 7\x01TOPT 1" + line60k, r.ctrl);
  // Zero-length body.
  ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "empty", kFrom, kTo), "", ""));
  r = ReadAll(a.get(), 3);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ("", r.text);
}

// Messages stored together leave the files byte for byte as storing them one by one does and
// get the same numbers; one that a write of its own would refuse is refused before.
TEST_F(JamAreaTest, MessagesStoredTogetherLeaveTheBytesOfSingleStores) {
  std::vector<NewMsg> msgs(3);
  for (size_t i = 0; i < msgs.size(); ++i) {
    const std::string n = std::to_string(i);
    msgs[i].xmsg = MakeXmsg("A", ("To " + n).c_str(), ("new " + n).c_str(), kFrom, kTo);
    // Set in the shared input, so both ways of storing start from the same dates and the files can
    // match byte for byte.
    msgs[i].xmsg.date_arrived = msgs[i].xmsg.date_written;
    // The NUL is part of the string, as the sizes passed on below count it for both control block
    // and text.
    msgs[i].ctrl = "\x01MSGID: 2:5020/2 " + n + "\x01PID: t" + '\0';
    // Bodies of 0, 100 and 200 characters before the first CR, so the text offsets of the later
    // messages differ and an error in adding them up would show.
    msgs[i].text = std::string(100 * i, 't') + "\rSEEN-BY: 5020/1\r" + '\0';
  }
  const std::string ref = dir_.File("ref");
  // Once into an empty area and once behind three messages of which the second is deleted, where
  // records and live messages differ in number.
  for (int filled : {0, 3}) {
    SCOPED_TRACE(filled);
    // Clears what the former round left, so each round begins with a new area.
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
      Os().Remove(Base() + ext, nullptr);
      Os().Remove(ref + ext, nullptr);
    }
    {
      auto a = Open();
      ASSERT_NE(nullptr, a);
      for (int i = 0; i < filled; ++i) {
        ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "old", kFrom, kTo), "", "x\r"));
      }
      if (filled > 0) {
        ASSERT_EQ(0, a->KillMsg(2));
      }
    }
    for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
      // Both areas start from the same bytes, counters included; the copy is made after the block
      // above has closed the area.
      ASSERT_EQ(1, WriteFile(ref + ext, ReadFileOrMissing(Base() + ext)));
    }
    std::vector<uint32_t> uids(msgs.size()), ref_uids;
    {
      auto a = Open(MSGAREA_NORMAL);
      ASSERT_NE(nullptr, a);
      ASSERT_EQ(msgs.size(), a->StoreNewMsgs(msgs.data(), msgs.size(), uids.data()));
    }
    {
      auto b = JamOpenArea(ref, MSGAREA_NORMAL, kNetmailType);
      ASSERT_NE(nullptr, b);
      for (const NewMsg& m : msgs) {
        std::unique_ptr<MsgHandle> h = b->OpenMsg(MOPEN_CREATE, 0);
        ASSERT_NE(nullptr, h);
        const uint32_t tl = static_cast<uint32_t>(m.text.size());
        ASSERT_EQ(0, h->WriteMsg(0, &m.xmsg, m.text.data(), tl, tl,
                                 static_cast<uint32_t>(m.ctrl.size()), m.ctrl.data()));
        h.reset();
        // The message just stored is the last one, so its number is the current count.
        jamtest::ReadBack r = ReadAll(b.get(), b->NumMsg());
        ASSERT_TRUE(r.ok);
        ref_uids.push_back(r.xmsg.umsgid);
      }
    }
    EXPECT_EQ(ref_uids, uids);
    for (const char* ext : {".jhr", ".jdt", ".jdx"}) {
      // Comparing inside EXPECT_TRUE keeps whole binary files out of the failure output; the
      // extension says which file differs.
      EXPECT_TRUE(ReadFileOrMissing(ref + ext) == ReadFileOrMissing(Base() + ext)) << ext;
    }
  }
  auto a = Open(MSGAREA_NORMAL);
  ASSERT_NE(nullptr, a);
  NewMsg big = msgs[0];
  big.ctrl = "\x01X-LONG: " + std::string(70000, 'z');
  SetMsgApiErr(MERR_NONE);
  // The check answers 0 with the error set and stores nothing, so a caller can sort out such a
  // message before storing the others together.
  EXPECT_EQ(0, a->CheckNewMsg(big));
  EXPECT_EQ(MERR_TOOBIG, MsgApiErr());
  EXPECT_EQ(1, a->CheckNewMsg(msgs[1]));
}

TEST_F(JamAreaTest, WrongCrcsOfOtherWritersAreNoReasonToRefuse) {
  auto a = Open();
  ASSERT_NE(nullptr, a);
  ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "one", kFrom, kTo), "\x01MSGID: 1:1/1 1", "x"));
  // Closes the area before its files are rewritten from outside.
  a.reset();
  std::string jdx = Jdx(), jhr = Jhr();
  // The first word of the index record, the CRC of the recipient's name.
  EncodeFixed32(&jdx[0], 0x12345678);
  EncodeFixed32(&jhr[1024 + 16], 0x9ABCDEF0);   // MsgIdCRC
  EncodeFixed32(&jhr[1024 + 68], 0xFCFCFCFF);   // PasswordCRC as crashmail writes it
  EncodeFixed32(&jhr[16], 0xFCFCFCFF);
  ASSERT_TRUE(WriteFile(Base() + ".jdx", jdx));
  ASSERT_TRUE(WriteFile(Base() + ".jhr", jhr));
  a = Open(MSGAREA_NORMAL);
  ASSERT_NE(nullptr, a);
  jamtest::ReadBack r = ReadAll(a.get(), 1);
  ASSERT_TRUE(r.ok);
  EXPECT_STREQ("one", r.xmsg.subj);
}

// Holds byte 0 of .jhr through another open file, as another program would, and makes the
// waits for the lock instant.
class NoSleepPlatform final : public ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;
  // Returns at once, so the whole wait for the lock passes without delay and can be counted.
  void SleepSeconds(unsigned) override { ++sleeps; }
  int sleeps = 0;
};

TEST_F(JamAreaTest, EveryChangeWaitsForTheLockAndGivesUp) {
  auto a = Open();
  ASSERT_NE(nullptr, a);
  ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "one", kFrom, kTo), "", "x"));
  std::unique_ptr<File> other;
  // Opened separately through the real platform before the swap, so the lock belongs to another
  // open file than the one the area uses.
  ASSERT_TRUE(PosixOs().Open(Base() + ".jhr", OpenMode::kReadWrite, &other, nullptr));
  ASSERT_TRUE(other->TryLock(0, 1, nullptr));
  NoSleepPlatform os(PosixOs());
  ScopedPlatform swap_os(&os);
  const std::string jhr = Jhr(), jdx = Jdx(), jdt = Jdt();
  EXPECT_FALSE(WriteNew(a.get(), MakeXmsg("A", "B", "two", kFrom, kTo), "", "y"));
  EXPECT_EQ(MERR_SHARE, MsgApiErr());
  // Ten waits before giving up. Checked right after the first refused write, since the refusals
  // below add their own.
  EXPECT_EQ(10, os.sleeps);
  EXPECT_EQ(-1, a->KillMsg(1));
  EXPECT_EQ(MERR_SHARE, MsgApiErr());
  {
    auto m = a->OpenMsg(MOPEN_CREATE, 1);
    XMSG x = MakeXmsg("A", "B", "s", kFrom, kTo);
    EXPECT_EQ(-1, m->WriteMsg(0, &x, "y", 2, 2, 0, nullptr));
  }
  EXPECT_EQ(jhr, Jhr());
  EXPECT_EQ(jdx, Jdx());
  EXPECT_EQ(jdt, Jdt());
  // Reading needs no lock.
  EXPECT_STREQ("one", ReadAll(a.get(), 1).xmsg.subj);
  // The area that was refused works again once the lock is free, with no need to reopen it.
  ASSERT_TRUE(other->Unlock(0, 1, nullptr));
  EXPECT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "two", kFrom, kTo), "", "y"));
}

TEST_F(JamAreaTest, ChangesByAnotherWriterAreSeenBeforeWriting) {
  auto a = Open();
  auto b = Open(MSGAREA_NORMAL);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "by a", kFrom, kTo), "", "a"));
  // b was opened while the area was empty. It has to take in a's message before writing, or it
  // would reuse JAM number 1 and the first index record.
  ASSERT_TRUE(WriteNew(b.get(), MakeXmsg("A", "B", "by b", kFrom, kTo), "", "b"));
  EXPECT_EQ(2u, b->NumMsg());
  EXPECT_EQ(16u, Jdx().size());
  EXPECT_EQ(2u, HeaderAt(IndexOffset(1)).message_number);
  EXPECT_EQ(2u, Word(Jhr(), 12));
  // a deleted its first message meanwhile: b's message 1 is gone and not killed twice.
  ASSERT_EQ(0, a->KillMsg(1));
  // b's number 1 still means the message a has deleted. The call must fail, not fall through to
  // "by b", which is number 1 for anyone who opens the area now.
  EXPECT_EQ(-1, b->KillMsg(1));
  EXPECT_EQ(MERR_NOENT, MsgApiErr());
  auto c = Open(MSGAREA_NORMAL);
  EXPECT_EQ(1u, c->NumMsg());
  EXPECT_STREQ("by b", ReadAll(c.get(), 1).xmsg.subj);
}

TEST_F(JamAreaTest, TextLeftByAFailedWriterIsWrittenOver) {
  auto a = Open();
  ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "one", kFrom, kTo), "", "one"));
  // Another program stored text and then died before its header.
  ASSERT_TRUE(WriteFile(Base() + ".jdt", Jdt() + std::string(5000, 'g')));
  ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "two", kFrom, kTo), "", "two"));
  EXPECT_EQ("two\r", ReadAll(a.get(), 2).text);
  auto b = Open(MSGAREA_NORMAL);
  EXPECT_EQ("one\r", ReadAll(b.get(), 1).text);
  EXPECT_EQ("two\r", ReadAll(b.get(), 2).text);
  ASSERT_TRUE(WriteNew(b.get(), MakeXmsg("A", "B", "three", kFrom, kTo), "", "three"));
  EXPECT_EQ("three\r", ReadAll(b.get(), 3).text);
}

// A .jdt or .jhr cut short (a crash of another program, a bad copy) leaves messages whose
// text or header lies past its end. What is written after the cut would become theirs (their
// text, or the header their index record points at), so the area takes no new message until
// it is mended; the messages before the cut stay readable.
TEST_F(JamAreaTest, AreaWhoseFilesWereCutTakesNoNewMessage) {
  struct Case {
    const char* name;
    const char* ext;
    // A value of -1 stands for a cut exactly where the third header begins, which depends on the
    // file and is looked up in the index.
    int cut;  // bytes off the end of the file
  };
  const Case cases[] = {
      {"text file cut in the last text", ".jdt", 4},
      {"header file cut at the last header", ".jhr", -1},
      {"header file cut in the last header's subfields", ".jhr", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir d;
    const std::string base = d.File("t");
    {
      auto a = JamOpenArea(base, MSGAREA_CRIFNEC, kNetmailType);
      ASSERT_NE(nullptr, a);
      for (const char* s : {"one", "two", "three"}) {
        ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", s, kFrom, kTo), "", std::string(s) + " text"));
      }
    }
    const std::string path = base + c.ext;
    const std::string whole = ReadFileOrMissing(path);
    const std::string jdx = ReadFileOrMissing(base + ".jdx");
    // Record 2 begins at byte 16 and its offset at byte 20. For the text file, a cut of 4 leaves 7
    // of the 11 bytes of "three text\r".
    const size_t keep = c.cut >= 0 ? whole.size() - c.cut : DecodeFixed32(&jdx[2 * 8 + 4]);
    const std::string cut = whole.substr(0, keep);
    ASSERT_TRUE(WriteFile(path, cut));
    // The second round opens the area again, to show that the first refusal left nothing behind
    // that would let a new message in.
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      auto b = JamOpenArea(base, MSGAREA_NORMAL, kNetmailType);
      ASSERT_NE(nullptr, b);
      EXPECT_FALSE(WriteNew(b.get(), MakeXmsg("A", "B", "four", kFrom, kTo), "", "four text"));
      EXPECT_EQ(MERR_BADF, MsgApiErr());
      NewMsg more;
      more.xmsg = MakeXmsg("A", "B", "five", kFrom, kTo);
      // Text and control block carry their NUL within the string, so an empty control block is a
      // single NUL.
      more.text = std::string("five text") + '\0';
      more.ctrl = std::string(1, '\0');
      EXPECT_EQ(0u, b->StoreNewMsgs(&more, 1, nullptr));
      EXPECT_EQ(MERR_BADF, MsgApiErr());
      EXPECT_EQ(cut, ReadFileOrMissing(path));
      EXPECT_EQ("two text\r", ReadAll(b.get(), 2).text);
      EXPECT_FALSE(ReadAll(b.get(), 3).ok);
    }
    // Mended, the area takes messages again.
    ASSERT_TRUE(WriteFile(path, whole));
    auto e = JamOpenArea(base, MSGAREA_NORMAL, kNetmailType);
    ASSERT_NE(nullptr, e);
    EXPECT_TRUE(WriteNew(e.get(), MakeXmsg("A", "B", "four", kFrom, kTo), "", "four text"));
    EXPECT_EQ("four text\r", ReadAll(e.get(), 4).text);
    EXPECT_EQ("three text\r", ReadAll(e.get(), 3).text);
  }
}

TEST_F(JamAreaTest, UpperCaseFilesOfAnotherProgramAreUsed) {
  {
    auto a = Open();
    ASSERT_TRUE(WriteNew(a.get(), MakeXmsg("A", "B", "one", kFrom, kTo), "", "x"));
  }
  for (const char* ext : {"jhr", "jdt", "jdx"}) {
    std::string upper = ext;
    // Upper and lower case letters are 32 apart in ASCII, as j (106) and J (74).
    for (char& c : upper) c = static_cast<char>(c - 32);
    ASSERT_TRUE(PosixOs().Rename(Base() + "." + ext, Base() + "." + upper, nullptr));
  }
  EXPECT_EQ(1, JamValidate(Base()));
  auto a = Open(MSGAREA_NORMAL);
  ASSERT_NE(nullptr, a);
  EXPECT_STREQ("one", ReadAll(a.get(), 1).xmsg.subj);
  // The open must use the upper case files and not put an empty lower case header beside them.
  EXPECT_FALSE(FileExists(Base() + ".jhr"));
}

}  // namespace
