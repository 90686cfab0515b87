// Interoperation of the packet writer with crashmail: every packet PKT::Save writes (each
// flavour, with and without password, INTL/FMPT/TOPT, points, another zone) is tossed by
// crashmail into *.MSG areas, and every message arrives with the header, control lines and
// body it had in the packet.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/msg_dir_base.h"
#include "core/fault_platform.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg_files.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "outbound/pkt.h"
#include "pkt/passwords.h"
#include "pkt/pkt_reader.h"

namespace {

// Without a NUL in the first n bytes the whole field is returned, which matters for the names and
// subjects below that fill theirs.
std::string Field(const char* f, size_t n) { return std::string(f, strnlen(f, n)); }

// Each kludge is joined back into one line, in stored order, so comparing two results also
// compares the order of the control lines.
std::vector<std::string> KludgeLines(const cMSG& m) {
  std::vector<std::string> out;
  for (const Kludge& k : m.kludges) out.push_back(k.name + (k.has_value ? " " + k.value : ""));
  return out;
}

class CrashmailPktTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRun();
    // Installing is tried once, and its own status is not looked at: the second check decides
    // between running and skipping.
    if (!HavePeer()) {
      RunShellScript("sh " + ShellQuote(std::string(SULVEX_SOURCE_DIR) +
                                        "/scripts/install_peers.sh") + " >/dev/null 2>&1",
                     d_.path());
    }
    if (!HavePeer()) {
      GTEST_SKIP() << "crashmail is not installed and could not be installed "
                      "(scripts/install_peers.sh needs root and a Debian mirror)";
    }
    for (const char* sub : {"in", "out", "tmp", "pkt", "netmsg", "netpoint", "netz1", "bad",
                            "ours"}) {
      ASSERT_TRUE(PosixOs().MakeDir(d_.File(sub), nullptr));
    }
    const std::string d = d_.path();
    // The node entry for 2:5020/2 expects the password PW, the same one AddPassword sets below for
    // the packets we write. Each AKA has its own netmail area, so the destination address decides
    // which directory a message lands in.
    ASSERT_TRUE(WriteFile(
        d_.File("cm.prefs"),
        CrashmailPrefsHead(d) + "IMPORTEMPTYNETMAIL\n"
        "AKA 2:5020/1.0\nDOMAIN \"fidonet\"\nAKA 2:5020/1.2\nDOMAIN \"fidonet\"\n"
        "AKA 1:100/1.0\nDOMAIN \"fidonet\"\n"
        "NODE 2:5020/2.0 \"\" \"PW\"\n"
        "NETMAIL \"NETMAIL\" 2:5020/1.0 MSG \"" + d + "/netmsg\"\n"
        "NETMAIL \"NETPOINT\" 2:5020/1.2 MSG \"" + d + "/netpoint\"\n"
        "NETMAIL \"NETZ1\" 1:100/1.0 MSG \"" + d + "/netz1\"\n"
        "AREA \"BAD\" 2:5020/1.0 MSG \"" + d + "/bad\"\n"));
    g_cfg.has_outbound = true;
    g_cfg.outbound = d_.File("ours") + "/";
    // Our side plays node 2:5020/2 and crashmail plays 2:5020/1. The AKA 1:100/2 is for mail to
    // zone 1. The password entry has a wildcard point, so it also covers packets made up for
    // 2:5020/1.2.
    MainAddress() = FtnAddr(2, 5020, 2, 0);
    AddAka(FtnAddr(1, 100, 2, 0), FtnAddr(1, kAddrWildcard, kAddrWildcard, kAddrWildcard));
    AddPassword(FtnAddr(2, 5020, 1, kAddrWildcard), "PW");
  }
  void TearDown() override { ResetRun(); }

  bool HavePeer() { return RunShellScript("command -v crashmail", d_.path()).status == 0; }

  // Writes one message through PKT::Save and remembers it as the packet holds it.
  void Route(const FtnAddr& via, int flavour, const FtnAddr& from, const FtnAddr& to,
             const std::string& subject, const std::string& from_name, int serial) {
    cMSG m;
    m.Reset();
    m.fromAddr = from;
    m.toAddr = to;
    // A name may fill its 36 bytes (no NUL in the record; the packet gets one after it).
    std::memcpy(m.fromName, from_name.data(), std::min(from_name.size(), sizeof m.fromName));
    std::snprintf(m.toName, sizeof m.toName, "%s", "Receiver One");
    std::memcpy(m.subject, subject.data(), std::min(subject.size(), sizeof m.subject));
    // The serial makes both the time and the MSGID of each message its own: serial 7 is written
    // seven seconds after the base time with the id 5a000007.
    m.written = 1766052000 + serial;
    m.flags |= kMsgPvt;
    char id[64];
    std::snprintf(id, sizeof id, "\001MSGID: %s %08x", from.ToString().c_str(), 0x5a000000 + serial);
    // Mail between zones carries its INTL line (rewritten from the addresses when packed).
    if (from.Zone() != to.Zone()) m.kludges.Add("\001INTL 0:0/0 0:0/0");
    m.kludges.Add(id);
    m.kludges.Add("\001PID: Lab 1");
    std::string body = "Hello, " + subject + "\rSecond line\r";
    m.SetBody(body.data(), body.size());
    // via chooses the packet and may differ from the addressee: the message for 2:5020/1.2 that
    // goes via 2:5020/1 lies in the packet of node 1.
    PKT p;
    ASSERT_TRUE(p.SetAddress(via));
    ASSERT_EQ(PktResult::Done, p.Save(&m, flavour, {}));
  }

  // The packet is copied into in/ under a new name, 000abc00.pkt for the first toss, so the
  // original stays in our outbound and can be tossed again. The counter is static and goes on from
  // test to test within a run.
  ProgramResult Toss(const std::string& packet, bool secure) {
    static int n = 0;
    char name[32];
    std::snprintf(name, sizeof name, "in/%08x.pkt", 0xabc00 + n++);
    EXPECT_TRUE(WriteFile(d_.File(name), ReadFileOrMissing(packet)));
    // With secure set crashmail checks the packet password. The timeout turns a hang into a
    // failing status.
    return RunShellScript("timeout 30 crashmail SETTINGS " + ShellQuote(d_.File("cm.prefs")) +
                              " TOSSFILE " + ShellQuote(d_.File(name)) +
                              (secure ? "" : " NOSECURITY"),
                          d_.path());
  }

  // Every message of our packet, by subject.
  void ReadPacket(const std::string& path, std::map<std::string, std::unique_ptr<cMSG>>* out) {
    std::string bytes;
    ASSERT_TRUE(ReadFile(path, &bytes)) << path;
    PktReader r(bytes);
    ASSERT_TRUE(r.HeaderValid());
    // Only kEnd ends the loop well; a result other than kEnd or kMessage fails the test.
    for (;;) {
      auto m = std::make_unique<cMSG>();
      PktRead got = r.Next(m.get(), PktLongField::kSkipRest);
      if (got == PktRead::kEnd) break;
      ASSERT_EQ(PktRead::kMessage, got);
      std::string subject = Field(m->subject, sizeof m->subject);
      (*out)[subject] = std::move(m);
    }
  }
  // Messages are added to what the map already holds, so the areas can be gathered into one map as
  // long as their subjects differ.
  void ReadArea(const std::string& dir, std::map<std::string, std::unique_ptr<cMSG>>* out) {
    MSGASMSG base;
    ASSERT_TRUE(base.Set(dir, kBaseScan));
    for (int more = base.Rewind(); more; more = base.Next()) {
      auto msg = std::make_unique<cMSG>();
      ASSERT_TRUE(base.ReadMsg(msg.get(), nullptr)) << base.MsgName();
      (*out)[Field(msg->subject, sizeof msg->subject)] = std::move(msg);
    }
  }

  TempDir d_;
  LogCapture log_;
};

