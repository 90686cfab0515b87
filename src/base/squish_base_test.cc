#include "base/squish_base.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/msg_dir_base.h"
#include "core/coding.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "core/write_barrier.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "msgapi/msgapi.h"
#include "msgapi/squish_area.h"

namespace {

class SquishBaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRun();
    // ZonesAndTheOwnAddressRule relies on this address: it stands in for an empty one and supplies
    // zone 2.
    MainAddress().Parse("2:5020/2");
    // A locked area is not waited for during the tests; TearDown puts the wait back to 5.
    SetSquishLockWait(0);
    name_ = "$" + dir_.File("net");
  }
  void TearDown() override {
    ResetRun();
    SetSquishLockWait(5);
  }
  // Stores a message through the storage layer directly.
  void Store(const XMSG& x, const std::string& ctrl, const std::string& text) {
    // The area is created when missing, so a test can call Store before any Set. The lengths
    // passed below come from size(), so no closing NUL is counted, unlike in messages that SQUISH
    // writes.
    auto a = MsgOpenArea(dir_.File("net"), MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
    // In a helper a failed ASSERT leaves only the helper, and the calling test runs on.
    ASSERT_NE(nullptr, a);
    auto m = a->OpenMsg(MOPEN_CREATE, 0);
    ASSERT_EQ(0, m->WriteMsg(0, &x, text.data(), static_cast<uint32_t>(text.size()),
                             static_cast<uint32_t>(text.size()),
                             static_cast<uint32_t>(ctrl.size()), ctrl.data()));
  }
  // The area's one message read back raw.
  void Load(uint32_t n, XMSG* x, std::string* ctrl, std::string* text) {
    auto a = MsgOpenArea(dir_.File("net"), MSGAREA_NORMAL, MSGTYPE_SQUISH);
    ASSERT_NE(nullptr, a);
    auto m = a->OpenMsg(MOPEN_READ, n);
    ASSERT_NE(nullptr, m);
    uint32_t tl = m->GetTextLen(), cl = m->GetCtrlLen();
    // One spare byte gives the read a real buffer even when the length is 0; the resize calls
    // below cut it off again.
    text->assign(tl + 1, '\0');
    ctrl->assign(cl + 1, '\0');
    // The result is the count of text bytes read, so a short read fails here.
    ASSERT_EQ(tl, m->ReadMsg(x, 0, tl, &(*text)[0], cl, &(*ctrl)[0]));
    text->resize(tl);
    ctrl->resize(cl);
  }

  // Packed dates are local time. With UTC fixed, 14:07:09 on 5 March 2000 is 952265229 on any
  // machine.
  ScopedTimeZone tz_{"UTC"};
  TempDir dir_;
  std::string name_;
};

TEST_F(SquishBaseTest, PackedDates) {
  uint16_t date = 0, time = 0;
  // Years count from 1980, so 2000 is stored as 20. The time word has room for seconds in steps of
  // two: 9 / 2 gives 4, which unpacks to 8, one second less than was packed.
  SQUISH::PackDate(952265229, &date, &time);  // 5 March 2000 14:07:09
  EXPECT_EQ((20 << 9) + (3 << 5) + 5, date);
  EXPECT_EQ((14 << 11) + (7 << 5) + 4, time);
  EXPECT_EQ(952265228, SQUISH::UnpackDate(date, time));  // seconds halved
  EXPECT_EQ(0, SQUISH::UnpackDate(0, 0));
  SQUISH::PackDate(0, &date, &time);  // before 1980: no date
  EXPECT_EQ(0, date);
  EXPECT_EQ(0, time);
}

