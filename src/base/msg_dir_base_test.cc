/*
 * Runs MSGASMSG against real temporary directories and checks the files, the log lines and the
 * return values it leaves behind. A test puts message files in place, binds the base with Set,
 * walks it with Rewind and Next, and then reads, writes, deletes or renumbers the current message.
 * System errors come from a FaultPlatform swapped in for part of a test, while the helpers that
 * list a directory ask PosixOs() directly and so see the true state. The log capture is shared by
 * a whole test, so tests that compare the screen exactly clear it just before the call they
 * examine.
 */
#include "base/msg_dir_base.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/msg_file_builder.h"
#include "core/fault_platform.h"
#include "core/fido_date.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/semaphore.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"

namespace {

// Reads two bytes with the low one first: 9C 13 gives 0x139C, which is 5020. The casts to unsigned
// char matter where char is signed, since a byte such as 9C would otherwise widen to a negative
// number and spoil the high half.
uint16_t Get16(const std::string& s, size_t off) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[off]) |
                               (static_cast<unsigned char>(s[off + 1]) << 8));
}

// The zone/point block of Theirs(): zones 2 and 2, points 0 and 1.
const std::string kTheirZonePoint("\x02\x00\x02\x00\x00\x00\x01\x00", 8);

// A stored message as another program writes it: every header field set.
MsgSpec Theirs() {
  // Neighbouring fields get different values where a mix-up is likely (nets 5020 and 5021, nodes 1
  // and 2, reply links 11 and 12), so a reader that swaps two of them fails a test. Tests that
  // need another text or name change the returned copy.
  MsgSpec m;
  m.from = "Sender Two";
  m.to = "Receiver One";
  m.subject = "Hello";
  m.date = "05 Mar 20  14:07:09";
  m.times_read = 3;
  m.to_node = 1;
  m.from_node = 2;
  m.cost = 7;
  m.from_net = 5020;
  m.to_net = 5021;
  m.to_zone = 2;
  m.from_zone = 2;
  m.to_point = 0;
  m.from_point = 1;
  m.reply_to = 11;
  m.attr = 0x0101;
  m.next_reply = 12;
  m.body = "Body line\r";
  return m;
}

// The length is bounded by the field size because a full field has no NUL; building the string
// from the bare pointer would run on into the next header field.
std::string Field(const char* data, size_t size) {
  return std::string(data, strnlen(data, size));
}

bool HasTempFile(const std::string& dir) {
  std::vector<DirEntry> names;
  PosixOs().ListDir(dir, &names, nullptr);
  for (const DirEntry& e : names) {
    // rfind with position 0 can only match at the start, so this is a prefix test. The dash
    // belongs to the prefix: ".sulvex-tmpx" does not count.
    if (e.name.rfind(".sulvex-tmp-", 0) == 0) return true;
  }
  return false;
}

// Sorting makes the result independent of the order in which the file system lists its entries.
// The order is by bytes, not by number: "10.msg" comes before "2.msg", and "3.MSG" before "3.msg".
// Hidden names are kept, so an exact comparison also catches a forgotten temporary file.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<DirEntry> entries;
  PosixOs().ListDir(dir, &entries, nullptr);
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test its own empty directory, a log capture and an unbound base. A test calls Bind
// itself, because some look at the unbound state or bind under a swapped platform.
class MsgDirBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetRun(); }
  void TearDown() override {
    // A FaultPlatform is a local of the test body and is already destroyed when this runs, so the
    // global pointer must not be left aimed at one.
    SetOs(nullptr);
    ResetRun();
  }

  std::string Dir() const { return tmp_.path() + "/"; }
  // An ASSERT in a helper returns from the helper only. The failure is recorded, but the calling
  // test goes on, so later failures in the same test may merely follow from a file that was not
  // written.
  void Put(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(WriteFile(tmp_.File(name), bytes));
  }
  void PutMsg(const std::string& name, const std::string& text) {
    MsgSpec m = Theirs();
    m.body = text;
    Put(name, MsgBytes(m));
  }
  // Binding does not fix the list of messages: files put into the directory afterwards are still
  // found by the next Rewind, and several tests rely on that.
  void Bind() { ASSERT_TRUE(base_.Set(tmp_.path(), kBaseScan)); }

  // Numbers visited by Rewind/Next with their MsgName.
  std::vector<std::string> Walk() {
    // Rewind already stands on the first message, so the name is taken before Next is called. A
    // Rewind that returns 0 gives an empty result, whether the base is empty or could not be
    // listed.
    std::vector<std::string> seen;
    for (int more = base_.Rewind(); more; more = base_.Next()) seen.push_back(base_.MsgName());
    return seen;
  }
  // The bodies of the messages visited by Rewind/Next, each read with ReadMsg ("<unread>"
  // for one that failed).
  std::vector<std::string> Bodies() {
    std::vector<std::string> bodies;
    // One cMSG serves the whole walk, so text left over from the message before would show up in
    // the comparison.
    cMSG msg;
    for (int more = base_.Rewind(); more; more = base_.Next()) {
      bodies.push_back(base_.ReadMsg(&msg, nullptr) ? msg.body : std::string("<unread>"));
    }
    return bodies;
  }

  // Members are destroyed in reverse order: base_, which holds the directory open, goes first,
  // then the log capture, and the directory last.
  TempDir tmp_;
  LogCapture log_{9};
  MSGASMSG base_;
};

// The files are made in the order 7, 1, 3 so that the order of creation cannot pass for the order
// of numbers.
TEST_F(MsgDirBaseTest, VisitsNumbersInOrderUnderTheirListedNames) {
  PutMsg("7.msg", "seven\r");
  PutMsg("1.msg", "one\r");
  PutMsg("3.MSG", "three\r");
  Bind();
  EXPECT_EQ(std::vector<std::string>({Dir() + "1.msg", Dir() + "3.MSG", Dir() + "7.msg"}), Walk());
  EXPECT_EQ(7u, base_.Highest());
  // Walking past the last message leaves no current one, while the highest number stays known.
  EXPECT_EQ(0u, base_.Current());

  EXPECT_EQ(std::vector<std::string>({"one\r", "three\r", "seven\r"}), Bodies());
}

