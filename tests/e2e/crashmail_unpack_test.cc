// Interoperation with crashmail in the other direction: the packets crashmail writes into its
// outbound (node files, point directories, another zone's directory) are taken back by the real
// `sulvex -u` into the TempMail *.MSG base, every message once and whole, with crashmail's Via
// line and none of ours, and the packets leave the outbound.

#include <cstdio>
#include <cstring>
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

// One destination kind crashmail routes to itself (ROUTE "..." "*:*/*.*").
struct Dest {
  // A point of 0 means the node itself. The packet path is spelled out by hand, so the test states
  // the naming instead of computing it.
  uint16_t zone, net, node, point;
  const char* packet;  // the packet crashmail writes, below the test directory
};
// Net and node are in hexadecimal, so 139c0003 is 5020/3 and 00640005 is 100/5. A point has its
// own file in the node's .pnt directory, and zone 3 has its own outbound, out.003.
constexpr Dest kDests[] = {
    {2, 5020, 2, 0, "out/139c0002.out"},
    {2, 5020, 3, 0, "out/139c0003.out"},
    {2, 5020, 3, 7, "out/139c0003.pnt/00000007.out"},
    {3, 100, 5, 0, "out.003/00640005.out"},
    {3, 100, 5, 2, "out.003/00640005.pnt/00000002.out"},
};

std::string Field(const char* field, size_t size) {
  return std::string(field, strnlen(field, size));
}

// A point of 0 is left out, as in the addresses ToString gives: 2:5020/3 for the node and
// 2:5020/3.7 for its point 7.
std::string Addr(uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  return std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node) +
         (point ? "." + std::to_string(point) : "");
}

