// Routing end to end with crashmail, the tosser of a Linux node: the real program routes a
// *.MSG netmail base of a few hundred messages (nodes and points, two zones, three flavours)
// into the outbound, crashmail tosses the packets at the other node, and every message arrives
// there exactly once with its header, control lines, body and our Via line.

#include <cstdio>
#include <map>
#include <memory>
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

// Writes numbered messages and a matching list of Sent records, routes them, and compares what
// crashmail stored with that list. No mailer takes part: the test renames the three outbound
// packets into crashmail's inbound itself, so a failure lies in routing, packet format or tossing.
// Results pass between the steps as files, from net to sout and sout.001, then cm/in, then one
// message base per destination address. Each step needs the previous one finished, so its status
// and directory listings are checked before going on.
constexpr int kMessages = 300;

// The expected side of the comparison, filled before routing and not changed afterwards. The
// subject is the key by which an arrived message finds its record.
struct Sent {
  std::string to;       // address text
  std::string subject;  // unique
  std::string from_name, to_name;
  std::string msgid;  // its control line, unique
  std::string body;   // the body lines (CR-ended)
};

// Called twice, before and after the install attempt, so only the second answer decides whether
// the test is skipped.
bool HaveCrashmail(const std::string& dir) {
  return RunShellScript("command -v crashmail", dir).status == 0;
}

// Reads at most size bytes, so a name or subject that fills its array without a terminator is
// still taken correctly.
std::string Field(const char* f, size_t size) { return std::string(f, strnlen(f, size)); }