TEST_F(MsgDirBaseTest, RewindTraceLines) {
  PutMsg("4.MSG", "x\r");
  Bind();
  log_.ClearScreen();
  ASSERT_TRUE(base_.Rewind());
  EXPECT_EQ("Do Rewind for dir '" + Dir() + "'\n"
            "File '4.MSG' matched with mask.\n"
            "4 is a number. Add to list.\n"
            "------------------\n"
            "Max message number is: 4\n"
            "First message number is: 4\n"
            "------------------\n",
            log_.Screen());
}

// An object that was never bound answers 0 instead of failing on the missing directory. Once
// bound, a file that does not match the mask gets no trace line, and the trace stops after the
// maximum, without the "First message number" part.
TEST_F(MsgDirBaseTest, EmptyOrUnboundBase) {
  EXPECT_EQ(0, base_.Rewind());
  EXPECT_EQ(0, base_.Next());
  Bind();
  Put("notes.txt", "x");
  log_.ClearScreen();
  EXPECT_EQ(0, base_.Rewind());
  EXPECT_EQ(1u, base_.Current());
  EXPECT_EQ(0, base_.Next());
  EXPECT_EQ("Do Rewind for dir '" + Dir() + "'\n------------------\nMax message number is: 0\n",
            log_.Screen());
}

TEST_F(MsgDirBaseTest, OddNames) {
  struct Case {
    const char* name;
    bool dir;
    const char* expected_log;  // lines written for the name
  };
  // Three of these names come to number 0, among them ".MSG", which has no digits. They get the
  // "Add to list" line, yet the maximum stays 0 and Rewind finds no message. 4294967296 is 2^32,
  // the first value that does not fit the 32-bit number, and is skipped with a line of its own.
  const Case kCases[] = {
      {"README.MSG", false, "File 'README.MSG' matched with mask.\n"},
      {"0.MSG", false, "File '0.MSG' matched with mask.\n0 is a number. Add to list.\n"},
      {"00.msg", false, "File '00.msg' matched with mask.\n00 is a number. Add to list.\n"},
      {".MSG", false, "File '.MSG' matched with mask.\n is a number. Add to list.\n"},
      {"1.msg.bak", false, ""},
      {"12.txt", false, ""},
      {"99999999999.msg", false,
       "File '99999999999.msg' matched with mask.\n99999999999 is out of range. Skipped.\n"},
      {"4294967296.msg", false,
       "File '4294967296.msg' matched with mask.\n4294967296 is out of range. Skipped.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File(c.name), MsgBytes(Theirs())));
    MSGASMSG base;
    ASSERT_TRUE(base.Set(dir.path(), kBaseScan));
    log_.ClearScreen();
    EXPECT_EQ(0, base.Rewind());
    EXPECT_EQ("Do Rewind for dir '" + dir.path() + "/'\n" + c.expected_log +
                  "------------------\nMax message number is: 0\n",
              log_.Screen());
  }
}

TEST_F(MsgDirBaseTest, HighestThirtyTwoBitNumberIsEntered) {
  PutMsg("4294967295.msg", "top\r");
  Bind();
  ASSERT_TRUE(base_.Rewind());
  EXPECT_EQ(4294967295u, base_.Highest());
  cMSG msg;
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  EXPECT_EQ("top\r", msg.body);
  // Nothing lies above 2^32 - 1, so the walk has to end here and not wrap round to a low number.
  EXPECT_EQ(0, base_.Next());
}

// When the number after the highest does not fit in 32 bits, new messages take the lowest
// free numbers instead of failing every write.
TEST_F(MsgDirBaseTest, NewNumbersWrapToTheLowestFreeOne) {
  struct Case {
    std::vector<std::string> files;
    std::vector<std::string> foreign;  // made after Rewind, by another program
    int writes;
    std::vector<std::string> new_files;  // in the order written
  };
  // In the second case 4294967291 to 4294967295 take five writes and the sixth wraps to 1. In the
  // third, 1, 2 and 4 are in use, so the writes get 3 and then 5. In the last, 1 and 3 are found
  // only on the disk and 2 only needs the listing, which leaves 4.
  const Case kCases[] = {
      {{"4294967295.msg"}, {}, 2, {"1.msg", "2.msg"}},
      {{"4294967290.msg"}, {}, 6,
       {"4294967291.msg", "4294967292.msg", "4294967293.msg", "4294967294.msg", "4294967295.msg",
        "1.msg"}},
      {{"1.msg", "2.MSG", "4.msg", "4294967295.msg"}, {}, 2, {"3.msg", "5.msg"}},
      {{"2.msg", "4294967295.msg"}, {"1.MSG", "3.msg"}, 1, {"4.msg"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.files[0] + " and " + std::to_string(c.writes) + " writes");
    TempDir dir;
    for (const std::string& f : c.files) ASSERT_TRUE(WriteFile(dir.File(f), MsgBytes(Theirs())));
    MSGASMSG base;
    ASSERT_TRUE(base.Set(dir.path(), kBaseWrite));
    // The listing is taken before the foreign files appear, so the table does not know them and
    // the writer has to notice them in the directory itself.
    ASSERT_TRUE(base.Rewind());
    for (const std::string& f : c.foreign) ASSERT_TRUE(WriteFile(dir.File(f), "foreign"));
    std::vector<std::string> before = Names(dir.path());
    for (int i = 0; i < c.writes; ++i) {
      cMSG msg;
      msg.body = "new " + std::to_string(i) + "\r";
      // The text is assigned straight to the member, which cannot change the flags, so the mark of
      // a message without text is cleared by hand.
      msg.flags &= ~static_cast<uint32_t>(kMsgEmpty);
      ASSERT_EQ(1, base.WriteNewMsg(&msg)) << base.FailureReason();
    }
    // The old names plus exactly the new ones: this also fails when a temporary file stays behind
    // or an old file disappears.
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), c.new_files.begin(), c.new_files.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, Names(dir.path()));
    // The new files are listed in writing order, so text "new 0" must be in the first of them. A
    // right set of names filled in the wrong order would fail here.
    for (size_t i = 0; i < c.new_files.size(); ++i) {
      MsgSpec m = Theirs();
      std::string bytes;
      ASSERT_TRUE(ReadFile(dir.File(c.new_files[i]), &bytes));
      EXPECT_NE(std::string::npos, bytes.find("new " + std::to_string(i) + "\r")) << c.new_files[i];
    }
    for (const std::string& f : c.foreign) EXPECT_EQ("foreign", ReadFileOrMissing(dir.File(f)));
  }
}