// Dates read back as the full local conversion gives them, also on days whose offset changes
// and for days met again (kept day starts).
TEST(SquishDateTest, UnpackAgreesWithTheFullConversion) {
  // Three zones change their offset during the year, Lord Howe by only half an hour, and UTC does
  // not change at all.
  for (const char* zone : {"Europe/Berlin", "America/New_York", "UTC", "Australia/Lord_Howe"}) {
    ScopedTimeZone tz(zone);
    SCOPED_TRACE(zone);
    for (int year : {2020, 2024}) {
      // Both years are leap years, so days 60 to 319 run from 29 February to 14 November and take
      // in the spring and autumn changes.
      for (int yday = 60; yday < 320; yday += 1) {
        // The hours 1 to 3 lie around the usual moment of a change; 0, 12 and 23 check the rest of
        // the same day.
        for (int hour : {0, 1, 2, 3, 12, 23}) {
          std::tm tm{};
          // With tm_isdst at -1 the conversion itself decides whether summer time holds, here and
          // for full below.
          tm.tm_isdst = -1;
          tm.tm_year = year - 1900;
          tm.tm_mon = 0;
          tm.tm_mday = yday;
          Os().MakeLocalTime(&tm);  // normalise the day of the year into month and day
          const uint16_t date =
              static_cast<uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
          // The 7 counts pairs of seconds and so matches tm_sec = 14 below.
          const uint16_t time = static_cast<uint16_t>((hour << 11) | (30 << 5) | 7);
          std::tm full{};
          full.tm_isdst = -1;
          full.tm_year = year - 1900;
          full.tm_mon = tm.tm_mon;
          full.tm_mday = tm.tm_mday;
          full.tm_hour = hour;
          full.tm_min = 30;
          full.tm_sec = 14;
          const int64_t want = Os().MakeLocalTime(&full);
          ASSERT_EQ(want, SQUISH::UnpackDate(date, time)) << year << " day " << yday << " " << hour;
          ASSERT_EQ(want, SQUISH::UnpackDate(date, time));  // the kept day
        }
      }
    }
  }
}

TEST_F(SquishBaseTest, TypesNamesAndRefusals) {
  EXPECT_EQ(0x102, SQUISH('$').AreaType());
  EXPECT_EQ(0x108, SQUISH('@').AreaType());
  SQUISH b('$');
  EXPECT_EQ(0, b.Set("/mail/net", kBaseScan));  // no prefix
  LogCapture log(5);
  // The prefix is right this time, but the area does not exist and creating it is not allowed yet.
  EXPECT_EQ(0, b.Set(name_, kBaseScan));
  EXPECT_NE(std::string::npos,
            log.Screen().find("SQUISH.Set: Unable to open message base '" + name_ + "', code: 5"))
      << log.Screen();
  // With this setting the same Set that has just failed creates the area.
  g_cfg.create_missing_base = true;
  EXPECT_EQ(1, b.Set(name_, kBaseScan));
  EXPECT_EQ(name_, b.BaseName());
  EXPECT_EQ(0, b.Rewind());  // not open
  ASSERT_EQ(1, b.Open());
  log.ClearScreen();
  // The result is 0 again, but now because the open area is empty; the log lines show that Rewind
  // got as far as the area.
  EXPECT_EQ(0, b.Rewind());
  EXPECT_EQ("-------- Rewind base --------\nBase name: " + name_ + "\nHigh message number: 0\n",
            log.Screen());
  EXPECT_EQ(nullptr, b.ReadRaw());
  EXPECT_EQ(0, b.WriteRaw(RawMsg()));
  EXPECT_EQ(1, b.Close());
  // A base that vanished fails Open with the line at level 100.
  Os().Remove(dir_.File("net.sqd"), nullptr);
  // Capturing at level 0 shows that the failure of Open is reported even on the quietest setting
  // used here.
  LogCapture errors(0);
  EXPECT_EQ(0, b.Open());
  EXPECT_NE(std::string::npos,
            errors.Screen().find("SQUISH.Open: Unable to open message base '" + name_ + "', code: 5"));
}

