// Routing as a user meets it: the real program scans a *.MSG netmail directory and routes its
// messages into the outbound, with polls, the traffic log and the route ScanDirs.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "msg/kludges.h"

#include "msg_files.h"
#include "pkt/pkt_reader.h"

namespace {

// A netmail from 2:5020/1 to 2:5020/node[.point] with its INTL (and TOPT) line.
MsgSpec Netmail(const std::string& path, const std::string& subject, uint16_t node,
                uint16_t point = 0, uint16_t attr = kAttrLoc, const std::string& extra = "") {
  // Sets only the destination node in the header; the point is written solely as a TOPT line, and
  // whatever is not assigned here keeps the MsgSpec default. INTL names the destination first and
  // the sender second.
  MsgSpec m;
  m.path = path;
  m.subject = subject;
  m.attr = attr;
  m.to_node = node;
  // For subject "two", node 3 and point 4 the body is the INTL line for 2:5020/3, then "TOPT 4",
  // then "Text of two", each ended by a carriage return. Point 0 leaves the TOPT line out, and
  // extra must bring its own \001 and \r because it is pasted in unchanged.
  m.body = "\001INTL 2:5020/" + std::to_string(node) + " 2:5020/1\r" +
           (point ? "\001TOPT " + std::to_string(point) + "\r" : "") + extra + "Text of " +
           subject + "\r";
  return m;
}

// The subjects of the messages of a packet, each with "+via" when our Via line is in its
// text; "<missing>" for no file, "!" entries for damage.
std::string PacketSubjects(const std::string& path) {
  // The result is one string, so a single comparison checks the messages, their order, the Via
  // lines and the packet's condition at once.
  std::string bytes;
  if (!ReadFile(path, &bytes)) return "<missing>";
  PktReader r(bytes);
  // A bad header is recorded but reading goes on, so the result can hold "!header " followed by
  // subjects or by "!damaged".
  std::string out = r.HeaderValid() ? "" : "!header ";
  cMSG m;
  for (;;) {
    const PktRead got = r.Next(&m, PktLongField::kSkipRest);
    if (got == PktRead::kEnd) break;
    // Returns at once, keeping the subjects read so far: a packet that breaks after its first
    // message gives "one+via !damaged".
    if (got == PktRead::kDamaged) return out + "!damaged";
    bool via = false;
    for (const Kludge& k : m.vias) {
      // rfind with position 0 is a prefix test. The blank after the address matters: without it a
      // Via line of 2:5020/10001 would count as ours. The address must match the one the test
      // writes into sulvex.cfg.
      via = via || (k.name == "\001Via" && k.value.rfind("2:5020/1000 ", 0) == 0);
    }
    out += std::string(m.subject) + (via ? "+via " : " ");
  }
  // Drops the blank after the last subject, so two routed messages give "one+via two+via". A
  // packet without messages leaves out empty, and pop_back on an empty string is undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

// One row of the table: what is on disk before the run and what must be seen after it. Paths are
// relative to the row's own temporary directory, and an empty list checks nothing.
struct RouteCase {
  const char* name;
  std::string rules;  // after Address:, LogLevel: and Outbound:; $D = the directory
  // A row that plants a busy flag must list it first, since the flag check at the end of the test
  // looks at the first entry only.
  std::vector<std::pair<std::string, std::string>> files;  // made before the run
  std::vector<MsgSpec> msgs;
  std::vector<std::string> lines;  // screen lines expected, in this order
  // Packets (subjects, see PacketSubjects) and other files (bytes) afterwards.
  std::vector<std::pair<std::string, std::string>> packets;
  // $D is expanded in the expected bytes, which lets a row name the full paths inside a flow file;
  // the packets list above is compared without expansion.
  std::vector<std::pair<std::string, std::string>> expect;  // "<missing>": must not exist
};

// Outbound names are the net and node in hexadecimal, four digits each: 5020 is 139c and 99 is 63,
// hence 139c0063. A point gets its own file in a .pnt directory, so 2:5020/2.5 becomes
// 139c0002.pnt/00000005. Packets end in .out for normal, .cut for crash and .hut for hold; the
// flow files expected here end in .clo and .hlo.
std::vector<RouteCase> Cases() {
  // A std::string rather than a literal, so that rows can join it to further literals with +. It
  // ends after the Mask line, so the text that follows must start with an Action.
  const std::string scan = "ScanDir: \"$D/net\"\nMask: * * * * * *\n";
  return {
      {"route normal to a hub, messages deleted",
       scan + "Action: Route Normal 2:5020/99\n",
       {},
       {Netmail("net/1.msg", "one", 2), Netmail("net/2.msg", "two", 3, 4)},
       {"Route message from 2:5020/1 to 2:5020/2 via 2:5020/99",
        "Route message from 2:5020/1 to 2:5020/3.4 via 2:5020/99"},
       {{"out/139c0063.out", "one+via two+via"}},
       {{"net/1.msg", "<missing>"}, {"net/2.msg", "<missing>"}}},
      {"crash % to points, hold %.0 to their boss nodes",
       "ScanDir: \"$D/net\"\nMask: * * * * \"c*\" *\nAction: Route Crash %\n"
       "Mask: * * * * \"h*\" *\nAction: Route Hold %.0\n",
       {},
       {Netmail("net/1.msg", "c1", 2, 5), Netmail("net/2.msg", "h1", 2, 5),
        Netmail("net/3.msg", "c2", 7)},
       {"Route message from 2:5020/1 to 2:5020/2.5 via 2:5020/2.5",
        "Route message from 2:5020/1 to 2:5020/2.5 via 2:5020/2",
        "Route message from 2:5020/1 to 2:5020/7 via 2:5020/7"},
       {{"out/139c0002.pnt/00000005.cut", "c1+via"},
        {"out/139c0002.hut", "h1+via"},
        {"out/139c0007.cut", "c2+via"}},
       {}},
      {"KillRoutedMessage Flag deletes only K/S",
       "KillRoutedMessage: Flag\n" + scan + "Action: Route Normal 2:5020/99\n",
       {},
       {Netmail("net/1.msg", "keep", 2), Netmail("net/2.msg", "kill", 2, 0, kAttrLoc | kAttrKs)},
       {},
       {{"out/139c0063.out", "keep+via kill+via"}},
       {{"net/2.msg", "<missing>"}}},
      {"KillRoutedMessage Never keeps them",
       "KillRoutedMessage: Never\n" + scan + "Action: Route Normal 2:5020/99\n",
       {},
       {Netmail("net/1.msg", "keep", 2, 0, kAttrLoc | kAttrKs)},
       {},
       {{"out/139c0063.out", "keep+via"}},
       {}},
      {"a busy node keeps its message and the scan goes on",
       scan + "Action: Route Normal %\n",
       {{"out/139c0002.bsy", "binkd"}},
       {Netmail("net/1.msg", "busy", 2), Netmail("net/2.msg", "free", 3)},
       {"2:5020/2 is Busy now.", "Route message from 2:5020/1 to 2:5020/3 via 2:5020/3"},
       {{"out/139c0002.out", "<missing>"}, {"out/139c0003.out", "free+via"}},
       {{"out/139c0002.bsy", "binkd"}, {"net/2.msg", "<missing>"}}},
      {"null and broken packets are left alone",
       scan + "Action: Route Normal %\n",
       {{"out/139c0002.out", ""}, {"out/139c0003.out", "garbage"}},
       {Netmail("net/1.msg", "null", 2), Netmail("net/2.msg", "broken", 3)},
       {"?UT file for address 2:5020/2 is null size. Message $D/net/1.msg skipped.",
        "?LO file for address 2:5020/3 is invalid. Message $D/net/2.msg skipped."},
       {},
       {{"out/139c0002.out", ""}, {"out/139c0003.out", "garbage"}}},
      {"an outbound that is a file: busy, nothing lost",
       "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Route Normal 2:5020/99\n",
       {{"outfile", "x"}},
       {Netmail("net/1.msg", "one", 2)},
       {"2:5020/99 is Busy now."},
       {},
       {{"outfile", "x"}}},
      {"route ScanDirs see the via address",
       "ScanDir: @BeforeRoute\nMask: * * * * * *\nAction: Display \"before [@MsgRoutedVia]\"\n"
       "ScanDir: @AfterRoute\nMask: * * * * * *\nAction: Display \"after [@MsgRoutedVia]\"\n" +
           scan + "Action: Route Normal 2:5020/99\nAction: Display \"then [@MsgRoutedVia]\"\n",
       {},
       {Netmail("net/1.msg", "one", 2)},
       {"Route message from 2:5020/1 to 2:5020/2 via 2:5020/99", " Execute 'BeforeRoute' ScanDir.",
        "before [2:5020/99]", " Execute 'AfterRoute' ScanDir.", "after [2:5020/99]", "then []"},
       {{"out/139c0063.out", "one+via"}},
       {}},
      {"without route ScanDirs routedVia stays set",
       scan + "Action: Route Normal 2:5020/99\nAction: Display \"then [@MsgRoutedVia]\"\n",
       {},
       {Netmail("net/1.msg", "one", 2, 0, kAttrLoc)},
       {"then [2:5020/99]"},
       {},
       {}},
      {"traffic log, appended",
       "TrafficLog: \"$D/traffic.log\"\n" + scan + "Action: Route Normal 2:5020/99\n",
       {{"traffic.log", "old\n"}},
       {Netmail("net/1.msg", "one", 2)},
       {},
       {},
       {}},
      {"poll leaves the message alone",
       scan + "Action: Poll Crash 2:5020/99\nAction: Poll Hold %.0\n",
       {},
       {Netmail("net/1.msg", "one", 2, 5)},
       {"Poll 2:5020/99", "Poll 2:5020/2"},
       {},
       {{"out/139c0063.clo", ""}, {"out/139c0002.hlo", ""}, {"out/139c0063.out", "<missing>"}}},
      {"files that differ only in letter case are both sent",
       "FileInbound: \"$D/in\"\n" + scan + "Action: Route Crash 2:5020/99\n",
       {{"in/a.zip", "lower"}, {"in/A.ZIP", "upper"}},
       {Netmail("net/1.msg", "a.zip", 2, 0, kAttrAtt),
        Netmail("net/2.msg", "A.ZIP", 2, 0, kAttrAtt)},
       {},
       {{"out/139c0063.cut", "a.zip+via A.ZIP+via"}},
       {{"out/139c0063.clo", "$D/in/a.zip\n$D/in/A.ZIP\n"}}},
      {"attached files go into the flow file",
       "FileInbound: \"$D/in\"\n" + scan + "Action: Route Crash 2:5020/99\n",
       {{"in/a.zip", "zip"}},
       {Netmail("net/1.msg", "a.zip /etc/passwd", 2, 0, kAttrAtt, "\001FLAGS KFS\r")},
       {},
       {{"out/139c0063.cut", "a.zip /etc/passwd+via"}},
       {{"out/139c0063.clo", "^$D/in/a.zip\n^$D/in/passwd\n"}}},
  };
}

// Each row gets a fresh directory and one run of the program, then its screen, packets, files and
// busy flags are checked in turn. A failed ASSERT ends the whole test and skips the remaining
// rows, so it guards the setup only; the results use EXPECT.
TEST(RouteE2eTest, Cases) {
  for (const RouteCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string d = dir.path();
    ASSERT_EQ(0, RunShellScript("mkdir net out in", d).status);
    for (const auto& f : c.files) {
      // Makes every parent directory, shortest first: "in/a.zip" yields "in". The result is
      // ignored because the directory may exist already; a real failure shows up in the WriteFile
      // below.
      for (size_t i = f.first.find('/'); i != std::string::npos; i = f.first.find('/', i + 1)) {
        PosixOs().MakeDir(dir.File(f.first.substr(0, i)), nullptr);
      }
      ASSERT_TRUE(WriteFile(dir.File(f.first), f.second));
    }
    for (const MsgSpec& m : c.msgs) ASSERT_TRUE(WriteFile(dir.File(m.path), MsgBytes(m)));
    // Chosen by a part of the row's name, so renaming that row would silently point it at the
    // ordinary outbound directory.
    const bool outfile = std::string(c.name).find("outbound that is a file") != std::string::npos;
    ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"),
                          "Address: 2:5020/1000\nLogLevel: 5\nOutbound: \"" + d +
                              (outfile ? "/outfile" : "/out") + "\"\n" + ExpandDir(c.rules, d)));
    const ProgramResult r = RunProgram({"-c", dir.File("sulvex.cfg")}, d);
    // Zero is expected of the rows with busy nodes and broken packets too: a message that cannot
    // be routed does not fail the run.
    EXPECT_EQ(0, r.status) << r.out << r.err;
    std::vector<std::string> lines;
    for (const std::string& l : c.lines) lines.push_back(ExpandDir(l, d));
    EXPECT_EQ("", MissingLines(r.out, lines));
    for (const auto& p : c.packets) {
      SCOPED_TRACE(p.first);
      EXPECT_EQ(p.second, PacketSubjects(dir.File(p.first)));
    }
    for (const auto& e : c.expect) {
      SCOPED_TRACE(e.first);
      if (e.second == "<missing>") {
        EXPECT_FALSE(FileExists(dir.File(e.first)));
      } else {
        EXPECT_EQ(ExpandDir(e.second, d), ReadFileOrMissing(dir.File(e.first)));
      }
    }
    // Every message that did not reach a packet is still in its base; no flag stays.
    for (const std::string name : {"139c0002.bsy", "139c0003.bsy", "139c0063.bsy"}) {
      // A flag the row planted itself belongs to another program and must survive; that row's
      // expect list checks its bytes.
      if (c.files.empty() || c.files[0].first != "out/" + name) {
        EXPECT_FALSE(FileExists(dir.File("out/" + name))) << name;
      }
    }
    // Runs only for the row with exactly this name, so the two strings have to change together.
    if (std::string(c.name) == "traffic log, appended") {
      const std::string log = ReadFileOrMissing(dir.File("traffic.log"));
      // Position 0 proves that the old line is still first and the new entry follows it directly,
      // so the log was appended to and not rewritten.
      EXPECT_EQ(0u, log.find("old\n-------------------- Packed on ")) << log;
      // Size 12 is "Text of one" (11 characters) plus its carriage return; the INTL line is not
      // counted.
      EXPECT_NE(std::string::npos,
                log.find("From : Joe Sender, 2:5020/1\nTo   : Sysop, 2:5020/2\nSubj : one\n"
                         "Date : 01 Jan 24  10:00:00\nSize : 12\nVia  : 2:5020/99\n" +
                         std::string(72, '-') + "\n"))
          << log;
    }
  }
}

