#include "base/pkt_dir_base.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/msg_dir_base.h"
#include "core/coding.h"
#include "core/fault_platform.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "core/write_barrier.h"
#include "msg/cmsg.h"
#include "msg/msg_test_fixture.h"
#include "pkt/passwords.h"
#include "pkt/pkt_test_packets.h"
#include "pkt/pkt_writer.h"

namespace {

const FtnAddr kSender(2, 5020, 2, 0);
const FtnAddr kUs(2, 5020, 1, 0);

// A packed message from 2:5020/2 to us with the subject and body given.
std::string Packed(const std::string& subject, const std::string& body = "Hello\r") {
  std::string out;
  AppendTestNetmail(subject, body, &out, 1700000000);
  return out;
}

// The time is fixed and the default password is empty, so a header differs between tests only by
// what the caller passes.
std::string Header(const FtnAddr& from = kSender, const std::string& password = "") {
  std::string out;
  AppendPktHeader(MakePktHeader(from, kUs, password, 1700000000), &out);
  return out;
}

// Two zero bytes stand where the type of the next message would be and so end the packet. The
// count form of the constructor is needed because a literal of NULs would convert to an empty
// string.
std::string Terminator() { return std::string(2, '\0'); }

// Passwords outlive a test object, so they are cleared on both sides: one added by a test would
// make packets without it be refused in the next.
class PktDirBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { ClearPasswords(); }
  void TearDown() override { ClearPasswords(); }

  std::string Put(const std::string& name, const std::string& bytes) {
    WriteFile(dir_.File(name), bytes);
    return dir_.File(name);
  }

  // Scans the base named name, deleting the messages whose subject is in doomed; returns
  // the subjects read, in order, with the MsgName of each after "@".
  std::vector<std::string> Scan(const std::string& name,
                                const std::vector<std::string>& doomed = {}) {
    PKTBASE base;
    std::vector<std::string> seen;
    // A marker entry rather than an empty list, so that a refused name cannot pass for a base
    // without messages.
    if (!base.Set(name, kBaseScan)) return {"<set failed>"};
    EXPECT_EQ(1, base.Open());
    for (int more = base.Rewind(); more; more = base.Next()) {
      cMSG m;
      if (!base.ReadMsg(&m, nullptr)) {
        seen.push_back("<read failed>");
        continue;
      }
      // A field filled to its last byte has no NUL, hence the bounded length.
      const std::string subject(m.subject, strnlen(m.subject, sizeof m.subject));
      seen.push_back(subject + "@" + base.MsgName());
      for (const std::string& d : doomed) {
        // This only marks the message; the packet file changes when Next or Close leaves the
        // packet.
        if (d == subject) base.DeleteMsg();
      }
    }
    EXPECT_EQ(1, base.Close());
    return seen;
  }

  TempDir dir_;
};