TEST_F(SquishBaseTest, HeaderMappingBothWays) {
  g_cfg.create_missing_base = true;
  SQUISH b('$');
  ASSERT_EQ(1, b.Set(name_, kBaseWrite));
  ASSERT_EQ(1, b.Open());
  cMSG m;
  m.Reset();
  const std::string text = "\x01MSGID: 2:5020/2 1234abcd\rHello\r\x01Via 2:5020/2 @20200305\r";
  m.ParseText(text.data(), text.size());
  std::memcpy(m.fromName, "Sender with a name of thirty-six chr", 36);  // a full field
  std::strcpy(m.toName, "Receiver");
  std::strcpy(m.subject, "Subj");
  m.fromAddr.Parse("2:5020/2.1");
  m.toAddr.Parse("1:2/3.4");
  m.written = 952265229;
  m.SetStoredAttr(0x0201);
  m.flags |= kMsgScn | kMsgLok;
  m.replyTo = 77;
  m.cost = 5;
  m.timesRead = 9;
  LogCapture log(5);
  ASSERT_EQ(1, b.WriteNewMsg(&m));
  EXPECT_NE(std::string::npos, log.Screen().find("BodyLen: "));
  b.Close();
  ASSERT_EQ(1, WriteBarrier());

  XMSG x;
  std::string ctrl, body;
  Load(1, &x, &ctrl, &body);
  EXPECT_EQ(0x0201u | 0x00010000u | 0x40000000u | MSGUID, x.attr);
  EXPECT_EQ(0, std::memcmp(x.from, m.fromName, 36));
  EXPECT_EQ(1, x.dest.zone);
  EXPECT_EQ(4, x.dest.point);
  EXPECT_EQ(1, x.orig.point);
  EXPECT_EQ((20 << 9) + (3 << 5) + 5, x.date_written.date);
  EXPECT_STREQ("05 Mar 00  14:07:09", x.ftsc_date);
  EXPECT_EQ(77u, x.replyto);
  EXPECT_EQ(0, x.utc_ofs);
  // Control lines without CR, with the NUL the writer counts; the text ends with its NUL too.
  EXPECT_EQ('\0', ctrl.back());
  EXPECT_EQ(std::string::npos, ctrl.find('\r'));
  EXPECT_EQ(0u, ctrl.find("\x01MSGID: 2:5020/2 1234abcd"));
  EXPECT_EQ(std::string("Hello\r\x01Via 2:5020/2 @20200305\r") + '\0', body);

  ASSERT_EQ(1, b.Open());
  ASSERT_EQ(1, b.Rewind());
  cMSG r;
  ASSERT_EQ(1, b.ReadMsg(&r, nullptr));
  EXPECT_EQ(0, std::memcmp(r.fromName, m.fromName, 36));
  EXPECT_EQ("1:2/3.4", r.toAddr.ToString());
  EXPECT_EQ("2:5020/2.1", r.fromAddr.ToString());
  EXPECT_TRUE(r.flags & kMsgScn);
  EXPECT_TRUE(r.flags & kMsgLok);
  EXPECT_EQ(0u, r.cost);
  EXPECT_EQ(0u, r.timesRead);
  EXPECT_EQ(77u, r.replyTo);
  EXPECT_EQ(952265229, r.written);  // the odd second from the date text
  EXPECT_EQ("Hello\r", r.body);
  EXPECT_EQ("$" + dir_.File("net") + "#1(1)", b.MsgName());
}

TEST_F(SquishBaseTest, BodyWithoutCrAndEmptyBody) {
  g_cfg.create_missing_base = true;
  SQUISH b('$');
  ASSERT_EQ(1, b.Set(name_, kBaseWrite));
  ASSERT_EQ(1, b.Open());
  cMSG m;
  m.Reset();
  m.SetBody("no end", 6);
  LogCapture log(5);
  ASSERT_EQ(1, b.WriteNewMsg(&m));
  EXPECT_NE(std::string::npos, log.Screen().find("MSGAPI::WriteOneMsg: last char == '100'(d) \n"
                                                 "MSGAPI::WriteOneMsg: Add tail newline. \n"));
  cMSG e;
  e.Reset();
  e.vias.Add("SEEN-BY: 5020/1");
  ASSERT_EQ(1, b.WriteNewMsg(&e));
  b.Close();
  ASSERT_EQ(1, WriteBarrier());
  XMSG x;
  std::string ctrl, text;
  Load(1, &x, &ctrl, &text);
  EXPECT_EQ(std::string("no end\r") + '\0', text);
  EXPECT_EQ('\0', ctrl.back());
  Load(2, &x, &ctrl, &text);
  EXPECT_EQ(std::string("SEEN-BY: 5020/1\r") + '\0', text);
}