TEST(RouteCrashmailTest, EveryRoutedMessageArrivesOnceWithItsText) {
  TempDir d;
  if (!HaveCrashmail(d.path())) {
    RunShellScript("sh " +
                       ShellQuote(std::string(SULVEX_SOURCE_DIR) + "/scripts/install_peers.sh") +
                       " >/dev/null 2>&1",
                   d.path());
  }
  if (!HaveCrashmail(d.path())) {
    GTEST_SKIP() << "crashmail is not installed and could not be installed "
                    "(scripts/install_peers.sh needs root and a Debian mirror)";
  }
  ResetRun();
  const std::string dir = d.path();
  ASSERT_EQ(0, RunShellScript("mkdir net sout cm cm/in cm/out cm/tmp cm/pkt cm/netmsg "
                              "cm/netpoint cm/netz1 cm/bad",
                              dir)
                   .status);

  // Our node is 2:5020/2; crashmail's node 2:5020/1 has the point 2:5020/1.2 and 1:100/1.
  std::vector<Sent> sent;
  // The remainder of i by 6 settles the destination: 5 is the other zone, 1 and 4 are the point,
  // and 0, 2 and 3 are the node. This gives 50, 100 and 150 messages, so each of the three packets
  // holds many.
  for (int i = 0; i < kMessages; ++i) {
    Sent s;
    MsgSpec m;
    m.path = "net/" + std::to_string(i + 1) + ".msg";
    // Only the node is set; zone 2 and net 5020 must come from the defaults of MsgSpec for the
    // addresses expected below to hold.
    m.from_node = 2;
    std::string intl_to, topt;
    if (i % 6 == 5) {  // other zone, Crash %
      m.to_zone = 1, m.to_net = 100, m.to_node = 1;
      s.to = "1:100/1";
    } else if (i % 3 == 1) {  // a point, Hold %.0 (to its boss node)
      m.to_node = 1;
      s.to = "2:5020/1.2";
      // The header and INTL name only the boss node 2:5020/1; without this line the message would
      // be addressed to the node and not to its point 2.
      topt = "\001TOPT 2\r";
    } else {  // Normal to the node
      m.to_node = 1;
      s.to = "2:5020/1";
    }
    intl_to = std::to_string(m.to_zone) + ":" + std::to_string(m.to_net) + "/" +
              std::to_string(m.to_node);
    char serial[16];
    // Serials differ by 977 from one message to the next, from 5a000000 up to 5a04751b for message
    // 299, so no MSGID repeats and crashmail has no cause to take one for a duplicate.
    std::snprintf(serial, sizeof serial, "%08x", 0x5a000000u + static_cast<unsigned>(i) * 977u);
    s.subject = "Routed message " + std::to_string(i);
    s.from_name = "Sender " + std::to_string(i % 7);
    s.to_name = "Receiver " + std::to_string(i % 5);
    s.msgid = "\001MSGID: 2:5020/2 " + std::string(serial);
    // Message i has i % 9 + 1 lines, each naming its message, so text that ended up under the
    // wrong header shows in the comparison.
    for (int l = 0; l <= i % 9; ++l) {
      s.body += "Line " + std::to_string(l) + " of message " + std::to_string(i) + "\r";
    }
    m.subject = s.subject;
    m.from = s.from_name;
    m.to = s.to_name;
    m.attr = kAttrPvt | kAttrLoc;
    // TOPT is empty except for the point's mail. The routed text must keep s.body byte for byte,
    // while the program adds its Via line to the control lines.
    m.body = "\001INTL " + intl_to + " 2:5020/2\r" + topt + s.msgid + "\r" + s.body;
    ASSERT_TRUE(WriteFile(d.File(m.path), MsgBytes(m)));
    sent.push_back(s);
  }
  // The three masks cover all three destinations and do not overlap. Point mail is packed for its
  // boss, since %.0 turns 2:5020/1.2 into 2:5020/1; the address inside the message keeps the
  // point.
  ASSERT_TRUE(WriteFile(d.File("sulvex.cfg"),
                        "Address: 2:5020/2\nLogFile: \"" + dir + "/sulvex.log\"\nOutbound: \"" +
                            dir + "/sout\"\nScanDir: \"" + dir +
                            "/net\"\n"
                            "Mask: * * * 2:5020/1.0 * *\nAction: Route Normal 2:5020/1\n"
                            "Mask: * * * 2:5020/1.2 * *\nAction: Route Hold %.0\n"
                            "Mask: * * * 1:*/*.* * *\nAction: Route Crash %\n"));
  const ProgramResult r = RunProgram({"-c", d.File("sulvex.cfg")}, dir);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("", DirListing(d.File("net")));  // every message routed and deleted
  // Normal and Hold mail for the same node stay in separate packets. Net 5020 is 139c in hex and
  // node 1 is 0001; no flo list appears because nothing is attached.
  EXPECT_EQ("139c0001.hut 139c0001.out", DirListing(d.File("sout")));
  // The zone 1 packet lies beside sout, in a directory ending in the zone as three hex digits;
  // 0064 is net 100.
  EXPECT_EQ("00640001.cut", DirListing(d.File("sout.001")));

  // The mailer's part: the packets arrive in crashmail's inbound under .pkt names.
  const ProgramResult moved = RunShellScript(
      "mv sout/139c0001.out cm/in/00000001.pkt && mv sout/139c0001.hut cm/in/00000002.pkt && "
      "mv sout.001/00640001.cut cm/in/00000003.pkt",
      dir);
  ASSERT_EQ(0, moved.status) << moved.err;
  const std::string c = dir + "/cm";
  // The three AKA lines make crashmail accept mail for the node, its point and the other zone as
  // its own, and the three NETMAIL lines give each address its own base. DUPEMODE BAD sends
  // repeated messages to cm/bad.
  ASSERT_TRUE(
      WriteFile(d.File("cm/cm.prefs"),
                "SYSOP \"Lab Sysop\"\nLOGFILE \"" + c +
                    "/cm.log\"\nLOGLEVEL 6\n"
                    "DUPEFILE \"" +
                    c +
                    "/cm.dupes\" 2000\nDUPEMODE BAD\nDEFAULTZONE 2\n"
                    "INBOUND \"" +
                    c + "/in\"\nOUTBOUND \"" + c + "/out\"\nTEMPDIR \"" + c +
                    "/tmp\"\n"
                    "CREATEPKTDIR \"" +
                    c + "/tmp\"\nPACKETDIR \"" + c +
                    "/pkt\"\n"
                    "STATSFILE \"" +
                    c +
                    "/cm.stats\"\n"
                    "AKA 2:5020/1.0\nDOMAIN \"fidonet\"\nAKA 2:5020/1.2\nDOMAIN \"fidonet\"\n"
                    "AKA 1:100/1.0\nDOMAIN \"fidonet\"\n"
                    "NODE 2:5020/2.0 \"\" \"\"\n"
                    "NETMAIL \"NETMAIL\" 2:5020/1.0 MSG \"" +
                    c +
                    "/netmsg\"\n"
                    "NETMAIL \"NETPOINT\" 2:5020/1.2 MSG \"" +
                    c +
                    "/netpoint\"\n"
                    "NETMAIL \"NETZ1\" 1:100/1.0 MSG \"" +
                    c +
                    "/netz1\"\n"
                    "AREA \"BAD\" 2:5020/1.0 MSG \"" +
                    c + "/bad\"\n"));
  // The time limit turns a hung tosser into a nonzero status and so into a failure.
  const ProgramResult t =
      RunShellScript("timeout 60 crashmail SETTINGS " + ShellQuote(c + "/cm.prefs") + " TOSSDIR " +
                         ShellQuote(c + "/in") + " NOSECURITY",
                     dir);
  ASSERT_EQ(0, t.status) << t.out << t.err;
  // An empty inbound shows that all three packets were taken, and an empty BAD area that none of
  // their messages was rejected or seen twice.
  EXPECT_EQ("", DirListing(c + "/in")) << ReadFileOrMissing(c + "/cm.log");
  EXPECT_EQ("", DirListing(c + "/bad")) << ReadFileOrMissing(c + "/cm.log");

  // Every message once, in the area of its address.
  std::map<std::string, int> seen;
  size_t checked = 0;
  for (const char* area : {"netmsg", "netpoint", "netz1"}) {
    MSGASMSG base;
    ASSERT_TRUE(base.Set(c + "/" + area, kBaseScan));
    for (int more = base.Rewind(); more; more = base.Next()) {
      cMSG msg;
      ASSERT_TRUE(base.ReadMsg(&msg, nullptr)) << base.MsgName();
      const std::string subject = Field(msg.subject, sizeof msg.subject);
      ++seen[subject];
      // Subjects are unique, so the search can find one record at most. The pointer stays null for
      // an unknown subject, and the ASSERT ends the test before it is used.
      const Sent* s = nullptr;
      for (const Sent& x : sent) {
        if (x.subject == subject) s = &x;
      }
      ASSERT_NE(nullptr, s) << subject;
      SCOPED_TRACE(subject);
      EXPECT_EQ(s->to, msg.toAddr.ToString());
      // The expected area follows from the address, so a point message that lost its TOPT on the
      // way would turn up in netmsg and fail here.
      EXPECT_EQ(std::string(area), s->to == "1:100/1"      ? "netz1"
                                   : s->to == "2:5020/1.2" ? "netpoint"
                                                           : "netmsg");
      EXPECT_EQ("2:5020/2", msg.fromAddr.ToString());
      EXPECT_EQ(s->from_name, Field(msg.fromName, sizeof msg.fromName));
      EXPECT_EQ(s->to_name, Field(msg.toName, sizeof msg.toName));
      EXPECT_EQ(s->body, msg.body);
      bool msgid = false, via = false;
      for (const Kludge& k : msg.kludges) {
        // Name and value joined by a blank must give the whole line as written, including the
        // leading control character.
        msgid = msgid || (k.name + " " + k.value == s->msgid);
      }
      for (const Kludge& k : msg.vias) {
        // Looks for our address at the start of any Via line, so lines added by other systems do
        // no harm; the blank after 2:5020/2 rules out longer addresses such as 2:5020/20.
        via = via || (k.name == "\001Via" && k.value.rfind("2:5020/2 ", 0) == 0);
      }
      EXPECT_TRUE(msgid);
      EXPECT_TRUE(via);
      ++checked;
    }
  }
  // The first total catches lost or extra messages and the second a loss hidden by a duplicate;
  // the loop then names the subject that came more than once.
  EXPECT_EQ(static_cast<size_t>(kMessages), checked);
  EXPECT_EQ(static_cast<size_t>(kMessages), seen.size());
  for (const auto& s : seen) EXPECT_EQ(1, s.second) << s.first;
}

}  // namespace