// Eight messages go into six packets, which our own reader reads before crashmail tosses them; the
// messages found in the areas are then compared with those of the packets.
TEST_F(CrashmailPktTest, EveryPacketWeWriteIsTossedWithItsMessagesIntact) {
  const FtnAddr boss(2, 5020, 1, 0);
  // The second argument is the flavour, seen in the packet's extension: 3 gives .out, 1 .cut, 2
  // .hut and 0 .dut. The three messages of flavour 3 sent via boss share one packet.
  Route(boss, 3, FtnAddr(2, 5020, 2, 0), boss, "normal", "Sender Two", 1);
  // This name has exactly 36 bytes, so it leaves no room for a NUL in the field.
  Route(boss, 3, FtnAddr(2, 5020, 2, 0), boss, "normal again",
        "A Name That Fills Thirty-Six Bytes..", 2);
  Route(boss, 1, FtnAddr(2, 5020, 2, 5), boss, "crash from a point", "Point Five", 3);
  // A subject that fills its 72 bytes travels as its first 71 characters.
  Route(boss, 3, FtnAddr(2, 5020, 2, 0), boss,
        "a long subject " + std::string(57, 's'), "Sender Two", 8);
  Route(boss, 2, FtnAddr(2, 5020, 2, 0), FtnAddr(2, 5020, 1, 2), "hold to a point",
        "Sender Two", 4);
  Route(boss, 0, FtnAddr(1, 100, 5, 0), boss, "direct from zone one", "Zone One", 5);
  // Here the packet itself is addressed to the point, so it goes into the .pnt directory of node 1
  // instead of the node's own packet.
  Route(FtnAddr(2, 5020, 1, 2), 3, FtnAddr(2, 5020, 2, 0), FtnAddr(2, 5020, 1, 2),
        "packet for the point", "Sender Two", 6);
  Route(FtnAddr(1, 100, 1, 0), 3, FtnAddr(2, 5020, 2, 0), FtnAddr(1, 100, 1, 0),
        "to another zone", "Sender Two", 7);

  const std::string ours = d_.File("ours");
  // The file names are net and node in hexadecimal: 139c is 5020 and 0064 is 100. Our main zone 2
  // uses the plain outbound directory, while zone 1 gets one with the suffix .001.
  struct Packet {
    std::string path;
    bool secure;  // with the password crashmail checks
  } const kPackets[] = {
      {ours + "/139c0001.out", true},
      {ours + "/139c0001.cut", true},
      {ours + "/139c0001.hut", true},
      {ours + "/139c0001.dut", true},
      {ours + "/139c0001.pnt/00000002.out", true},
      {ours + ".001/00640001.out", false},
  };
  std::map<std::string, std::unique_ptr<cMSG>> sent;
  for (const Packet& p : kPackets) {
    ReadPacket(p.path, &sent);
    ProgramResult r = Toss(p.path, p.secure);
    ASSERT_EQ(0, r.status) << p.path << r.out << r.err << ReadFileOrMissing(d_.File("cm.log"));
  }
  ASSERT_EQ(8u, sent.size());
  std::map<std::string, std::unique_ptr<cMSG>> got;
  ReadArea(d_.File("netmsg"), &got);
  ReadArea(d_.File("netpoint"), &got);
  ReadArea(d_.File("netz1"), &got);
  std::map<std::string, std::unique_ptr<cMSG>> bad;
  ReadArea(d_.File("bad"), &bad);
  // The log is printed on failure, since it is where crashmail says why it put a message in the
  // bad area.
  EXPECT_TRUE(bad.empty()) << ReadFileOrMissing(d_.File("cm.log"));
  ASSERT_EQ(8u, got.size()) << ReadFileOrMissing(d_.File("cm.log"));
  // The subject was 15 + 57 = 72 bytes long, and 15 + 56 = 71 of them arrive.
  EXPECT_EQ(1u, got.count("a long subject " + std::string(56, 's')));
  EXPECT_EQ(1u, got.count("normal again"));
  // The guard keeps operator[] from inserting a null pointer that the next line would dereference.
  if (got.count("normal again")) {
    // One byte of the 36-byte name is given up for the NUL, so the last of its two dots is gone.
    EXPECT_EQ("A Name That Fills Thirty-Six Bytes.", Field(got["normal again"]->fromName, 36));
  }

  // Seven of the eight messages are listed; the one with the long subject is covered by the count
  // above.
  struct Want {
    const char* subject;
    const char* from;
    const char* to;
  } const kWant[] = {
      {"normal", "2:5020/2", "2:5020/1"},
      {"normal again", "2:5020/2", "2:5020/1"},
      {"crash from a point", "2:5020/2.5", "2:5020/1"},
      {"hold to a point", "2:5020/2", "2:5020/1.2"},
      {"direct from zone one", "1:100/5", "2:5020/1"},
      {"packet for the point", "2:5020/2", "2:5020/1.2"},
      {"to another zone", "2:5020/2", "1:100/1"},
  };
  for (const Want& w : kWant) {
    SCOPED_TRACE(w.subject);
    ASSERT_TRUE(sent.count(w.subject));
    ASSERT_TRUE(got.count(w.subject));
    const cMSG& s = *sent[w.subject];
    const cMSG& g = *got[w.subject];
    // The addresses are compared with fixed text on both sides, so an error made alike in the
    // packet and in the area still shows.
    EXPECT_EQ(w.from, s.fromAddr.ToString());
    EXPECT_EQ(w.to, s.toAddr.ToString());
    EXPECT_EQ(w.from, g.fromAddr.ToString());
    EXPECT_EQ(w.to, g.toAddr.ToString());
    EXPECT_EQ(Field(s.fromName, 36), Field(g.fromName, 36));
    EXPECT_EQ(Field(s.subject, 72), Field(g.subject, 72));
    EXPECT_EQ("Receiver One", Field(g.toName, 36));
    EXPECT_EQ(s.written, g.written);
    EXPECT_TRUE(g.flags & kMsgPvt);
    EXPECT_EQ(KludgeLines(s), KludgeLines(g));
    EXPECT_EQ(s.body, g.body);
    // This body is built from the subject as Route builds it, so the check does not rest on our
    // packet reader.
    EXPECT_EQ(std::string("Hello, ") + w.subject + "\rSecond line\r", g.body);
  }
}