TEST_F(SquishBaseTest, ZonesAndTheOwnAddressRule) {
  XMSG x;
  std::strcpy(x.to, "Sysop");
  // The order is zone, net, node, point: net 5020 and node 7 are known, the zone is missing.
  x.orig = {0, 5020, 7, 0};
  x.dest = {0, 0, 0, 0};
  Store(x, "", "Body\r");
  SQUISH b('$');
  ASSERT_EQ(1, b.Set(name_, kBaseScan));
  ASSERT_EQ(1, b.Open());
  ASSERT_EQ(1, b.Rewind());
  cMSG m;
  ASSERT_EQ(1, b.ReadMsg(&m, nullptr));
  EXPECT_EQ("0:5020/7", m.fromAddr.ToString());
  EXPECT_EQ("2:5020/2", m.toAddr.ToString());  // net 0 node 0: the own address for the sender
  g_cfg.use_own_zone = true;
  // There was no Next in between, so the same message is read again and only the setting differs:
  // zone 0 now becomes the own zone 2.
  ASSERT_EQ(1, b.ReadMsg(&m, nullptr));
  EXPECT_EQ("2:5020/7", m.fromAddr.ToString());
}

TEST_F(SquishBaseTest, DateTextGivesOnlyTheOddSecond) {
  const struct {
    const char* text;
    int64_t written;
  } cases[] = {{"05 Mar 00  14:07:09", 952265229},  // one second after the packed time
               {"05 Mar 00  14:07:11", 952265228},  // disagrees: the packed time holds
               {"05 Mar 00  14:07:08", 952265228},
               {"", 952265228}};
  for (const auto& c : cases) {
    // Both files go, so that Store starts a new area and its message is again number 1.
    Os().Remove(dir_.File("net.sqd"), nullptr);
    Os().Remove(dir_.File("net.sqi"), nullptr);
    XMSG x;
    // The packed time is 14:07:08. Of the texts, only 14:07:09 may correct it; 14:07:11 is three
    // seconds off and is ignored.
    x.date_written = {static_cast<uint16_t>((20 << 9) + (3 << 5) + 5),
                      static_cast<uint16_t>((14 << 11) + (7 << 5) + 4)};
    std::strcpy(x.ftsc_date, c.text);
    Store(x, "", "Body\r");
    SQUISH b('$');
    ASSERT_EQ(1, b.Set(name_, kBaseScan));
    ASSERT_EQ(1, b.Open());
    ASSERT_EQ(1, b.Rewind());
    cMSG m;
    ASSERT_EQ(1, b.ReadMsg(&m, nullptr));
    EXPECT_EQ(c.written, m.written) << c.text;
  }
}

// Big and empty parts are stored whole and read back whole.
TEST_F(SquishBaseTest, BigAndEmptyPartsRoundTrip) {
  g_cfg.create_missing_base = true;
  SQUISH b('$');
  ASSERT_EQ(1, b.Set(name_, kBaseWrite));
  ASSERT_EQ(1, b.Open());
  std::string big_body;
  while (big_body.size() < 10u * 1024 * 1024) big_body += "A line of a very long message.\r";
  // (Control lines are bounded at 60,000 characters by the text writer itself.)
  const std::string long_value(59000, 'v');
  struct Case {
    std::string body;
    std::string kludge;  // a control line, "" for none
  };
  // One part at a time is extreme: a text of at least 10 MiB, then a long control part, then
  // neither.
  const Case cases[] = {{big_body, ""}, {"Short\r", "\x01X-LONG: " + long_value}, {"", ""}};
  for (const Case& c : cases) {
    cMSG m;
    m.Reset();
    if (!c.body.empty()) m.SetBody(c.body.data(), c.body.size());
    if (!c.kludge.empty()) m.kludges.Add(c.kludge);
    std::strcpy(m.subject, "case");
    ASSERT_EQ(1, b.WriteNewMsg(&m));
  }
  ASSERT_EQ(1, b.Rewind());
  for (const Case& c : cases) {
    cMSG r;
    ASSERT_EQ(1, b.ReadMsg(&r, nullptr));
    EXPECT_EQ(c.body.size(), r.body.size());
    EXPECT_TRUE(r.body == c.body);
    if (!c.kludge.empty()) {
      bool found = false;
      for (const Kludge& k : r.kludges) found = found || k.value == long_value;
      EXPECT_TRUE(found);
    }
    // The result is not checked, because after the third message there is no next one.
    b.Next();
  }
}

