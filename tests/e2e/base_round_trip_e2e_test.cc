// A message moved by the real program from a *.MSG directory through Squish and JAM areas, in
// every order, and back into a *.MSG directory keeps every field, control line and body line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/test_util.h"
#include "msg_files.h"

namespace {

struct Trip {
  const char* name;
  std::vector<std::string> areas;  // the bases the message passes, in order
};

// A netmail from a point in another zone, with odd seconds, attributes in the header and in
// FLAGS, and the trailing lines a tosser leaves.
MsgSpec Traveller() {
  MsgSpec m;
  m.path = "net/1.msg";
  m.from = "Point Sender";
  m.to = "Zone Addressee";
  m.subject = "Round trip through the areas";
  m.date = "05 Mar 20  14:07:09";
  m.attr = kAttrPvt | kAttrCrash | kAttrKs | kAttrLoc;
  m.from_zone = 2;
  m.from_net = 5020;
  m.from_node = 1000;
  m.to_zone = 1;
  m.to_net = 234;
  m.to_node = 5;
  m.body = "\001INTL 1:234/5 2:5020/1000\r\001FMPT 7\r\001MSGID: 2:5020/1000.7 1234abcd\r"
           "\001REPLY: 1:234/5 0badf00d\r\001FLAGS DIR IMM\r\001PID: test 1\r"
           "First line\r\rThird line\r--- test\r * Origin: here (2:5020/1000.7)\r"
           "SEEN-BY: 5020/1000\r\001PATH: 5020/1000\r";
  return m;
}

TEST(BaseRoundTripE2eTest, EveryFieldSurvivesSquishAndJam) {
  const Trip trips[] = {
      {"Squish", {"$$D/sq/area"}},
      {"JAM", {"@$D/jam/area"}},
      {"Squish then JAM", {"$$D/sq/area", "@$D/jam/area"}},
      {"JAM then Squish", {"@$D/jam/area", "$$D/sq/area"}},
  };
  for (const Trip& trip : trips) {
    SCOPED_TRACE(trip.name);
    TempDir dir;
    ASSERT_EQ(0, RunShellScript("mkdir net back sq jam", dir.path()).status);
    const MsgSpec m = Traveller();
    const std::string original = MsgBytes(m);
    ASSERT_TRUE(WriteFile(dir.File(m.path), original));
    std::vector<std::string> stops = {"$D/net"};
    stops.insert(stops.end(), trip.areas.begin(), trip.areas.end());
    stops.push_back("$D/back");
    std::string cfg = "Address: 2:5020/1000\nLogFile: \"$D/sulvex.log\"\nCreateMissingBase\n";
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
      cfg += "ScanDir: \"" + stops[i] + "\"\nMask: * * * * * *\nAction: Move \"" + stops[i + 1] +
             "\"\n";
    }
    WriteFile(dir.File("sulvex.cfg"), ExpandDir(cfg, dir.path()));
    const ProgramResult r = RunProgram({"-c", dir.File("sulvex.cfg")}, dir.path());
    ASSERT_EQ(0, r.status) << r.out << r.err;
    const std::string back = ReadFileOrMissing(dir.File("back/1.msg"));
    ASSERT_GE(back.size(), 190u) << r.out;
    // Names, subject, date text, nodes, nets and attributes as they were; the zone/point block
    // is not kept by the areas (zones and points travel in the control lines).
    EXPECT_EQ(original.substr(0, 176), back.substr(0, 176));
    EXPECT_EQ(original.substr(184, 6), back.substr(184, 6));
    EXPECT_EQ(original.substr(190), back.substr(190));
  }
}

}  // namespace