TEST(CrashmailUnpackTest, PacketsCrashmailWritesComeBackWhole) {
  TempDir d;
  const std::string dir = d.path();
  if (RunShellScript("command -v crashmail", dir).status != 0) {
    GTEST_SKIP() << "crashmail is not installed (scripts/install_peers.sh installs it)";
  }
  ASSERT_EQ(0, RunShellScript("mkdir in out tmp pkt netmsg bad tmpmail", dir).status);
  // Each destination in zones 2 and 3 is routed to itself, so crashmail makes a separate packet
  // for each of them.
  ASSERT_TRUE(WriteFile(
      d.File("cm.prefs"),
      CrashmailPrefsHead(dir) +
      ExpandDir("AKA 2:5020/1.0\nDOMAIN \"fidonet\"\n"
                "ROUTE \"2:5020/*.*\" \"*:*/*.*\" 2:5020/1.0\n"
                "ROUTE \"3:*/*.*\" \"*:*/*.*\" 2:5020/1.0\n"
                "NETMAIL \"NETMAIL\" 2:5020/1.0 MSG \"$D/netmsg\"\n"
                "AREA \"BAD\" 2:5020/1.0 MSG \"$D/bad\"\n",
                dir)));

  // crashmail never exports 1.msg, nor what is not Local (5.msg).
  MsgSpec first;
  first.path = "netmsg/1.msg";
  ASSERT_TRUE(WriteFile(d.File(first.path), MsgBytes(first)));
  struct Sent {
    std::string from_name, to_name, from, to, text;
  };
  std::map<std::string, Sent> sent;  // by subject
  // The 32 messages go round the five destinations by n % 5, so each packet holds several.
  for (int n = 2; n <= 33; ++n) {
    const Dest& to = kDests[n % 5];
    MsgSpec m;
    m.path = "netmsg/" + std::to_string(n) + ".msg";
    m.subject = "Export " + std::to_string(n);
    m.from = "Lab Sysop";
    m.to = "Receiver " + std::to_string(n);
    // 5.msg gets Pvt without Local, so it must stay behind.
    m.attr = kAttrPvt | (n == 5 ? 0 : kAttrLoc);
    m.from_zone = 2, m.from_net = 5020, m.from_node = 1;
    m.to_zone = to.zone, m.to_net = to.net, m.to_node = to.node;
    // Every third message comes from our point 1, which the header cannot show; FMPT and the MSGID
    // carry it.
    const bool from_point = n % 3 == 0;
    std::string text;
    // Only mail for zone 3 needs INTL, and its addresses have no points: those travel in FMPT and
    // TOPT.
    if (to.zone != 2) text += "\001INTL " + Addr(to.zone, to.net, to.node, 0) + " 2:5020/1\r";
    if (from_point) text += "\001FMPT 1\r";
    if (to.point) text += "\001TOPT " + std::to_string(to.point) + "\r";
    char serial[9];
    // Two letters, six hexadecimal digits and the NUL fill the nine bytes; message 33 gets
    // 6d000021.
    std::snprintf(serial, sizeof serial, "6d%06x", n);
    text += "\001MSGID: " + std::string(from_point ? "2:5020/1.1 " : "2:5020/1 ") + serial + "\r";
    text += "Body of message " + std::to_string(n) + "\r\rLast line\r";
    m.body = text;
    ASSERT_TRUE(WriteFile(d.File(m.path), MsgBytes(m)));
    if (n == 5) continue;
    // text is kept with its control lines, to be compared later with the raw bytes of the stored
    // file.
    sent[m.subject] = Sent{m.from, m.to, from_point ? "2:5020/1.1" : "2:5020/1",
                           Addr(to.zone, to.net, to.node, to.point), text};
  }

  ProgramResult r = RunShellScript(
      "timeout 30 crashmail SETTINGS " + ShellQuote(d.File("cm.prefs")) + " SCAN", dir);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  for (const Dest& to : kDests) {
    EXPECT_TRUE(FileExists(d.File(to.packet))) << to.packet << "\n" << r.out;
  }

  // sulvex gets the same address and outbound directory as crashmail, so it takes these packets as
  // its own.
  ASSERT_TRUE(WriteFile(d.File("unpack.cfg"),
                        ExpandDir("Address: 2:5020/1\nOutbound: \"$D/out\"\n"
                                  "TempMail: \"$D/tmpmail\"\n",
                                  dir)));
  r = RunProgram({"-u", "-c", d.File("unpack.cfg")}, dir);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  // The packets must be gone and the point directories empty, or a second run could unpack the
  // same mail again.
  for (const Dest& to : kDests) EXPECT_FALSE(FileExists(d.File(to.packet))) << to.packet;
  EXPECT_EQ("", DirListing(d.File("out/139c0003.pnt")));
  EXPECT_EQ("", DirListing(d.File("out.003/00640005.pnt")));

  MSGASMSG base;
  ASSERT_TRUE(base.Set(d.File("tmpmail"), kBaseScan));
  std::map<std::string, int> seen;
  for (int more = base.Rewind(); more; more = base.Next()) {
    cMSG msg;
    ASSERT_TRUE(base.ReadMsg(&msg, nullptr)) << base.MsgName();
    const std::string subject = Field(msg.subject, sizeof msg.subject);
    SCOPED_TRACE(subject);
    ++seen[subject];
    // An unknown subject stops the test here, before operator[] can add an empty entry to sent and
    // spoil the count at the end.
    ASSERT_TRUE(sent.count(subject));
    const Sent& s = sent[subject];
    EXPECT_EQ(s.from_name, Field(msg.fromName, sizeof msg.fromName));
    EXPECT_EQ(s.to_name, Field(msg.toName, sizeof msg.toName));
    EXPECT_EQ(s.from, msg.fromAddr.ToString());
    EXPECT_EQ(s.to, msg.toAddr.ToString());
    // "Export " has seven characters, so substr(7) leaves the message number.
    EXPECT_EQ("Body of message " + subject.substr(7) + "\r\rLast line\r", msg.body);

    // The stored text is ours as written, then crashmail's Via line, and nothing of ours.
    const std::string bytes = ReadFileOrMissing(base.MsgName());
    // The file is read raw because cMSG keeps body, kludges and Via lines apart, which hides their
    // order. The text starts after the 190-byte header.
    ASSERT_GT(bytes.size(), 190u);
    const std::string text = bytes.substr(190, bytes.find('\0', 190) - 190);
    ASSERT_EQ(0u, text.find(s.text)) << text;
    const std::string rest = text.substr(s.text.size());
    EXPECT_EQ(0u, rest.find("\001Via 2:5020/1 @")) << rest;
    EXPECT_NE(std::string::npos, rest.find("CrashMail")) << rest;
    // The first CR is also the last byte, so exactly one line was added.
    EXPECT_EQ(rest.size() - 1, rest.find('\r')) << rest;  // one line
    EXPECT_EQ(1u, msg.vias.Count());
  }
  // 32 messages were written and 5.msg is not expected, which leaves 31. Equal sizes show that
  // none is missing, and the counts of 1 that none came twice.
  EXPECT_EQ(31u, sent.size());
  EXPECT_EQ(sent.size(), seen.size());
  for (const auto& [subject, count] : seen) EXPECT_EQ(1, count) << subject;
}

}  // namespace