// A number with leading zeros or more after its digits is read and deleted under the name the
// listing gave; a proper name of the same number wins (below).
TEST_F(MsgDirBaseTest, OddNamesAreOpenedAsListed) {
  PutMsg("0001.MSG", "one\r");
  PutMsg("2.msg", "two\r");
  PutMsg("007.msg", "seven\r");
  PutMsg("8.old.MSG", "eight\r");
  Bind();
  // The order goes by the number, not the name: "007.msg" sorts before "2.msg" as text but is
  // visited after it.
  EXPECT_EQ(std::vector<std::string>({Dir() + "0001.MSG", Dir() + "2.msg", Dir() + "007.msg",
                                      Dir() + "8.old.MSG"}),
            Walk());
  log_.ClearScreen();
  EXPECT_EQ(std::vector<std::string>({"one\r", "two\r", "seven\r", "eight\r"}), Bodies());
  EXPECT_EQ(std::string::npos, log_.Screen().find("Unable")) << log_.Screen();
  ASSERT_TRUE(base_.Rewind());
  ASSERT_TRUE(base_.Next());
  ASSERT_TRUE(base_.Next());
  ASSERT_EQ(7u, base_.Current());
  ASSERT_TRUE(base_.DeleteMsg());
  EXPECT_EQ(std::vector<std::string>({"0001.MSG", "2.msg", "8.old.MSG"}), Names(tmp_.path()));
  std::unique_ptr<RawMsg> raw;
  ASSERT_TRUE(base_.Rewind());
  ASSERT_TRUE(raw = base_.ReadRaw());
  EXPECT_NE(std::string::npos, raw->bytes.find("one\r"));
  // Renumbering leaves names that already hold their place and renames the others.
  ASSERT_TRUE(base_.Renumber());
  // "0001.MSG" and "2.msg" already stand for places 1 and 2 and keep their names. "8.old.MSG" is
  // third, so it becomes "3.msg" and loses the odd part of its name.
  EXPECT_EQ(std::vector<std::string>({"0001.MSG", "2.msg", "3.msg"}), Names(tmp_.path()));
  EXPECT_EQ(std::vector<std::string>({"one\r", "two\r", "eight\r"}), Bodies());
}

TEST_F(MsgDirBaseTest, ProperNameWinsOverLeadingZeros) {
  PutMsg("01.msg", "zero one\r");
  PutMsg("1.msg", "one\r");
  Bind();
  log_.ClearScreen();
  ASSERT_TRUE(base_.Rewind());
  // The line about a number existing twice is for two proper names that differ in letter case. A
  // name with leading zeros gives way without that line.
  EXPECT_EQ(std::string::npos, log_.Screen().find("exists as both"));
  cMSG msg;
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  EXPECT_EQ("one\r", msg.body);
}

TEST_F(MsgDirBaseTest, NumberInBothCasesUsesTheFirstNameAndKeepsTheOther) {
  PutMsg("1.msg", "one\r");
  PutMsg("3.msg", "lower\r");
  PutMsg("3.MSG", "upper\r");
  Bind();
  log_.ClearScreen();
  // Both names are proper, so byte order decides: 'M' comes before 'm', and "3.MSG" is used
  // whatever order the directory lists them in.
  EXPECT_EQ(std::vector<std::string>({Dir() + "1.msg", Dir() + "3.MSG"}), Walk());
  EXPECT_NE(std::string::npos,
            log_.Screen().find("Message number 3 exists as both " + Dir() + "3.MSG and " +
                               Dir() + "3.msg; " + Dir() + "3.msg skipped.\n"));
  // A new message steps over the number, renumbering moves only the file in use.
  cMSG msg;
  ASSERT_TRUE(base_.Rewind());
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  ASSERT_TRUE(base_.WriteNewMsg(&msg));
  EXPECT_TRUE(FileExists(tmp_.File("4.msg")));
  ASSERT_TRUE(base_.Renumber());
  // "3.MSG" moves to place 2. The new message "4.msg" is third, but "3.msg" is still held by the
  // skipped file, so it stays where it is. Had it been renamed over that file, the message "lower"
  // would be lost.
  EXPECT_EQ(std::vector<std::string>({"1.msg", "2.msg", "3.msg", "4.msg"}), Names(tmp_.path()));
  std::string bytes;
  ASSERT_TRUE(ReadFile(tmp_.File("2.msg"), &bytes));
  // The text starts at offset 190, right after the fixed header.
  EXPECT_EQ("upper\r", bytes.substr(190, 6));
  ASSERT_TRUE(ReadFile(tmp_.File("3.msg"), &bytes));
  EXPECT_EQ("lower\r", bytes.substr(190, 6));
}

TEST_F(MsgDirBaseTest, ReadsEveryHeaderField) {
  MsgSpec m = Theirs();
  // The lines that start with byte 01 are control lines. Reading takes them out of the text, which
  // is why only "Hello there" is left in the body below.
  m.body = "\001MSGID: 2:5020/2 12345678\r\001INTL 2:5021/1 2:5020/2\rHello there\r";
  Put("5.msg", MsgBytes(m));
  Bind();
  ASSERT_TRUE(base_.Rewind());
  cMSG msg;
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  EXPECT_EQ("Sender Two", Field(msg.fromName, 36));
  EXPECT_EQ("Receiver One", Field(msg.toName, 36));
  EXPECT_EQ("Hello", Field(msg.subject, 72));
  EXPECT_EQ(ParseFidoDate("05 Mar 20  14:07:09"), msg.written);
  EXPECT_EQ(3u, msg.timesRead);
  EXPECT_EQ(7u, msg.cost);
  EXPECT_EQ(11u, msg.replyTo);
  EXPECT_EQ(12u, msg.nextReply);
  EXPECT_EQ(5020, msg.fromAddr.Net());
  EXPECT_EQ(2, msg.fromAddr.Node());
  EXPECT_EQ(5021, msg.toAddr.Net());
  EXPECT_EQ(1, msg.toAddr.Node());
  EXPECT_EQ(0, std::memcmp(msg.zonePointBlock, kTheirZonePoint.data(), 8));
  EXPECT_TRUE(msg.flags & kMsgPvt);
  EXPECT_TRUE(msg.flags & kMsgLoc);
  EXPECT_EQ(0x0101, msg.StoredAttr());
  EXPECT_EQ("Hello there\r", msg.body);
  EXPECT_EQ(2, msg.fromAddr.Zone());  // from the INTL line, not from the header
}

