// Routing end to end through a real mailer: the real program routes a *.MSG netmail base of a
// few hundred messages (a hub, its point, a node in another zone; three flavours; one attached
// file sent and killed) into the outbound, a binkd pair on loopback carries the outbound to the
// other node, and crashmail there tosses what arrived. Every message arrives exactly once with
// its header, control lines, body and our Via line; the attached file arrives and is gone here.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/msg_dir_base.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "msg/kludges.h"

#include "msg_files.h"

namespace {

// Builds a netmail base together with a list of Sent records, then checks what arrives at the far
// end against that list. The stages hand over through files on disk: net is routed into A/outbound
// and A/outbound.001, the mailer session carries those to B/in, and the tosser spreads them over
// cm/hub, cm/point and cm/z1. Their order is fixed, and an ASSERT on each stage's exit status ends
// the test before the next one works on incomplete input. Without the peer programs or a private
// network the test is skipped, not failed.
constexpr int kMessages = 300;

// What the receiving side must show for one message. The body here is only the visible text; the
// control lines are added when the file is written and are checked separately after arrival.
struct Sent {
  std::string to;       // address text
  std::string subject;  // unique
  std::string from_name, to_name;
  std::string msgid;  // its control line, unique
  std::string body;   // the body lines (CR-ended)
};

// Header fields are fixed-size arrays that may be full to the last byte without a terminator, so
// the length is bounded by size, which must be the size of the array.
std::string Field(const char* f, size_t size) { return std::string(f, strnlen(f, size)); }

// The shell's own lookup gives the answer through its exit status. The program name goes into the
// command line unquoted, so pass plain names only.
bool Have(const char* program, const std::string& dir) {
  return RunShellScript(std::string("command -v ") + program, dir).status == 0;
}

// Missing peers are installed once if possible and then looked up again, because the installer's
// own status is ignored. The skips come before any mail is written.
TEST(RouteBinkdTest, RoutedMailTravelsThroughBinkdAndCrashmailTossesItOnce) {
  TempDir d;
  const std::string dir = d.path();
  if (!Have("binkd", dir) || !Have("crashmail", dir)) {
    RunShellScript("sh " +
                       ShellQuote(std::string(SULVEX_SOURCE_DIR) + "/scripts/install_peers.sh") +
                       " >/dev/null 2>&1",
                   dir);
  }
  if (!Have("binkd", dir)) GTEST_SKIP() << "binkd is not installed and could not be installed";
  if (!Have("crashmail", dir)) {
    GTEST_SKIP() << "crashmail is not installed and could not be installed";
  }
  // Running a trivial command in a new namespace shows whether the right to create one exists,
  // which finding the unshare program alone does not.
  if (!Have("unshare", dir) || RunShellScript("unshare -n true", dir).status != 0) {
    GTEST_SKIP() << "no private network namespace (unshare -n is missing or needs root)";
  }
  ResetRun();
  // A/outbound.001 is not made here: the program has to create it itself when it routes the first
  // message for zone 1.
  ASSERT_EQ(0, RunShellScript("mkdir net files A A/outbound A/in A/tmp B B/in B/in-unsec B/tmp "
                              "cm cm/out cm/tmp cm/pkt cm/hub cm/point cm/z1 cm/bad",
                              dir)
                   .status);

  // Ours is A = 2:5020/1; the other node B is the hub 2:5020/2 (also 1:100/1) with the
  // point 2:5020/2.1.
  const std::string attached = d.File("files/report.txt");
  // The same text is expected in B/in after the session, so a change here needs the same change
  // there.
  ASSERT_TRUE(WriteFile(attached, "the attached report\n"));
  std::vector<Sent> sent;
  // The two conditions below never overlap, since i % 6 == 5 implies i % 3 == 2. Of 300 messages
  // 50 go to the other zone (5, 11, ...), 100 to the point (1, 4, ...) and 150 to the hub (0, 2,
  // 3, ...).
  for (int i = 0; i < kMessages; ++i) {
    Sent s;
    MsgSpec m;
    m.path = "net/" + std::to_string(i + 1) + ".msg";
    // Zone and net are left at the defaults of MsgSpec, and the expected addresses below rely on
    // these being 2 and 5020.
    m.from_node = 1;
    std::string topt, extra;
    if (i % 6 == 5) {  // other zone, Crash %
      m.to_zone = 1, m.to_net = 100, m.to_node = 1;
      s.to = "1:100/1";
    } else if (i % 3 == 1) {  // the hub's point, Hold %.0
      m.to_node = 2;
      s.to = "2:5020/2.1";
      topt = "\001TOPT 1\r";
    } else {  // Normal to the hub
      m.to_node = 2;
      s.to = "2:5020/2";
    }
    // INTL has no place for a point, so mail to 2:5020/2.1 carries INTL with 2:5020/2 and a
    // separate TOPT 1 line.
    const std::string intl_to = std::to_string(m.to_zone) + ":" + std::to_string(m.to_net) +
                                "/" + std::to_string(m.to_node);
    char serial[16];
    // The step keeps the serials distinct: message 0 gets 6b000000, message 1 gets 6b0003f5 and
    // message 299 gets 6b049f27, which still fits eight digits.
    std::snprintf(serial, sizeof serial, "%08x", 0x6b000000u + static_cast<unsigned>(i) * 1013u);
    s.subject = "Routed message " + std::to_string(i);
    m.attr = kAttrPvt | kAttrLoc;
    // Message 0 falls in the Normal branch to the hub, so its file must be listed in 139c0002.flo.
    // The subject of a file attach is the path itself, so the temporary path has to fit the
    // subject field.
    if (i == 0) {  // the attached file, killed once sent
      s.subject = attached;
      m.attr |= kAttrAtt;
      extra = "\001FLAGS KFS\r";
    }
    s.from_name = "Sender " + std::to_string(i % 7);
    s.to_name = "Receiver " + std::to_string(i % 5);
    s.msgid = "\001MSGID: 2:5020/1 " + std::string(serial);
    // Bodies run from one line to nine: message 8 has nine lines and message 9 is back to one.
    for (int l = 0; l <= i % 9; ++l) {
      s.body += "Line " + std::to_string(l) + " of message " + std::to_string(i) + "\r";
    }
    m.subject = s.subject;
    m.from = s.from_name;
    m.to = s.to_name;
    // Control lines come first and each ends in CR like the text lines. s.body is appended
    // unchanged, so it can be compared directly with the body that arrives.
    m.body = "\001INTL " + intl_to + " 2:5020/1\r" + topt + s.msgid + "\r" + extra + s.body;
    ASSERT_TRUE(WriteFile(d.File(m.path), MsgBytes(m)));
    sent.push_back(s);
  }
  // Each destination matches just one mask, so the order of the masks does not matter here. In a
  // route, % stands for the message's own destination, and %.0 replaces its point: 2:5020/2.1 goes
  // into the held packet for 2:5020/2.
  ASSERT_TRUE(WriteFile(d.File("sulvex.cfg"),
                        "Address: 2:5020/1\nLogFile: \"" + dir + "/sulvex.log\"\nOutbound: \"" +
                            dir + "/A/outbound\"\nScanDir: \"" + dir +
                            "/net\"\n"
                            "Mask: * * * 2:5020/2.0 * *\nAction: Route Normal 2:5020/2\n"
                            "Mask: * * * 2:5020/2.1 * *\nAction: Route Hold %.0\n"
                            "Mask: * * * 1:*/*.* * *\nAction: Route Crash %\n"));
  const ProgramResult r = RunProgram({"-c", d.File("sulvex.cfg")}, dir);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("", DirListing(d.File("net")));  // every message routed and deleted
  // Names are net and node in hex: 5020 is 139c and node 2 is 0002. The extension gives the
  // flavour: out for Normal, hut for Hold, and flo for the Normal list of attached files.
  EXPECT_EQ("139c0002.flo 139c0002.hut 139c0002.out", DirListing(d.File("A/outbound")));
  // Zone 1 is not our own zone, so its mail goes to a directory with the zone as suffix; net 100
  // is 0064, and cut means Crash.
  EXPECT_EQ("00640001.cut", DirListing(d.File("A/outbound.001")));
  // The caret tells the mailer to delete the file after sending it, which is how the KFS flag of
  // message 0 reaches binkd.
  EXPECT_EQ("^" + attached + "\n", ReadFileOrMissing(d.File("A/outbound/139c0002.flo")));

  // The mailers: B listens and presents both of its addresses; A polls (one call at a time:
  // calls to both addresses at once would race for the same busy flags).
  const std::string common =
      "sysop \"Lab\"\nsysname \"Lab\"\nlocation \"Lab\"\nnodeinfo 9600,TCP,BINKP\n";
  // The trailing 2 on the domain line is the default zone, which makes binkd look for zone 1 mail
  // in A/outbound.001. Both node lines lead to the same port because B answers for both addresses.
  ASSERT_TRUE(WriteFile(d.File("A/binkd.cfg"),
                        common + "domain fidonet " + dir + "/A/outbound 2\n"
                        "address 2:5020/1@fidonet\nbindaddr 127.0.0.1\nmaxclients 1\ncall-delay 1\n"
                        "rescan-delay 1\ntry 2\nhold 5\ntimeout 5\nconnect-timeout 3\n"
                        "inbound " + dir + "/A/in\ntemp-inbound " + dir + "/A/tmp\n"
                        "pid-file " + dir + "/A/binkd.pid\nlog " + dir + "/A/binkd.log\n"
                        "node 2:5020/2@fidonet 127.0.0.1:24555 labpw\n"
                        "node 1:100/1@fidonet 127.0.0.1:24555 labpw\n"));
  // Both configurations give the same session password, so the files land in B/in, where the later
  // steps look, and not in B/in-unsec. B runs as a server only and never calls the port in its
  // node line.
  ASSERT_TRUE(WriteFile(d.File("B/binkd.cfg"),
                        common + "domain fidonet " + dir + "/B/outbound 2\n"
                        "address 2:5020/2@fidonet 1:100/1@fidonet\nlisten 127.0.0.1\n"
                        "iport 24555\ninbound " + dir + "/B/in\ninbound-nonsecure " + dir +
                        "/B/in-unsec\ntemp-inbound " + dir + "/B/tmp\npid-file " + dir +
                        "/B/binkd.pid\nlog " + dir + "/B/binkd.log\n"
                        "node 2:5020/1@fidonet 127.0.0.1:24554 labpw\n"));
  // A new namespace starts with loopback down, so it is brought up first; the ports then cannot
  // clash with others on the machine. The pause gives B time to listen. The polling side's status
  // is saved before B is killed, so it decides the result, and the inner limit of 20 seconds ends
  // a hung call well before the outer 50.
  const ProgramResult session = RunShellScript(
      "timeout 50 unshare -n sh -c 'ip link set lo up; binkd -s B/binkd.cfg >/dev/null 2>&1 &"
      " s=$!; sleep 0.5; timeout 20 binkd -p -P 2:5020/2 A/binkd.cfg >/dev/null 2>&1;"
      " r=$?; kill $s; wait; exit $r'",
      dir);
  ASSERT_EQ(0, session.status) << session.out << session.err
                               << ReadFileOrMissing(d.File("A/binkd.log"));
  EXPECT_EQ("the attached report\n", ReadFileOrMissing(d.File("B/in/report.txt")))
      << ReadFileOrMissing(d.File("B/binkd.log"));
  EXPECT_FALSE(FileExists(attached));  // sent and killed
  for (const char* out : {"A/outbound", "A/outbound.001"}) {
    std::vector<DirEntry> entries;
    ASSERT_TRUE(PosixOs().ListDir(d.File(out), &entries, nullptr));
    for (const DirEntry& e : entries) {  // only binkd's own notes stay
      const std::string& name = e.name;
      // The size test comes first because size() - 4 would wrap around for a shorter name.
      EXPECT_TRUE(name.size() > 4 && (name.compare(name.size() - 4, 4, ".try") == 0 ||
                                      name.compare(name.size() - 4, 4, ".hld") == 0))
          << out << "/" << name << "\n" << ReadFileOrMissing(d.File("A/binkd.log"));
    }
  }

  // crashmail at B tosses binkd's inbound.
  const std::string c = dir + "/cm";
  // Each address has its own netmail area, so the area a message lands in shows which address
  // crashmail read. Duplicates go to the BAD area, which must therefore stay empty.
  ASSERT_TRUE(WriteFile(
      d.File("cm/cm.prefs"),
      "SYSOP \"Lab Sysop\"\nLOGFILE \"" + c + "/cm.log\"\nLOGLEVEL 6\nDUPEFILE \"" + c +
          "/cm.dupes\" 2000\nDUPEMODE BAD\nDEFAULTZONE 2\nINBOUND \"" + dir +
          "/B/in\"\nOUTBOUND \"" + c + "/out\"\nTEMPDIR \"" + c + "/tmp\"\nCREATEPKTDIR \"" + c +
          "/tmp\"\nPACKETDIR \"" + c + "/pkt\"\nSTATSFILE \"" + c +
          "/cm.stats\"\n"
          "AKA 2:5020/2.0\nDOMAIN \"fidonet\"\nAKA 2:5020/2.1\nDOMAIN \"fidonet\"\n"
          "AKA 1:100/1.0\nDOMAIN \"fidonet\"\nNODE 2:5020/1.0 \"\" \"\"\n"
          "NETMAIL \"HUB\" 2:5020/2.0 MSG \"" + c + "/hub\"\n"
          "NETMAIL \"POINT\" 2:5020/2.1 MSG \"" + c + "/point\"\n"
          "NETMAIL \"Z1\" 1:100/1.0 MSG \"" + c + "/z1\"\n"
          "AREA \"BAD\" 2:5020/2.0 MSG \"" + c + "/bad\"\n"));
  const ProgramResult t =
      RunShellScript("timeout 60 crashmail SETTINGS " + ShellQuote(c + "/cm.prefs") +
                         " TOSSDIR " + ShellQuote(dir + "/B/in") + " NOSECURITY",
                     dir);
  ASSERT_EQ(0, t.status) << t.out << t.err;
  // Tossed packets are removed, while the attached file is no packet and stays behind.
  EXPECT_EQ("report.txt", DirListing(d.File("B/in"))) << ReadFileOrMissing(c + "/cm.log");
  EXPECT_EQ("", DirListing(c + "/bad")) << ReadFileOrMissing(c + "/cm.log");

  // Every message once, in the area of its address.
  std::map<std::string, const Sent*> by_subject;
  // The map points into sent, so sent must not grow from here on.
  for (const Sent& s : sent) by_subject[s.subject] = &s;
  std::map<std::string, int> seen;
  size_t checked = 0;
  for (const char* area : {"hub", "point", "z1"}) {
    MSGASMSG base;
    ASSERT_TRUE(base.Set(c + "/" + area, kBaseScan));
    for (int more = base.Rewind(); more; more = base.Next()) {
      cMSG msg;
      ASSERT_TRUE(base.ReadMsg(&msg, nullptr)) << base.MsgName();
      const std::string subject = Field(msg.subject, sizeof msg.subject);
      ++seen[subject];
      // This check must stop the test before the lookup below, where operator[] would insert a
      // null pointer for an unknown subject.
      ASSERT_EQ(1u, by_subject.count(subject)) << subject;
      const Sent& s = *by_subject[subject];
      SCOPED_TRACE(subject);
      EXPECT_EQ(s.to, msg.toAddr.ToString());
      EXPECT_EQ(std::string(area), s.to == "1:100/1"      ? "z1"
                                   : s.to == "2:5020/2.1" ? "point"
                                                          : "hub");
      EXPECT_EQ("2:5020/1", msg.fromAddr.ToString());
      EXPECT_EQ(s.from_name, Field(msg.fromName, sizeof msg.fromName));
      EXPECT_EQ(s.to_name, Field(msg.toName, sizeof msg.toName));
      EXPECT_EQ(s.body, msg.body);
      bool msgid = false, via = false;
      for (const Kludge& k : msg.kludges) msgid = msgid || (k.name + " " + k.value == s.msgid);
      for (const Kludge& k : msg.vias) {
        // rfind from position 0 tests only the start of the value. The blank after the address
        // keeps 2:5020/10 or 2:5020/1.1 from passing as ours.
        via = via || (k.name == "\001Via" && k.value.rfind("2:5020/1 ", 0) == 0);
      }
      EXPECT_TRUE(msgid);
      EXPECT_TRUE(via);
      ++checked;
    }
  }
  // Both totals are needed: one message lost and another doubled would still give 300 checked, but
  // only 299 different subjects.
  EXPECT_EQ(static_cast<size_t>(kMessages), checked);
  EXPECT_EQ(static_cast<size_t>(kMessages), seen.size());
  for (const auto& s : seen) EXPECT_EQ(1, s.second) << s.first;
}

}  // namespace