// A Move out of the area deletes the original only once its copy is durable.
TEST_F(SquishBaseTest, DeleteWaitsForPendingCopies) {
  XMSG x;
  Store(x, "", "Body\r");
  SQUISH b('$');
  ASSERT_EQ(1, b.Set(name_, kBaseScan));
  ASSERT_EQ(1, b.Open());
  ASSERT_EQ(1, b.Rewind());
  cMSG m;
  ASSERT_EQ(1, b.ReadMsg(&m, nullptr));
  // The copy goes to a *.MSG directory, whose write is still pending when WriteNewMsg returns.
  MSGASMSG dest;
  g_cfg.create_missing_base = true;
  ASSERT_EQ(1, dest.Set(dir_.File("netmail"), kBaseWrite));
  dest.Rewind();
  ASSERT_EQ(1, dest.WriteNewMsg(&m));
  EXPECT_TRUE(WritesPending());
  // DeleteMsg has to settle the pending writes before it removes the original; otherwise a crash
  // in between could lose both.
  ASSERT_EQ(1, b.DeleteMsg());
  EXPECT_FALSE(WritesPending());
  EXPECT_EQ(0, b.Next());
}

TEST_F(SquishBaseTest, NextStepsToMessagesThatCannotBeOpened) {
  XMSG x;
  for (int i = 0; i < 3; ++i) Store(x, "", "Body\r");
  // Message 2's frame loses its id.
  std::string sqi, sqd;
  ASSERT_TRUE(ReadFile(dir_.File("net.sqi"), &sqi));
  ASSERT_TRUE(ReadFile(dir_.File("net.sqd"), &sqd));
  // The second index entry starts at byte 12 and begins with the position of message 2's frame in
  // the data file. The id is the first word of that frame.
  EncodeFixed32(&sqd[DecodeFixed32(&sqi[12])], 0);
  ASSERT_TRUE(WriteFile(dir_.File("net.sqd"), sqd));
  SQUISH b('$');
  ASSERT_EQ(1, b.Set(name_, kBaseScan));
  ASSERT_EQ(1, b.Open());
  LogCapture log(5);
  ASSERT_EQ(1, b.Rewind());
  // Next still succeeds and stops at the broken message; the failure shows only in ReadMsg.
  ASSERT_EQ(1, b.Next());
  cMSG m;
  // Starting from -1 proves that ReadMsg itself sets the code to 0.
  int err = -1;
  EXPECT_EQ(0, b.ReadMsg(&m, &err));
  EXPECT_EQ(0, err);
  EXPECT_NE(std::string::npos, log.Screen().find("MSGAPI:MsgOpenMsg: Unable to open message '" +
                                                 name_ + "#2(2)', code: 2"));
  // The broken message does not end the walk: number 3 is reached and read normally.
  ASSERT_EQ(1, b.Next());
  EXPECT_EQ(1, b.ReadMsg(&m, nullptr));
  EXPECT_EQ(0, b.Next());
  // A failed delete says so.
  log.ClearScreen();
  b.Close();
  EXPECT_EQ(0, b.DeleteMsg());
  EXPECT_NE(std::string::npos, log.Screen().find("SQUISH.DeleteMsg: Unable to delete message '"));
}

}  // namespace