TEST_F(MsgDirBaseTest, HeaderFieldsStopAtTheirNulOrFillTheField) {
  MsgSpec m = Theirs();
  // The length is given because the literal contains a NUL, at which a plain conversion would
  // stop: 5 letters, the NUL and 7 letters of garbage make 13.
  m.from = std::string("Sysop\0GARBAGE", 13);
  m.to = std::string(36, 'T');                       // no NUL
  m.subject = std::string("files\0\x7f\x7f\x7f", 9);  // garbage after the NUL
  m.date = std::string(20, '9');                     // no NUL
  Put("1.msg", MsgBytes(m));
  Bind();
  ASSERT_TRUE(base_.Rewind());
  cMSG msg;
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  // Everything after the first NUL is cleared, not just ignored: 5 letters and 31 zeros fill the
  // 36 bytes. A rewrite stores the whole field, so leftovers would go back to the disk.
  EXPECT_EQ(std::string("Sysop") + std::string(31, '\0'), std::string(msg.fromName, 36));
  EXPECT_EQ(std::string(36, 'T'), std::string(msg.toName, 36));
  EXPECT_EQ(std::string("files") + std::string(67, '\0'), std::string(msg.subject, 72));
  // Rewritten, the header carries no garbage.
  ASSERT_TRUE(base_.WriteOneMsg(&msg));
  std::string bytes;
  ASSERT_TRUE(ReadFile(tmp_.File("1.msg"), &bytes));
  EXPECT_EQ(std::string("Sysop") + std::string(31, '\0'), bytes.substr(0, 36));
  EXPECT_EQ(std::string(36, 'T'), bytes.substr(36, 36));
  EXPECT_EQ(std::string("files") + std::string(67, '\0'), bytes.substr(72, 72));
}

TEST_F(MsgDirBaseTest, TextEndsAtItsNulOrAtTheEndOfTheFile) {
  MsgSpec m = Theirs();
  m.body = "no nul\r";
  // Without the closing NUL the text runs to the end of the file. The setting stays on for the
  // next two files, whose only NUL is the one inside the body.
  m.nul = false;
  Put("1.msg", MsgBytes(m));
  m.body = std::string("before\r\0after\r", 14);
  Put("2.msg", MsgBytes(m));
  // Bytes after the NUL, more than one read takes, are neither text nor read.
  m.body = std::string("short\r\0", 7) + std::string(200 * 1024, 'j');
  Put("3.msg", MsgBytes(m));
  Bind();
  cMSG msg;
  ASSERT_TRUE(base_.Rewind());
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  EXPECT_EQ("no nul\r", msg.body);
  ASSERT_TRUE(base_.Next());
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  EXPECT_EQ("before\r", msg.body);
  ASSERT_TRUE(base_.Next());
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  EXPECT_EQ("short\r", msg.body);
}

TEST_F(MsgDirBaseTest, EveryTruncationFailsOrReadsWithoutTouchingOthers) {
  MsgSpec m = Theirs();
  m.body = "\001MSGID: 2:5020/2 1\rText line\r--- t\r * Origin: o (2:5020/2)\r";
  const std::string full = MsgBytes(m);
  PutMsg("1.msg", "first\r");
  PutMsg("3.msg", "third\r");
  Bind();
  g_log.SetLimit(0);  // errors only
  // Cuts the file at every possible length, from empty to whole. The boundary is 190: at 189 bytes
  // the header is incomplete and the read fails, at 190 it succeeds with no text.
  for (size_t len = 0; len <= full.size(); ++len) {
    SCOPED_TRACE(len);
    Put("2.msg", full.substr(0, len));
    ASSERT_TRUE(base_.Rewind());
    ASSERT_TRUE(base_.Next());
    cMSG msg;
    log_.ClearScreen();
    // Starts at -1 so that the 0 expected below proves that ReadMsg set it.
    int err_no = -1;
    int ok = base_.ReadMsg(&msg, &err_no);
    if (len < 190) {
      EXPECT_EQ(0, ok);
      EXPECT_EQ(0, err_no);
      // A short file is no system error: after "Errno: 0" the line says what is wrong.
      EXPECT_EQ("Unable to read message header, Errno: 0: the file ends after " + std::to_string(len) +
                    " of 190 header bytes\n",
                log_.Screen());
    } else {
      EXPECT_EQ(1, ok);
      EXPECT_EQ("", log_.Screen());
    }
    // The broken file must not end the walk or disturb its neighbour.
    ASSERT_TRUE(base_.Next());
    ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
    EXPECT_EQ("third\r", msg.body);
  }
}

TEST_F(MsgDirBaseTest, HeaderOnlyMessageIsEmpty) {
  MsgSpec m = Theirs();
  m.body = "";
  m.nul = false;
  Put("1.msg", MsgBytes(m));
  Bind();
  ASSERT_TRUE(base_.Rewind());
  cMSG msg;
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  EXPECT_EQ("", msg.body);
  EXPECT_TRUE(msg.flags & kMsgEmpty);
  EXPECT_TRUE(msg.kludges.Empty());
  EXPECT_TRUE(msg.vias.Empty());
  // The stored header does carry zone 2 for both sides, so an unset zone shows that it is not
  // taken from there when the INTL line is missing.
  EXPECT_EQ(kAddrUnset, msg.fromAddr.zone);
  EXPECT_EQ(kAddrUnset, msg.toAddr.zone);

  // With this setting the same file gets its missing zones from the main address, here zone 2.
  g_cfg.use_own_zone = true;
  MainAddress() = FtnAddr(2, 5020, 1, 0);
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  EXPECT_EQ(2, msg.fromAddr.Zone());
  EXPECT_EQ(2, msg.toAddr.Zone());
}