TEST_F(CrashmailPktTest, AWrongPasswordIsRefused) {
  // The PW entry from SetUp is replaced on our side only; cm.prefs still expects PW.
  ClearPasswords();
  AddPassword(FtnAddr(2, 5020, 1, kAddrWildcard), "WRONG");
  const FtnAddr boss(2, 5020, 1, 0);
  Route(boss, 3, FtnAddr(2, 5020, 2, 0), boss, "refused", "Sender Two", 11);
  // The exit status is left unchecked: the refusal is judged by the missing message and by the
  // log.
  Toss(d_.File("ours/139c0001.out"), true);
  std::map<std::string, std::unique_ptr<cMSG>> got;
  ReadArea(d_.File("netmsg"), &got);
  EXPECT_EQ(0u, got.count("refused"));
  // Leaving out the first letter matches both "Password" and "password".
  EXPECT_NE(std::string::npos, ReadFileOrMissing(d_.File("cm.log")).find("assword"))
      << ReadFileOrMissing(d_.File("cm.log"));
}

}  // namespace

namespace {

// A write that fails part-way leaves a packet crashmail still tosses whole: the messages
// written before, none of the failed one.
TEST_F(CrashmailPktTest, PacketsLeftByFailedWritesAreTossedWhole) {
  const FtnAddr boss(2, 5020, 1, 0);
  Route(boss, 3, FtnAddr(2, 5020, 2, 0), boss, "kept", "Sender Two", 21);
  const std::string path = d_.File("ours/139c0001.out");
  FaultPlatform faults(PosixOs());
  int tossed = 0;
  // The limits run 0, 13, 26 and so on up to 195, so the write breaks off at up to 16 different
  // places in the message.
  for (int64_t limit = 0; limit < 200; limit += 13) {
    SCOPED_TRACE(limit);
    ScopedPlatform swap_os(&faults);
    faults.SetWriteLimit(limit);
    cMSG m;
    m.Reset();
    m.fromAddr = FtnAddr(2, 5020, 2, 0);
    m.toAddr = boss;
    std::snprintf(m.subject, sizeof m.subject, "failed %d", static_cast<int>(limit));
    std::string body(150, 'x');
    m.SetBody(body.data(), body.size());
    PKT p;
    ASSERT_TRUE(p.SetAddress(boss));
    PktResult r = p.Save(&m, 3, {});
    // The fault is cleared and the real platform put back before Toss, so the limit applies to
    // Save alone and not to the copying of the packet.
    faults.ClearFaults();
    swap_os.Restore();
    // Once a limit lets the whole message through, the packet holds a second message and no longer
    // fits the checks below, so the loop stops.
    if (r == PktResult::Done) break;
    ASSERT_EQ(PktResult::Error, r);
    ASSERT_EQ(0, Toss(path, true).status);
    ++tossed;
  }
  // At least six failed writes are required, so the test cannot pass by ending its loop early.
  EXPECT_GT(tossed, 5);
  // Every toss imported exactly the message written before, and nothing was damaged.
  MSGASMSG base;
  ASSERT_TRUE(base.Set(d_.File("netmsg"), kBaseScan));
  int count = 0;
  for (int more = base.Rewind(); more; more = base.Next()) {
    cMSG msg;
    ASSERT_TRUE(base.ReadMsg(&msg, nullptr));
    EXPECT_EQ("kept", Field(msg.subject, sizeof msg.subject));
    ++count;
  }
  // Each toss takes a copy of the same packet and imports "kept" once more, so 16 failed writes
  // must leave 16 messages.
  EXPECT_EQ(tossed, count);
  const std::string log = ReadFileOrMissing(d_.File("cm.log"));
  EXPECT_EQ(std::string::npos, log.find("amaged")) << log;
  EXPECT_EQ(std::string::npos, log.find("Bad messages:      1")) << log;
}

}  // namespace