namespace {

// New messages wait in memory for the barrier (or the base's Close) and are then stored
// together; the one written last can still be killed by its id. Squish and JAM alike.
TEST_F(SquishBaseTest, NewMessagesWaitForTheBarrier) {
  g_cfg.create_missing_base = true;
  for (const char kind : {'$', '@'}) {
    SCOPED_TRACE(kind);
    const std::string path = dir_.File(kind == '$' ? "net" : "netjam");
    const int type = kind == '$' ? MSGTYPE_SQUISH : MSGTYPE_JAM;
    SQUISH b(kind);
    ASSERT_EQ(1, b.Set(kind + path, kBaseWrite));
    ASSERT_EQ(1, b.Open());
    auto count = [&] {
      auto a = MsgOpenArea(path, MSGAREA_NORMAL, type);
      return a ? static_cast<int>(a->NumMsg()) : -1;
    };
    cMSG m;
    for (int i = 1; i <= 3; ++i) {
      m.Reset();
      std::snprintf(m.subject, sizeof m.subject, "Message %d", i);
      m.SetBody("Body\r", 5);
      ASSERT_EQ(1, b.WriteNewMsg(&m));
    }
    EXPECT_TRUE(WritesPending());
    EXPECT_EQ(0, count());
    ASSERT_EQ(1, WriteBarrier());
    EXPECT_EQ(3, count());
    ASSERT_EQ(1, b.DeleteNewMsg());
    EXPECT_EQ(2, count());
    ASSERT_EQ(1, b.WriteNewMsg(&m));
    EXPECT_EQ(2, count());
    b.Close();
    EXPECT_EQ(2, count());  // Close keeps the area open and the message waiting
    ASSERT_EQ(1, WriteBarrier());
    EXPECT_EQ(3, count());
    ASSERT_EQ(1, b.Open());
    ASSERT_EQ(1, b.Rewind());
    ASSERT_EQ(1, b.Next());
    ASSERT_EQ(1, b.Next());
    cMSG r;
    ASSERT_EQ(1, b.ReadMsg(&r, nullptr));
    EXPECT_STREQ("Message 3", r.subject);
    EXPECT_EQ(0, b.Next());
  }
  // As a message stored at once (the storage layer's one-by-one path) holds it.
  XMSG x;
  std::string ctrl, text;
  Load(3, &x, &ctrl, &text);
  EXPECT_STREQ("Message 3", x.subj);
  EXPECT_EQ(std::string("Body\r") + '\0', text);
  EXPECT_EQ(4u, x.umsgid);
}

// A store that fails (the area locked by another program) fails the barrier, so that nothing
// the messages were copied from is removed; so does one that fails on Close.
TEST_F(SquishBaseTest, FailedStoreFailsTheBarrier) {
  g_cfg.create_missing_base = true;
  SQUISH b('$');
  ASSERT_EQ(1, b.Set(name_, kBaseWrite));
  ASSERT_EQ(1, b.Open());
  std::unique_ptr<File> other;
  ASSERT_TRUE(Os().Open(dir_.File("net.sqd"), OpenMode::kReadWrite, &other, nullptr));
  ASSERT_TRUE(other->TryLock(0, 1, nullptr));
  cMSG m;
  m.Reset();
  m.SetBody("Body\r", 5);
  LogCapture log(100);
  for (int on_close = 0; on_close < 2; ++on_close) {
    SCOPED_TRACE(on_close);
    log.ClearScreen();
    ASSERT_EQ(1, b.Open());
    ASSERT_EQ(1, b.WriteNewMsg(&m));
    ASSERT_EQ(1, b.WriteNewMsg(&m));
    if (on_close) b.Close();
    EXPECT_EQ(0, WriteBarrier());
    EXPECT_FALSE(LastBarrierSynced());
    EXPECT_NE(std::string::npos,
              log.Screen().find("Unable to store 2 of 2 messages written to base '" + name_ +
                                "', code: 9"));
    EXPECT_EQ(0, b.DeleteNewMsg());
  }
  ASSERT_TRUE(other->Unlock(0, 1, nullptr));
  EXPECT_EQ(1, WriteBarrier());
}

// An echomail message (a packet of an inbound holds them too) keeps its AREA line through a
// Squish and a JAM area: it stays the first control line, and the message stays echomail.
TEST_F(SquishBaseTest, EchomailKeepsItsAreaLineFirst) {
  g_cfg.create_missing_base = true;
  const std::string text =
      "AREA:FSX_GEN\r\x01MSGID: 21:2/150 d972557a\r\x01TZUTC: -0700\rHello\r--- x\r";
  for (char kind : {'$', '@'}) {
    SCOPED_TRACE(kind);
    SQUISH b(kind);
    ASSERT_EQ(1, b.Set(std::string(1, kind) + dir_.File(kind == '$' ? "sq" : "jam"), kBaseWrite));
    ASSERT_EQ(1, b.Open());
    cMSG m;
    m.Reset();
    m.ParseText(text.data(), text.size());
    ASSERT_STREQ("FSX_GEN", m.areaName);
    const std::string kludges = m.KludgeText();
    ASSERT_EQ(1, b.WriteNewMsg(&m));
    ASSERT_EQ(1, b.Rewind());
    cMSG r;
    ASSERT_EQ(1, b.ReadMsg(&r, nullptr));
    EXPECT_STREQ("FSX_GEN", r.areaName);
    EXPECT_TRUE(r.flags & kMsgEcho);
    const std::string back = r.KludgeText();
    EXPECT_EQ(0u, back.find("AREA:FSX_GEN\r\x01")) << back;
    EXPECT_NE(std::string::npos, back.find("\x01MSGID: 21:2/150 d972557a\r\x01TZUTC: -0700\r"))
        << back;
    EXPECT_EQ("Hello\r", r.body);
    EXPECT_EQ(1, b.Close());
  }
}

}  // namespace