// Lines of 80 bytes add up to exactly 50 MiB (655360 lines), far more than one read takes, so the
// joins between reads are covered as well.
TEST_F(MsgDirBaseTest, HugeMessage) {
  MsgSpec m = Theirs();
  std::string line(79, 'x');
  line += '\r';
  m.body.reserve(50u << 20);
  while (m.body.size() < (50u << 20)) m.body += line;
  Put("1.msg", MsgBytes(m));
  Bind();
  ASSERT_TRUE(base_.Rewind());
  cMSG msg;
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  EXPECT_EQ(m.body.size(), msg.body.size());
  std::unique_ptr<RawMsg> raw = base_.ReadRaw();
  ASSERT_TRUE(raw);
  // The raw form adds the 190 header bytes and the closing NUL, 191 in all.
  EXPECT_EQ(m.body.size() + 191, raw->bytes.size());
}

TEST_F(MsgDirBaseTest, OpenFailures) {
  PutMsg("1.msg", "one\r");
  PutMsg("2.msg", "two\r");
  struct Case {
    int err_no;
    const char* expected_log;
  };
  const Case kCases[] = {
      {EACCES, ""},  // held by another process: the caller says so
      {EIO, "Unable to open message '%s2.msg', Errno: 5: Input/output error\n"},
  };
  // Either error makes ReadMsg return 0 and hand the number back through err_no; only the log line
  // differs. ReadRaw gives null for both.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.err_no);
    FaultPlatform fault(PosixOs());
    fault.FailOp(FaultPlatform::Op::kOpenRead, "/2.msg", c.err_no);
    ScopedPlatform swap_os(&fault);
    Bind();
    ASSERT_TRUE(base_.Rewind());
    ASSERT_TRUE(base_.Next());
    cMSG msg;
    log_.ClearScreen();
    int err_no = 0;
    EXPECT_EQ(0, base_.ReadMsg(&msg, &err_no));
    EXPECT_EQ(c.err_no, err_no);
    // The directory is known only at run time, so the table holds "%s" and it is filled in here.
    std::string expected = c.expected_log;
    size_t at = expected.find("%s");
    if (at != std::string::npos) expected.replace(at, 2, Dir());
    EXPECT_EQ(expected, log_.Screen());
    EXPECT_EQ(nullptr, base_.ReadRaw());
  }
}

TEST_F(MsgDirBaseTest, OnlyRegularFilesAreMessages) {
  PutMsg("1.msg", "one\r");
  ASSERT_TRUE(PosixOs().MakeDir(tmp_.File("5.msg"), nullptr));
  ASSERT_EQ(0, RunShellScript("mkfifo 6.msg", tmp_.path()).status);
  Bind();
  // Neither the directory nor the FIFO is entered (reading the FIFO would block).
  EXPECT_EQ(std::vector<std::string>({Dir() + "1.msg"}), Walk());
  // A new message steps over both names.
  ASSERT_TRUE(base_.Rewind());
  cMSG msg;
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  PutMsg("2.msg", "two\r");
  ASSERT_TRUE(base_.WriteNewMsg(&msg));
  // The highest number listed is 1, but "2.msg" appeared after the Rewind, so the message goes to
  // 3.
  EXPECT_TRUE(FileExists(tmp_.File("3.msg")));
  ASSERT_TRUE(base_.WriteNewMsg(&msg));
  ASSERT_TRUE(base_.WriteNewMsg(&msg));
  EXPECT_TRUE(FileExists(tmp_.File("4.msg")));
  // After 4 the names of the directory (5) and the FIFO (6) are taken although neither was entered
  // as a message, so the third write lands on 7.
  EXPECT_TRUE(FileExists(tmp_.File("7.msg")));
}

TEST_F(MsgDirBaseTest, WriteNewMsgTakesTheNextFreeNumber) {
  PutMsg("1.msg", "one\r");
  PutMsg("3.MSG", "three\r");
  PutMsg("7.msg", "seven\r");
  Bind();
  ASSERT_TRUE(base_.Rewind());
  cMSG msg;
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  ASSERT_TRUE(base_.WriteNewMsg(&msg));
  // New numbers go above the highest one, 7, and do not fill the gaps at 2, 4, 5 and 6.
  EXPECT_TRUE(FileExists(tmp_.File("8.msg")));
  EXPECT_EQ(8u, base_.Highest());
  // Other programs' files above the highest number are stepped over, in either case.
  PutMsg("9.MSG", "theirs\r");
  PutMsg("10.msg", "theirs\r");
  ASSERT_TRUE(base_.WriteNewMsg(&msg));
  EXPECT_TRUE(FileExists(tmp_.File("11.msg")));
  EXPECT_EQ("theirs\r", ReadFileOrMissing(tmp_.File("9.MSG")).substr(190, 7));
  // A number freed inside the range is not reused.
  ASSERT_TRUE(base_.Rewind());
  // The message after 1 is 3, the one to be deleted.
  ASSERT_TRUE(base_.Next());
  ASSERT_TRUE(base_.DeleteMsg());
  ASSERT_TRUE(base_.WriteNewMsg(&msg));
  EXPECT_TRUE(FileExists(tmp_.File("12.msg")));
  EXPECT_FALSE(FileExists(tmp_.File("3.MSG")));
}

