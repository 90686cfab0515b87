// Several features as one sysop uses them together: the real program scans an inbound of
// packets, the nodelist and point list decide by "&" and "#" masks which hub each message is
// routed through, and unpacking the outbound gives every routed message back.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform.h"
#include "core/test_util.h"
#include "msg/cmsg.h"

#include "msg_files.h"
#include "pkt/pkt_reader.h"

namespace {

void Put16(std::string* s, uint16_t v) {
  s->push_back(static_cast<char>(v & 0xFF));
  s->push_back(static_cast<char>(v >> 8));
}

// A type 2+ packet from 2:5020/99 to 2:5020/1000 without password, one message per entry
// (to node, to point, subject), each with its INTL and TOPT lines.
std::string InboundPacket(const std::vector<std::pair<std::pair<int, int>, std::string>>& msgs) {
  std::string p;
  for (uint16_t v : {99, 1000, 2026, 11, 18, 21, 0, 0, 0, 2, 5020, 5020}) Put16(&p, v);
  p += std::string(10, '\0');  // product, revision, password
  for (uint16_t v : {2, 2, 0, 0x0100, 0, 1, 2, 2, 0, 0}) Put16(&p, v);
  p += std::string(4, '\0');
  for (const auto& m : msgs) {
    const int node = m.first.first, point = m.first.second;
    for (uint16_t v : {2, 99, node, 5020, 5020, 1, 0}) Put16(&p, static_cast<uint16_t>(v));
    p += std::string("18 Dec 26  21:00:00") + '\0';
    p += std::string("Addressee") + '\0' + "Sender" + '\0' + m.second + '\0';
    p += "\001INTL 2:5020/" + std::to_string(node) + " 2:5020/99\r" +
         (point ? "\001TOPT " + std::to_string(point) + "\r" : std::string()) +
         "\001MSGID: 2:5020/99 " + m.second + "\rText of " + m.second + "\r" + '\0';
  }
  p += std::string(2, '\0');
  return p;
}

// The subjects in a packet file, sorted and blank-separated; "<missing>" for no file.
std::string Subjects(const std::string& path) {
  std::string bytes;
  if (!ReadFile(path, &bytes)) return "<missing>";
  PktReader r(bytes);
  std::vector<std::string> subjects;
  cMSG m;
  for (PktRead got; (got = r.Next(&m, PktLongField::kSkipRest)) == PktRead::kMessage;) {
    subjects.push_back(m.subject);
  }
  std::sort(subjects.begin(), subjects.end());
  std::string out;
  for (const std::string& s : subjects) out += (out.empty() ? "" : " ") + s;
  return out;
}

TEST(NodelistRouteE2eTest, HubMasksRouteAnInboundAndUnpackingGivesItBack) {
  TempDir dir;
  ASSERT_EQ(0, RunShellScript("mkdir in out back", dir.path()).status);
  ASSERT_TRUE(WriteFile(dir.File("net5020.txt"),
                        ";A a net of our own\r\nZone,2,Z\r\nHost,5020,Moscow\r\n,7,Plain\r\n"
                        "Hub,274,One\r\n,245,Under_one\r\nHub,545,Two\r\n,526,Under_two\r\n"));
  ASSERT_TRUE(WriteFile(dir.File("points.txt"), "Boss,2:5020/245\r\n,1,Point_one\r\n"));
  ASSERT_TRUE(WriteFile(dir.File("in/0000abcd.pkt"), InboundPacket({{{245, 0}, "n245"},
                                                                    {{245, 1}, "p245.1"},
                                                                    {{245, 5}, "p245.5"},
                                                                    {{526, 0}, "n526"},
                                                                    {{7, 0}, "n7"},
                                                                    {{9999, 0}, "n9999"}})));
  const std::string settings =
      "Address: 2:5020/1000\nLogFile: \"$D/sulvex.log\"\nOutbound: \"$D/out\"\n"
      "TempMail: \"$D/back\"\nNodelist: \"$D/net5020.txt\"\nNodelist: \"$D/points.txt\" 2\n"
      "IndexFile: \"$D/nodes.ndl\"\nCheckPoints: Hard\n";
  const std::string rules =
      "ScanDir: \"##$D/in\"\n"
      "Mask: * * * 2:5020/274.& * *\nAction: Route Normal 2:5020/274\n"
      "Mask: * * * 2:5020/545.& * *\nAction: Route Crash 2:5020/545\n"
      "Mask: * * * # * *\nAction: Route Hold %\n"
      "Mask: * * * * * *\nAction: Ignore\n";
  WriteFile(dir.File("route.cfg"), ExpandDir(settings + rules, dir.path()));
  ProgramResult r = RunProgram({"-c", dir.File("route.cfg")}, dir.path());
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("", MissingLines(r.out, {"Compile nodelist '" + dir.File("net5020.txt") + "'...",
                                     "Route message from 2:5020/99 to 2:5020/245 via 2:5020/274",
                                     "Route message from 2:5020/99 to 2:5020/245.1 via 2:5020/274",
                                     "Route message from 2:5020/99 to 2:5020/526 via 2:5020/545",
                                     "Route message from 2:5020/99 to 2:5020/7 via 2:5020/7"}));
  // Hub 274's node and its listed point, hub 545's node, the host's own node direct; the
  // unlisted point and the unlisted node stay in the inbound packet.
  EXPECT_EQ("n245 p245.1", Subjects(dir.File("out/139c0112.out")));
  EXPECT_EQ("n526", Subjects(dir.File("out/139c0221.cut")));
  EXPECT_EQ("n7", Subjects(dir.File("out/139c0007.hut")));
  EXPECT_EQ("n9999 p245.5", Subjects(dir.File("in/0000abcd.pkt")));

  // A second run compiles nothing and routes nothing more.
  r = RunProgram({"-c", dir.File("route.cfg")}, dir.path());
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("Compile nodelist '")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Route message")) << r.out;

  // Unpacking takes the four routed messages back into TempMail and empties the outbound.
  WriteFile(dir.File("unpack.cfg"), ExpandDir(settings, dir.path()));
  r = RunProgram({"-u", "-c", dir.File("unpack.cfg")}, dir.path());
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("", DirListing(dir.File("out")));
  EXPECT_EQ("1.msg 2.msg 3.msg 4.msg", DirListing(dir.File("back")));
  std::string all;
  for (int i = 1; i <= 4; ++i)
    all += ReadFileOrMissing(dir.File("back/" + std::to_string(i) + ".msg"));
  for (const char* s : {"Text of n245\r", "Text of p245.1\r", "Text of n526\r", "Text of n7\r"}) {
    EXPECT_NE(std::string::npos, all.find(s)) << s;
  }
  EXPECT_EQ(std::string::npos, all.find("\001Via 2:5020/1000")) << "our own Via is removed";
}

}  // namespace