namespace {

// After DeleteMsg the area's numbers close the gap and the current number names the next
// message: a rewrite or a second deletion of the deleted one (a Rewrite, Route or Move after a
// Move) is refused instead of hitting that message. Squish and JAM alike.
TEST_F(SquishBaseTest, TheDeletedMessageIsNeitherRewrittenNorDeletedAgain) {
  g_cfg.create_missing_base = true;
  int n = 0;
  for (const char kind : {'$', '@'}) {
    for (const bool rewrite : {true, false}) {
      SCOPED_TRACE(std::string(1, kind) + (rewrite ? " rewrite" : " delete"));
      const std::string name = kind + dir_.File("area" + std::to_string(++n));
      SQUISH b(kind);
      ASSERT_EQ(1, b.Set(name, kBaseScan));
      ASSERT_EQ(1, b.Open());
      cMSG m;
      for (const char* subject : {"a", "b", "c"}) {
        m.Reset();
        std::snprintf(m.subject, sizeof m.subject, "%s", subject);
        m.SetBody("Body\r", 5);
        ASSERT_EQ(1, b.WriteNewMsg(&m));
      }
      ASSERT_EQ(1, WriteBarrier());
      ASSERT_EQ(1, b.Rewind());
      ASSERT_EQ(1, b.ReadMsg(&m, nullptr));
      ASSERT_STREQ("a", m.subject);
      ASSERT_EQ(1, b.DeleteMsg());
      std::snprintf(m.subject, sizeof m.subject, "rewritten");
      EXPECT_EQ(0, rewrite ? b.WriteOneMsg(&m) : b.DeleteMsg());
      EXPECT_EQ(": the message was deleted", b.ReasonSuffix());
      // The scan goes on with the others, whole, and so does the next one.
      for (int pass = 0; pass < 2; ++pass) {
        std::string subjects;
        for (int more = pass == 0 ? b.Next() : b.Rewind(); more; more = b.Next()) {
          ASSERT_EQ(1, b.ReadMsg(&m, nullptr));
          subjects += m.subject;
        }
        EXPECT_EQ("bc", subjects);
      }
      b.Close();
    }
  }
}

}  // namespace