TEST_F(MsgDirBaseTest, WritesEveryHeaderByte) {
  Bind();
  cMSG msg;
  std::strcpy(msg.fromName, "Sender Two");
  std::strcpy(msg.toName, "Receiver One");
  std::strcpy(msg.subject, "Subject");
  msg.written = ParseFidoDate("05 Mar 20  14:07:09");
  msg.timesRead = 1;
  msg.cost = 2;
  msg.replyTo = 3;
  msg.nextReply = 4;
  msg.fromAddr = FtnAddr(2, 5020, 2, 0);
  msg.toAddr = FtnAddr(2, 5021, 1, 0);
  std::memcpy(msg.zonePointBlock, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  msg.flags |= kMsgPvt | kMsgLoc;
  msg.SetBody("Hello\r", 6);
  // No Rewind came before, so the write has to list the directory itself to find its number; in an
  // empty one that is 1.
  ASSERT_TRUE(base_.WriteNewMsg(&msg));

  std::string bytes;
  ASSERT_TRUE(ReadFile(tmp_.File("1.msg"), &bytes));
  ASSERT_GE(bytes.size(), 191u);
  MsgSpec want;
  want.from = "Sender Two";
  want.to = "Receiver One";
  want.subject = "Subject";
  want.date = "05 Mar 20  14:07:09";
  want.times_read = 1;
  want.to_node = 1;
  want.from_node = 2;
  want.cost = 2;
  want.from_net = 5020;
  want.to_net = 5021;
  want.to_zone = 0x0201;  // the zone/point block 01 02 ... 08, byte for byte
  want.from_zone = 0x0403;
  want.to_point = 0x0605;
  want.from_point = 0x0807;
  want.reply_to = 3;
  want.attr = 0x0101;
  want.next_reply = 4;
  // Only the header is taken from the builder. The text is compared with what the message itself
  // writes, which includes the closing NUL.
  const std::string expected = MsgBytes(want).substr(0, 190);
  EXPECT_EQ(expected, bytes.substr(0, 190));
  std::string text;
  msg.WriteTextTo(&text);
  EXPECT_EQ(text, bytes.substr(190));
  EXPECT_EQ('\0', bytes.back());

  // And back.
  ASSERT_TRUE(base_.Rewind());
  cMSG again;
  ASSERT_TRUE(base_.ReadMsg(&again, nullptr));
  EXPECT_EQ("Sender Two", Field(again.fromName, 36));
  EXPECT_EQ(msg.written, again.written);
  EXPECT_EQ(0x0101, Get16(bytes, 186));
  EXPECT_EQ("Hello\r", again.body);
}

TEST_F(MsgDirBaseTest, FailedWritesLeaveTheOldFileAndNoTemporaryFile) {
  PutMsg("1.msg", "original\r");
  const std::string original = ReadFileOrMissing(tmp_.File("1.msg"));
  Bind();
  ASSERT_TRUE(base_.Rewind());
  cMSG msg;
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  msg.body = std::string(4000, 'y') + "\r";
  std::unique_ptr<RawMsg> raw = base_.ReadRaw();
  ASSERT_TRUE(raw);
  raw->bytes += std::string(4000, 'z');

  // The limits stop the write before the first byte, inside the header, one byte short of its end,
  // right at its end, and inside the text. The text is over 4000 bytes long, so none of them lets
  // a write finish.
  for (int64_t limit : {0, 1, 189, 190, 1000}) {
    SCOPED_TRACE(limit);
    FaultPlatform fault(PosixOs());
    fault.SetWriteLimit(limit);
    ScopedPlatform swap_os(&fault);
    EXPECT_EQ(0, base_.WriteOneMsg(&msg));
    EXPECT_EQ(0, base_.WriteNewMsg(&msg));
    EXPECT_EQ(0, base_.WriteRaw(*raw));
    swap_os.Restore();
    // Guards the test itself: without an injected failure the checks below would prove nothing.
    EXPECT_GT(fault.InjectedFailures(), 0);
    EXPECT_EQ(original, ReadFileOrMissing(tmp_.File("1.msg")));
    EXPECT_EQ(std::vector<std::string>({"1.msg"}), Names(tmp_.path()));
    EXPECT_FALSE(HasTempFile(tmp_.path()));
    // A failed new message uses up no number.
    EXPECT_EQ(1u, base_.Highest());
  }
  // A failed rename (rewrite) or link (new message) leaves nothing either.
  FaultPlatform fault(PosixOs());
  fault.FailOp(FaultPlatform::Op::kRename, "", EXDEV);
  // Link and rename fail together, so a new message cannot get its name by the rename that serves
  // file systems without hard links.
  fault.FailOp(FaultPlatform::Op::kLink, "", EXDEV);
  ScopedPlatform swap_os2(&fault);
  EXPECT_EQ(0, base_.WriteOneMsg(&msg));
  EXPECT_EQ(0, base_.WriteNewMsg(&msg));
  swap_os2.Restore();
  EXPECT_EQ(original, ReadFileOrMissing(tmp_.File("1.msg")));
  EXPECT_EQ(std::vector<std::string>({"1.msg"}), Names(tmp_.path()));
}

TEST_F(MsgDirBaseTest, NewMessageNeverReplacesAFileMadeMeanwhile) {
  PutMsg("1.msg", "one\r");
  Bind();
  ASSERT_TRUE(base_.Rewind());
  cMSG msg;
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  // Another program takes number 2 between the look-up and the moment the file is put in
  // place: the name is refused as existing, and the message goes to the next free number.
  FaultPlatform fault(PosixOs());
  fault.FailOp(FaultPlatform::Op::kLink, "/2.msg", EEXIST);
  ScopedPlatform swap_os(&fault);
  EXPECT_EQ(1, base_.WriteNewMsg(&msg));
  swap_os.Restore();
  EXPECT_EQ(std::vector<std::string>({"1.msg", "3.msg"}), Names(tmp_.path()));
  // Number 2 stays free on the disk because its EEXIST was only injected; the writer believed the
  // answer and moved on to 3.
  EXPECT_EQ(3u, base_.Highest());
  EXPECT_FALSE(HasTempFile(tmp_.path()));

  // A file system without hard links still takes new messages.
  FaultPlatform no_links(PosixOs());
  no_links.FailOp(FaultPlatform::Op::kLink, "", EPERM);
  ScopedPlatform swap_os2(&no_links);
  EXPECT_EQ(1, base_.WriteNewMsg(&msg));
  swap_os2.Restore();
  EXPECT_EQ(std::vector<std::string>({"1.msg", "3.msg", "4.msg"}), Names(tmp_.path()));
  EXPECT_FALSE(HasTempFile(tmp_.path()));
}

TEST_F(MsgDirBaseTest, RewriteKeepsTheListedName) {
  PutMsg("2.MSG", "old\r");
  Bind();
  ASSERT_TRUE(base_.Rewind());
  cMSG msg;
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  msg.body = "new\r";
  ASSERT_TRUE(base_.WriteOneMsg(&msg));
  EXPECT_EQ(std::vector<std::string>({"2.MSG"}), Names(tmp_.path()));
  // The message stays current after the rewrite and can be read again without a new Rewind.
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  EXPECT_EQ("new\r", msg.body);
}

TEST_F(MsgDirBaseTest, DeleteMsg) {
  PutMsg("1.msg", "one\r");
  PutMsg("2.msg", "two\r");
  PutMsg("4.msg", "four\r");
  Bind();
  ASSERT_TRUE(base_.Rewind());
  ASSERT_TRUE(base_.Next());
  EXPECT_EQ(1, base_.DeleteMsg());
  EXPECT_FALSE(FileExists(tmp_.File("2.msg")));
  // The second call does not touch the disk.
  PutMsg("2.msg", "someone else's\r");
  // The deleted number is still the current one, so the base has to remember the removal. Going to
  // the disk again would delete the file another program has just made under that name.
  EXPECT_EQ(1, base_.DeleteMsg());
  EXPECT_TRUE(FileExists(tmp_.File("2.msg")));
  ASSERT_TRUE(base_.Next());
  EXPECT_EQ(4u, base_.Current());
  // A file that cannot be removed.
  FaultPlatform fault(PosixOs());
  fault.FailOp(FaultPlatform::Op::kRemove, "4.msg", EBUSY);
  ScopedPlatform swap_os(&fault);
  EXPECT_EQ(0, base_.DeleteMsg());
  swap_os.Restore();
  // A failed deletion leaves the position alone: 4 was the last message, so the walk ends.
  EXPECT_EQ(0, base_.Next());
}

TEST_F(MsgDirBaseTest, RawImages) {
  MsgSpec m = Theirs();
  // Raw reading must not stop at the NUL or change the bytes after it. The length 16 covers the
  // literal including that NUL.
  m.body = std::string("raw\r\0\x01\xff trailing", 16);
  Put("3.msg", MsgBytes(m));
  Put("4.msg", "");
  Bind();
  ASSERT_TRUE(base_.Rewind());
  std::unique_ptr<RawMsg> raw = base_.ReadRaw();
  ASSERT_TRUE(raw);
  EXPECT_EQ(MsgBytes(m), raw->bytes);
  ASSERT_TRUE(base_.Next());
  std::unique_ptr<RawMsg> empty = base_.ReadRaw();
  // An empty file is a valid raw image and gives an object with no bytes, not null, although
  // ReadMsg would refuse it for its missing header.
  ASSERT_TRUE(empty);
  EXPECT_EQ("", empty->bytes);

  TempDir other;
  MSGASMSG bad;
  ASSERT_TRUE(bad.Set(other.path(), kBaseWrite));
  ASSERT_TRUE(bad.WriteRaw(*raw));
  // Raw images are stored unparsed, so even one without a header gets a file and a number.
  ASSERT_TRUE(bad.WriteRaw(*empty));
  EXPECT_EQ(MsgBytes(m), ReadFileOrMissing(other.File("1.msg")));
  EXPECT_EQ("", ReadFileOrMissing(other.File("2.msg")));
}

TEST_F(MsgDirBaseTest, RenumberClosesTheGaps) {
  PutMsg("1.msg", "one\r");
  PutMsg("3.MSG", "three\r");
  PutMsg("7.msg", "seven\r");
  Bind();
  log_.ClearScreen();
  ASSERT_EQ(1, base_.Renumber());
  EXPECT_NE(std::string::npos,
            log_.Screen().find("\nDo Renumber for base '" + Dir() + "'\n" +
                               std::string(40, '-') + "\nDo Rewind for dir '"));
  EXPECT_NE(std::string::npos, log_.Screen().find("Rename '" + Dir() + "3.MSG' to '" + Dir() +
                                                  "2.msg'\nRename '" + Dir() + "7.msg' to '" +
                                                  Dir() + "3.msg'\n"));
  // Still the highest number seen by the Rewind inside Renumber, though the last file is now
  // "3.msg".
  EXPECT_EQ(7u, base_.Highest());
  EXPECT_EQ(std::vector<std::string>({"1.msg", "2.msg", "3.msg"}), Names(tmp_.path()));
  EXPECT_EQ(std::vector<std::string>({"one\r", "three\r", "seven\r"}), Bodies());
}

TEST_F(MsgDirBaseTest, RenumberEmptyAndFailing) {
  Bind();
  log_.ClearScreen();
  // Having nothing to renumber counts as success; only the log line tells it apart.
  EXPECT_EQ(1, base_.Renumber());
  EXPECT_NE(std::string::npos, log_.Screen().find("Base is Empty?\n"));

  PutMsg("2.msg", "two\r");
  FaultPlatform fault(PosixOs());
  fault.FailOp(FaultPlatform::Op::kRename, "2.msg", EACCES);
  ScopedPlatform swap_os(&fault);
  log_.ClearScreen();
  // A rename that fails makes the whole call return 0, and the message keeps its old name.
  EXPECT_EQ(0, base_.Renumber());
  swap_os.Restore();
  EXPECT_NE(std::string::npos, log_.Screen().find("Unable to rename '" + Dir() + "2.msg' to '" +
                                                  Dir() + "1.msg': Permission denied\n"));
  EXPECT_TRUE(FileExists(tmp_.File("2.msg")));
}

TEST_F(MsgDirBaseTest, SetChecksTheDirectory) {
  log_.ClearScreen();
  const std::string missing = tmp_.File("a/b/c");
  EXPECT_EQ(0, base_.Set(missing, kBaseScan));
  EXPECT_EQ("DirExists: stat return -1. Errno: 2\n", log_.Screen());
  // A failed Set leaves nothing bound, so the walk finds nothing.
  EXPECT_EQ(0, base_.Rewind());

  Put("file", "x");
  log_.ClearScreen();
  EXPECT_EQ(0, base_.Set(tmp_.File("file") + "/", kBaseScan));
  // Position 0 means the screen starts with this text. The rest of the line is left open.
  EXPECT_EQ(0u, log_.Screen().find("DirExists: "));

  g_cfg.create_missing_base = true;
  // Three levels, a, b and c, are missing, and all of them have to be made.
  ASSERT_EQ(1, base_.Set(missing, kBaseWrite));
  EXPECT_EQ(missing + "/", base_.BaseName());
  FileStat st;
  ASSERT_TRUE(PosixOs().Stat(missing, &st, nullptr));
  EXPECT_TRUE(st.is_dir);

  ASSERT_EQ(1, base_.Set(tmp_.path() + "/", kBaseScan));
  // A slash that is already there is not doubled.
  EXPECT_EQ(Dir(), base_.BaseName());

  // An empty name is no base, also where missing ones are made: never the root directory.
  EXPECT_EQ(0, base_.Set("", kBaseWrite));
  EXPECT_EQ(0, base_.Set("", kBaseScan));
  EXPECT_EQ(0, base_.Rewind());
}

TEST_F(MsgDirBaseTest, ListingFailure) {
  Bind();
  FaultPlatform fault(PosixOs());
  // The directory can still be opened; only listing it fails.
  fault.FailOp(FaultPlatform::Op::kListDir, "", EACCES);
  ScopedPlatform swap_os(&fault);
  log_.ClearScreen();
  EXPECT_EQ(0, base_.Rewind());
  swap_os.Restore();
  // At the error level, with the reason: the base is not empty, it could not be read.
  EXPECT_EQ("Do Rewind for dir '" + Dir() + "'\nError in opendir. ERRNO == 13: Permission denied\n",
            log_.Screen());
  EXPECT_EQ("Permission denied", base_.FailureReason());
  // An empty base that can be listed gives no reason.
  EXPECT_EQ(0, base_.Rewind());
  EXPECT_EQ("", base_.FailureReason());
}

}  // namespace