TEST_F(PktDirBaseTest, NamesAndTheirBaseNames) {
  struct Row {
    std::string name;
    int purpose;
    bool ok;
    std::string base_name;
  };
  const std::string d = dir_.path();
  Put("one.pkt", Header() + Terminator());
  const Row rows[] = {
      {"#" + d, kBaseScan, true, "#" + d + "!*:*/*.*"},
      {"#" + d + "/", kBaseScan, true, "#" + d + "!*:*/*.*"},
      {"##" + d, kBaseScan, true, "##" + d + "!*:*/*.*"},
      {"#" + d + "!2:345/*", kBaseScan, true, "#" + d + "!2:345/*"},
      {"#" + d + "/one.pkt", kBaseScan, true, "#" + d + "/one.pkt!*:*/*.*"},
      {"#" + d + "!!2:*/*", kBaseScan, false, ""},  // negated mask
      {"#" + d + "!345/*", kBaseScan, false, ""},   // zone not given
      {"#" + d + "!#", kBaseScan, false, ""},       // a lookup mark
      {"#" + d + "/missing", kBaseScan, false, ""},
      {"#" + d, kBaseWrite, false, ""},
      {d, kBaseScan, false, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    PKTBASE base;
    EXPECT_EQ(r.ok ? 1 : 0, base.Set(r.name, r.purpose));
    if (r.ok) {
      EXPECT_EQ(r.base_name, base.BaseName());
    }
  }
  // A base on which Set was not called refuses to write as well, and WriteNewMsg returns 0 even
  // without a message to look at.
  PKTBASE base;
  EXPECT_EQ(0, base.CanWrite());
  EXPECT_EQ(0, base.WriteNewMsg(nullptr));
}

TEST_F(PktDirBaseTest, ReadsEveryPacketInAnyCaseInNameOrder) {
  Put("0000000a.PKT", Header() + Packed("a1") + Packed("a2") + Packed("a3") + Terminator());
  Put("0000000b.pkt", Header() + Terminator());  // header and terminator only: no message
  Put("0000000c.Pkt", Header() + Packed("c1") + Terminator());
  // The content is a well-formed packet, so only the extension can keep it out of the scan.
  Put("0000000d.txt", Header() + Packed("not a packet") + Terminator());
  Os().MakeDir(dir_.File("0000000e.pkt"), nullptr);  // a directory is no packet
  const std::string d = dir_.path();
  // The number after the colon starts again at 1 in each packet, and the packet without messages
  // adds no entry.
  EXPECT_EQ((std::vector<std::string>{"a1@#" + d + "/0000000a.PKT:1",
                                      "a2@#" + d + "/0000000a.PKT:2",
                                      "a3@#" + d + "/0000000a.PKT:3",
                                      "c1@#" + d + "/0000000c.Pkt:1"}),
            Scan("#" + d));
}

TEST_F(PktDirBaseTest, ReadsHeaderFieldsAndText) {
  Put("a.pkt", Header() + Packed("Subj", "Line one\rLine two\r") +
                   Terminator());
  PKTBASE base;
  ASSERT_EQ(1, base.Set("#" + dir_.path(), kBaseScan));
  // Rewind follows Set directly here, without Open, and still finds the first message.
  ASSERT_EQ(1, base.Rewind());
  cMSG m;
  ASSERT_EQ(1, base.ReadMsg(&m, nullptr));
  EXPECT_STREQ("Sender Two", m.fromName);
  EXPECT_STREQ("Receiver One", m.toName);
  EXPECT_EQ(kSender.net, m.fromAddr.net);
  EXPECT_EQ(kSender.node, m.fromAddr.node);
  EXPECT_EQ(kUs.node, m.toAddr.node);
  EXPECT_EQ("Line one\rLine two\r", m.body);
  EXPECT_EQ(1u, m.kludges.Count());  // the MSGID the packer adds
  EXPECT_EQ(0, base.Next());
}

// The body is shown in the packet's room, not copied; a message kept past the base's move to
// the next packet (whose bytes take the room) owns its body first.
TEST_F(PktDirBaseTest, BodiesAreShownInThePacketUntilOwned) {
  Put("a.pkt", Header() + Packed("first", "Body of the first\r") + Terminator());
  Put("b.pkt", Header() + Packed("second", "The second one's body\r") + Terminator());
  PKTBASE base;
  ASSERT_EQ(1, base.Set("#" + dir_.path(), kBaseScan));
  ASSERT_EQ(1, base.Rewind());
  cMSG kept, m;
  ASSERT_EQ(1, base.ReadMsg(&kept, nullptr));
  EXPECT_TRUE(kept.body.IsShown());
  EXPECT_EQ("Body of the first\r", kept.body);
  kept.body.Own();
  ASSERT_EQ(1, base.Next());
  ASSERT_EQ(1, base.ReadMsg(&m, nullptr));
  EXPECT_EQ("The second one's body\r", m.body);
  EXPECT_EQ("Body of the first\r", kept.body);
  EXPECT_EQ(0, base.Next());
}

// A read in two steps leaves the date and the text to Settle, which then fills the record as a
// whole read does (the fsxNet packets); settled after the base moved on, it is refused.
TEST_F(PktDirBaseTest, DeferredReadSettlesAsAWholeRead) {
  const std::string name = "##" + FixturePath("pkt");
  std::vector<std::unique_ptr<cMSG>> whole;
  PKTBASE base;
  ASSERT_EQ(1, base.Set(name, kBaseScan));
  for (int more = base.Rewind(); more; more = base.Next()) {
    whole.push_back(std::make_unique<cMSG>());
    ASSERT_EQ(1, base.ReadMsg(whole.back().get(), nullptr));
    whole.back()->body.Own();
  }
  ASSERT_GT(whole.size(), 10u);
  size_t n = 0;
  cMSG m;
  for (int more = base.Rewind(); more; more = base.Next(), ++n) {
    ASSERT_LT(n, whole.size());
    ASSERT_EQ(1, base.ReadMsgDeferred(&m, nullptr));
    ASSERT_TRUE(m.Pending());
    m.Settle();
    ExpectSameRecord(*whole[n], m);
  }
  EXPECT_EQ(whole.size(), n);
  LogCapture log(2);
  ASSERT_EQ(1, base.Rewind());
  ASSERT_EQ(1, base.ReadMsgDeferred(&m, nullptr));
  ASSERT_EQ(1, base.Next());
  m.Settle();
  EXPECT_NE(std::string::npos, log.Screen().find("Internal error.")) << log.Screen();
  EXPECT_TRUE(m.body.empty());
  EXPECT_EQ(1, base.Close());
}

TEST_F(PktDirBaseTest, DeletionsTakeEffectWhenThePacketIsLeft) {
  const std::string head = Header();
  // Bytes after the terminator belong to the tail, which a rewrite must carry over unchanged.
  const std::string tail = Terminator() + "trailing bytes";
  // Each message is packed once and its bytes kept, so the expected file is built from the very
  // bytes that were written.
  const std::string a1 = Packed("a1"), a2 = Packed("a2"), a3 = Packed("a3");
  const std::string one = Put("0000000a.pkt", head + a1 + a2 + a3 + tail);
  const std::string all = Put("0000000b.pkt", head + Packed("b1") + Packed("b2") + Terminator());
  const std::string none = Put("0000000c.pkt", head + Packed("c1") + Terminator());
  const std::string none_bytes = ReadFileOrMissing(none);
  // One scan covers the three outcomes: a2 leaves a packet to be rewritten, b1 and b2 empty theirs
  // so that it is removed, and the third packet loses nothing and is not touched.
  Scan("#" + dir_.path(), {"a2", "b1", "b2"});
  EXPECT_EQ(head + a1 + a3 + tail, ReadFileOrMissing(one));
  EXPECT_FALSE(FileExists(all));
  EXPECT_EQ(none_bytes, ReadFileOrMissing(none));
  // Nothing else is left in the directory: the rewrite's temporary file is gone.
  std::vector<DirEntry> entries;
  ASSERT_TRUE(Os().ListDir(dir_.path(), &entries, nullptr));
  EXPECT_EQ(2u, entries.size());
}

// Leaving a packet with one of its three messages deleted traces every step of the rewrite.
TEST_F(PktDirBaseTest, RewriteTraceLines) {
  // The capture takes level 5, but some trace lines also test g_cfg.log_level themselves, so both
  // have to be raised.
  LogCapture log(5);
  const int old_level = g_cfg.log_level;
  g_cfg.log_level = 5;
  const std::string head = Header();
  const std::string a1 = Packed("a1"), a2 = Packed("a2"), a3 = Packed("a3");
  const std::string p = Put("0000000a.pkt", head + a1 + a2 + a3 + Terminator());
  Scan("#" + dir_.path(), {"a2"});
  // Restored before the first ASSERT, which would return from the test and leave the level raised.
  g_cfg.log_level = old_level;
  const std::string& s = log.Screen();
  // The first message begins where the header ends, and each later one where the message before it
  // ends. The position of a2 is logged too, although its bytes are not copied.
  const std::string pos1 = std::to_string(head.size());
  const std::string pos2 = std::to_string(head.size() + a1.size());
  const std::string pos3 = std::to_string(head.size() + a1.size() + a2.size());
  // The trace is matched in two pieces because the name of the temporary file between them is not
  // known beforehand. The line " 1 0 1" shows the keep marks of a1, a2 and a3.
  const std::vector<std::string> steps = {
      "_Close PKT '" + p + "'\nMaxMsgNum: 3\n...Handle is not NULL\n...MaxMsgNum <> 0\n 1 0 1\n"
      "...In PKT Exists not deleted messages\n...In PKT Exists _deleted_ messages\n"
      "...Seek to begin - completed\n...Temporary file: '",
      "'\n...Temporary file created.\n...Copying header of PKT completed.\n"
      "...Current file position " + pos1 + "\n...Message signature: 2\n"
      "...Current file position " + pos2 + "\n...Message signature: 2\n"
      "...Current file position " + pos3 + "\n...Message signature: 2\n"
      "...Copying Messages completed.\n...Copying Tail completed.\n...Handles closed.\n"};
  size_t at = 0;
  for (const std::string& step : steps) {
    // Searching on from the end of the previous piece makes the order count, not just the
    // presence.
    at = s.find(step, at);
    ASSERT_NE(std::string::npos, at) << step << "\n--- in ---\n" << s;
    at += step.size();
  }
  EXPECT_EQ(head + a1 + a3 + Terminator(), ReadFileOrMissing(p));
}

// Messages moved into a *.MSG base wait for the barrier; when it fails, the packet keeps them.
TEST_F(PktDirBaseTest, PacketKeepsWhatCouldNotBeMadeSafe) {
  TempDir dst_dir;
  const std::string bytes = Header() + Packed("m1") + Packed("m2") + Terminator();
  const std::string pkt = Put("a.pkt", bytes);
  FaultPlatform fault(PosixOs());
  // Only the sync for the destination fails, so the messages are written there but cannot be made
  // durable.
  fault.FailOp(FaultPlatform::Op::kSync, dst_dir.path(), EIO);
  ScopedPlatform swap_os(&fault);
  {
    // The inner block ends the life of both bases and the log capture before the real platform is
    // put back.
    LogCapture log;
    MSGASMSG dst;
    ASSERT_TRUE(dst.Set(dst_dir.path(), kBaseWrite));
    PKTBASE base;
    ASSERT_EQ(1, base.Set("#" + dir_.path(), kBaseScan));
    int moved = 0;
    for (int more = base.Rewind(); more; more = base.Next()) {
      cMSG m;
      ASSERT_EQ(1, base.ReadMsg(&m, nullptr));
      ASSERT_EQ(1, dst.WriteNewMsg(&m));
      base.DeleteMsg();
      ++moved;
    }
    EXPECT_EQ(2, moved);  // the scan left the packet at its end, and the barrier failed there
    EXPECT_NE(std::string::npos, log.Screen().find("   PKT '" + pkt + "' left unchanged"))
        << log.Screen();
  }
  swap_os.Restore();
  // The barrier runs again with the real platform, and the packet must still hold both messages
  // afterwards: a deletion given up is not applied later.
  WriteBarrier();
  EXPECT_EQ(bytes, ReadFileOrMissing(pkt));
}

TEST_F(PktDirBaseTest, SkippedPacketsAreLoggedAndLeftAlone) {
  LogCapture log(5);
  AddPassword(kSender, "SECRET");
  std::string damaged = Header() + Packed("x") + Terminator();
  // The words at 44 and 40 are byte-swapped copies of each other, 0x0003 and 0x0300, yet the
  // header must be reported as destroyed or of unknown format.
  EncodeFixed16(&damaged[44], 0x0003);
  EncodeFixed16(&damaged[40], 0x0300);
  const std::string foreign_bytes = Header(FtnAddr(1, 100, 1, 0), "") + Packed("f") + Terminator();
  const std::string p1 = Put("0000000a.pkt", damaged);
  const std::string p2 = Put("0000000b.pkt", foreign_bytes);
  const std::string p3 = Put("0000000c.pkt", Header(kSender, "") + Packed("no password") + Terminator());
  // The password was added as "SECRET" and the packet carries "secret": the comparison ignores
  // case.
  Put("0000000d.pkt", Header(kSender, "secret") + Packed("good") + Terminator());
  const std::string d = dir_.path();
  // All four subjects are doomed, but a skipped packet yields no message to delete, so only the
  // accepted one can lose its message.
  EXPECT_EQ(std::vector<std::string>{"good@#" + d + "/0000000d.pkt:1"},
            Scan("#" + d + "!2:*/*", {"good", "x", "f", "no password"}));
  const std::string& s = log.Screen();
  EXPECT_NE(std::string::npos, s.find("   Error: destroyed header or unknown PKT format in PKT '" + p1 + "'"));
  EXPECT_NE(std::string::npos, s.find("   PKT '" + p1 + "' skipped."));
  EXPECT_NE(std::string::npos, s.find("Sender of PKT '" + p2 + "' not match with 2:*/*"));
  EXPECT_NE(std::string::npos, s.find("Wrong password in PKT '" + p3 + "'"));
  // A refused password must not show up in the log.
  EXPECT_EQ(std::string::npos, s.find("SECRET"));
  EXPECT_EQ(damaged, ReadFileOrMissing(p1));
  EXPECT_EQ(foreign_bytes, ReadFileOrMissing(p2));
  // Without the password check the packet is read.
  EXPECT_EQ(std::vector<std::string>{"no password@#" + d + "/0000000c.pkt:1"},
            Scan("##" + d + "/0000000c.pkt"));
}

TEST_F(PktDirBaseTest, StoneAgePacketsPass) {
  std::string p = Header() + Packed("old") + Terminator();
  // With both words zero the header counts as the oldest format and is read, unlike the 0x0003
  // pair in the test above.
  EncodeFixed16(&p[44], 0);
  EncodeFixed16(&p[40], 0);
  Put("a.pkt", p);
  EXPECT_EQ(std::vector<std::string>{"old@#" + dir_.path() + "/a.pkt:1"}, Scan("#" + dir_.path()));
}

TEST_F(PktDirBaseTest, BrokenPacketsEndTheScanAndStayUnchanged) {
  const std::string good = Packed("good");
  const size_t names = 34;  // where the to-name begins
  struct Row {
    const char* name;
    std::string bytes;
    const char* line;
  };
  const std::string h = Header();
  // The cuts follow from the names: "Receiver One" takes 13 bytes with its NUL and "Sender Two"
  // 11. So 34 + 3 ends inside the to-name, 34 + 13 + 3 = 50 inside the from-name and 34 + 13 + 11
  // + 2 = 60 inside the subject. The odd type is the byte 3 followed by the first zero of the
  // terminator, read as one word.
  const Row rows[] = {
      {"cut in the header", h + good + good.substr(0, 20), "   Error: Unable to read message header from PKT '"},
      {"cut in the to-name", h + good + good.substr(0, names + 3), "   Error: Unable to read message header (ToName) from PKT '"},
      {"cut in the from-name", h + good + good.substr(0, names + 13 + 3), "   Error: Unable to read message header (FromName) from PKT '"},
      {"cut in the subject", h + good + good.substr(0, names + 13 + 11 + 2), "   Error: Unable to read message header (Subject) from PKT '"},
      {"cut in the text", h + good + good.substr(0, good.size() - 2), "   Error reading body of message."},
      {"no terminator", h + good, "   Error: Unable to read signature from PKT '"},
      {"odd message type", h + good + "\x03" + Terminator(), "   Error: Wrong signature in PKT '"},
      {"header cut short", h.substr(0, 57), "   Error reading PKT header."},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A new log and directory for each row, so that an error line from an earlier row cannot
    // satisfy this one.
    LogCapture log(5);
    TempDir d;
    WriteFile(d.File("a.pkt"), r.bytes);
    // A sound packet later in name order, there to show that the scan does not go on past the
    // broken one.
    WriteFile(d.File("b.pkt"), Header() + Packed("later") + Terminator());
    PKTBASE base;
    ASSERT_EQ(1, base.Set("#" + d.path(), kBaseScan));
    int reads = 0;
    for (int more = base.Rewind(); more; more = base.Next()) {
      cMSG m;
      if (base.ReadMsg(&m, nullptr)) ++reads;
      base.DeleteMsg();  // never applied: the packet is not left in order
    }
    base.Close();
    // Only the whole message before the break may be read; in the rows that have one, reaching
    // b.pkt would make it two.
    EXPECT_LE(reads, 1);
    EXPECT_NE(std::string::npos, log.Screen().find(r.line)) << log.Screen();
    EXPECT_EQ(r.bytes, ReadFileOrMissing(d.File("a.pkt")));
  }
}

// A message whose to-name, from-name or subject is longer than its field (FTS-0001 allows 36,
// 36 and 72 characters) is read with the field cut and the rest passed over to its NUL: the
// other fields and the text stay what they are, the next message is found where it begins,
// and deleting the long one leaves the packet's other bytes as they were.
TEST_F(PktDirBaseTest, FieldsLongerThanTheirSizeAreCutAndTheRestPassedOver) {
  const std::string normal = Packed("normal");
  const std::string fixed = Packed("x").substr(0, 34);  // the 34 bytes before the to-name
  const std::string long_one = fixed + std::string(40, 'T') + '\0' + std::string(50, 'F') +
                               '\0' + std::string(100, 'S') + '\0' + "Body\r" + '\0';
  const std::string head = Header();
  const std::string p = Put("a.pkt", head + long_one + normal + Terminator());
  PKTBASE base;
  ASSERT_EQ(1, base.Set("#" + dir_.path(), kBaseScan));
  ASSERT_EQ(1, base.Rewind());
  cMSG m;
  ASSERT_EQ(1, base.ReadMsg(&m, nullptr));
  EXPECT_EQ(std::string(36, 'T'), std::string(m.toName, sizeof m.toName));
  EXPECT_EQ(std::string(36, 'F'), std::string(m.fromName, sizeof m.fromName));
  EXPECT_EQ(std::string(72, 'S'), std::string(m.subject, sizeof m.subject));
  EXPECT_EQ("Body\r", m.body);
  base.DeleteMsg();
  ASSERT_EQ(1, base.Next());
  ASSERT_EQ(1, base.ReadMsg(&m, nullptr));
  EXPECT_STREQ("normal", m.subject);
  EXPECT_EQ(0, base.Next());
  EXPECT_EQ(1, base.Close());
  EXPECT_EQ(head + normal + Terminator(), ReadFileOrMissing(p));
}

// The scan may end at a message that cannot be read without going on to the next (a bad
// message with BadMessages: Exit ends the run there): the packet is then left whole, the
// unreadable message in it, not removed with the messages deleted before it.
TEST_F(PktDirBaseTest, PacketWithAnUnreadableMessageIsLeftWholeWhereverTheScanEnds) {
  const std::string good = Packed("good");
  const std::string h = Header();
  const std::string bytes[] = {
      h + good + good.substr(0, good.size() - 3),  // cut in the text
      h + good + good.substr(0, 40),               // cut in the to-name
      h + good + good + good.substr(0, 10),        // cut in the fixed header, two before
  };
  for (const std::string& b : bytes) {
    SCOPED_TRACE(b.size());
    TempDir d;
    WriteFile(d.File("a.pkt"), b);
    LogCapture log;
    PKTBASE base;
    ASSERT_EQ(1, base.Set("#" + d.path(), kBaseScan));
    int more = base.Rewind();
    cMSG m;
    for (; more && base.ReadMsg(&m, nullptr); more = base.Next()) base.DeleteMsg();
    ASSERT_EQ(1, more);  // stopped at the message that could not be read
    EXPECT_EQ(1, base.Close());
    EXPECT_EQ(b, ReadFileOrMissing(d.File("a.pkt")));
  }
}

}  // namespace