// The net directory stays empty, so the refusal must come from the rules alone and not from
// handling a message.
TEST(RouteE2eTest, ConfigurationRefusals) {
  struct Case {
    std::string rules;
    std::string message;
  };
  // One row for each refusal: Route inside a route ScanDir, a wildcard as routing address, and "$"
  // as poll address.
  const Case kCases[] = {
      {"ScanDir: @BeforeRoute\nMask: * * * * * *\nAction: Route Hold 2:5020/1\n",
       "^ You can not use the Action Route in 'ScanDir: @AfterRoute|@BeforeRoute'\n"},
      {"ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Route Hold 2:345/*\n",
       "^ Invalid routing address.\n"},
      {"ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Poll Hold $\n",
       "^ Invalid poll address.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rules);
    TempDir dir;
    ASSERT_EQ(0, RunShellScript("mkdir net", dir.path()).status);
    ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"), "Address: 2:5020/1000\nOutbound: \"" +
                                                      dir.File("out") + "\"\n" +
                                                      ExpandDir(c.rules, dir.path())));
    const ProgramResult r = RunProgram({"-c", dir.File("sulvex.cfg")}, dir.path());
    EXPECT_NE(0, r.status);
    // Searches standard output only, and the newline at the end of each message ensures that
    // nothing follows it on its line.
    EXPECT_NE(std::string::npos, r.out.find(c.message)) << r.out;
  }
}

}  // namespace