namespace {

// A rewrite replaces the file by rename: the new one must keep the old one's mode (and, where
// the user may give them, owner and group), and a file the user may not write is refused.
TEST_F(MsgDirBaseTest, RewriteKeepsTheModeAndRefusesAFileWeMayNotWrite) {
  PutMsg("1.msg", "old\r");
  ASSERT_TRUE(PosixOs().SetMode(tmp_.File("1.msg"), 0640, nullptr));
  Bind();
  ASSERT_TRUE(base_.Rewind());
  cMSG msg;
  ASSERT_TRUE(base_.ReadMsg(&msg, nullptr));
  msg.body = "new\r";
  ASSERT_TRUE(base_.WriteOneMsg(&msg));
  FileStat st;
  ASSERT_TRUE(PosixOs().Stat(tmp_.File("1.msg"), &st, nullptr));
  // The mask drops the file type bits and leaves the permissions. A file newly made with default
  // rights would usually not have 0640, so a mode that was not carried over shows here.
  EXPECT_EQ(0640u, st.mode & 07777);
  EXPECT_NE(std::string::npos, ReadFileOrMissing(tmp_.File("1.msg")).find("new\r"));

  FaultPlatform fault(PosixOs());
  // A rename needs rights on the directory, not on the file it replaces, so it would succeed even
  // for a file the user may not write. The explicit access check is what refuses, and this fault
  // makes it say no.
  fault.FailOp(FaultPlatform::Op::kCheckAccess, "/1.msg", EACCES);
  ScopedPlatform swap_os(&fault);
  msg.body = "refused\r";
  EXPECT_EQ(0, base_.WriteOneMsg(&msg));
  swap_os.Restore();
  EXPECT_EQ("Permission denied", base_.FailureReason());
  EXPECT_NE(std::string::npos, ReadFileOrMissing(tmp_.File("1.msg")).find("new\r"));
  EXPECT_FALSE(HasTempFile(tmp_.path()));
}

// Temporary files of a run killed in a write are removed when a base is opened: all of them
// by a run that holds the semaphore, else only those older than an hour.
TEST_F(MsgDirBaseTest, OpenRemovesLeftoverTemporaryFiles) {
  struct Case {
    bool semaphore;
    std::vector<std::string> left;
  };
  // Without the semaphore "5-0", aged 3700 seconds, goes, and the fresh "5-1" stays because a live
  // writer might own it. With the semaphore both go. ".sulvex-tmpx" is old too but lacks the dash
  // of the prefix, so it stays in both cases.
  const Case kCases[] = {
      {false, {".sulvex-tmp-5-1", ".sulvex-tmpx", "1.msg"}},
      {true, {".sulvex-tmpx", "1.msg"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.semaphore);
    TempDir dir;
    ASSERT_TRUE(WriteFile(dir.File("1.msg"), MsgBytes(Theirs())));
    ASSERT_TRUE(WriteFile(dir.File(".sulvex-tmp-5-0"), "old copy"));
    ASSERT_TRUE(WriteFile(dir.File(".sulvex-tmp-5-1"), "fresh copy"));
    ASSERT_TRUE(WriteFile(dir.File(".sulvex-tmpx"), "not ours"));
    const int64_t now = PosixOs().Now();
    ASSERT_TRUE(PosixOs().SetTimes(dir.File(".sulvex-tmp-5-0"), now - 3700, now - 3700, nullptr));
    ASSERT_TRUE(PosixOs().SetTimes(dir.File(".sulvex-tmpx"), now - 3700, now - 3700, nullptr));
    // The setting is not switched off again inside the loop, so the case without a semaphore has
    // to come first.
    if (c.semaphore) {
      g_cfg.has_semaphore = true;
      g_cfg.semaphore_file = dir.File("sulvex.sem");
      ASSERT_TRUE(TakeSemaphore());
    }
    MSGASMSG base;
    ASSERT_TRUE(base.Set(dir.path(), kBaseScan));
    ASSERT_EQ(1, base.Open());
    // The semaphore file lies in the same directory, so it has to be released before the names are
    // compared; the expected lists do not contain it.
    if (c.semaphore) ReleaseSemaphore();
    EXPECT_EQ(c.left, Names(dir.path()));
  }
}

}  // namespace
