// Nodelists as a user meets them: the real program compiles the configured nodelists into the
// index at start-up, reuses the index while they stay unchanged, and masks with "#" and "&"
// ask the real NODELIST.122 and a point list of our own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform.h"
#include "core/test_util.h"
#include "msg_files.h"

namespace {

// Each test gets its own directory with the nodelists, a point list and an empty message
// directory. The constructor uses EXPECT because ASSERT returns from the function, which a
// constructor does not allow.
class NodelistE2eTest : public ::testing::Test {
 protected:
  NodelistE2eTest() {
    std::string real;
    EXPECT_EQ(1, ReadFile(FixturePath("NODELIST.122"), &real));
    EXPECT_EQ(1, WriteFile(dir_.File("NODELIST.122"), real));
    // This file and NODELIST.TXT also fit the mask NODELIST.*, yet the tests expect NODELIST.122
    // to be chosen: 120 is the lower number and TXT is no number.
    EXPECT_EQ(1, WriteFile(dir_.File("NODELIST.120"), "Zone,9\n"));
    EXPECT_EQ(1, WriteFile(dir_.File("NODELIST.TXT"), "not a nodelist\n"));
    // Node 2:221/6 gets points 1 and 2, so 2:221/6.1 is listed and 2:221/6.3 is not.
    EXPECT_EQ(1, WriteFile(dir_.File("points.lst"),
                           ";S points\r\nBoss,2:221/6\r\n,1,One\r\nPoint,2,Two\r\n"));
    EXPECT_EQ(1, Os().MakeDir(dir_.File("net"), nullptr));
  }

  // A message to the address (zone, net, node, point).
  void Msg(int n, uint16_t zone, uint16_t net, uint16_t node, uint16_t point = 0) {
    // The destination goes into the header fields and again into INTL, with TOPT added only for a
    // point other than 0, so both places agree.
    MsgSpec m;
    m.path = "net/" + std::to_string(n) + ".msg";
    m.to_zone = zone;
    m.to_net = net;
    m.to_node = node;
    m.body = "\001INTL " + std::to_string(zone) + ":" + std::to_string(net) + "/" +
             std::to_string(node) + " 2:5020/1\r" +
             (point ? "\001TOPT " + std::to_string(point) + "\r" : std::string()) + "Hi\r";
    EXPECT_EQ(1, WriteFile(dir_.File(m.path), MsgBytes(m)));
  }

  // Only the configuration is rewritten by each call. The index and the messages stay in dir_, so
  // a second Run in a test meets the index left by the first.
  ProgramResult Run(const std::string& rules, const std::string& settings = "") {
    std::string cfg = "Address: 2:5020/1\nNodelistPath: \"" + dir_.path() +
                      "\"\nNodelist: \"NODELIST.*\"\nNodelist: \"points.lst\" 2\n" + settings +
                      "IndexFile: \"" + dir_.File("nodes.ndl") + "\"\nScanDir: \"" +
                      dir_.File("net") + "\"\n" + rules;
    EXPECT_EQ(1, WriteFile(dir_.File("sulvex.cfg"), cfg));
    return RunProgram({"-c", dir_.File("sulvex.cfg")}, dir_.path());
  }

  TempDir dir_;
};

// Each rule displays a word of its own, so the output tells which mask matched an address.
const char kRules[] =
    "Mask: * * * 2:221/1.& * *\nAction: Display \"hub @ToAddr\"\n"
    "Mask: * * * 2:221/0.& * *\nAction: Display \"host @ToAddr\"\n"
    "Mask: * * * 2:24/0.& * *\nAction: Display \"region @ToAddr\"\n"
    "Mask: * * * # * *\nAction: Display \"listed @ToAddr\"\n"
    "Mask: * * * !# * *\nAction: Display \"unlisted @ToAddr\"\n";

TEST_F(NodelistE2eTest, MasksAskTheNodelistsAndTheIndexIsReused) {
  // In turn: a node below hub 2:221/1, a node directly below the host, a listed point of it, an
  // unlisted point of it, a point of a node without a point list, a node missing from the net, and
  // an address in a zone that is not listed.
  Msg(1, 2, 221, 360);
  Msg(2, 2, 221, 6);
  Msg(3, 2, 221, 6, 1);
  Msg(4, 2, 221, 6, 3);
  Msg(5, 2, 221, 360, 1);
  Msg(6, 2, 221, 999);
  Msg(7, 9, 9, 1);
  ProgramResult r = Run(kRules, "CheckPoints: Hard\n");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("", MissingLines(r.out, {"Index file not found. Create new index file.",
                                     "Compile nodelist '" + dir_.File("NODELIST.122") + "'...",
                                     "Done", "Compile nodelist '" + dir_.File("points.lst") + "'...",
                                     "Done", "hub 2:221/360", "host 2:221/6", "host 2:221/6.1",
                                     "unlisted 2:221/6.3", "unlisted 2:221/360.1",
                                     "unlisted 2:221/999", "unlisted 9:9/1"}));

  // Unchanged nodelists: the index is loaded as it is.
  r = Run(kRules, "CheckPoints: Soft\n");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("Compile nodelist '")) << r.out;
  // Soft changes one result: 2:221/360.1 now passes with its node, which has no point list, while
  // 2:221/6.3 stays unlisted because its node has one.
  EXPECT_EQ("", MissingLines(r.out, {"hub 2:221/360", "host 2:221/6", "host 2:221/6.1",
                                     "unlisted 2:221/6.3", "hub 2:221/360.1"}));

  // A new day's nodelist is picked by the mask and compiled. (The old one ends with 0x1A
  // without a line end: what follows on that line is cut off with it.)
  std::string real;
  ASSERT_EQ(1, ReadFile(dir_.File("NODELIST.122"), &real));
  // 129 is above 122, so the mask now picks this file. Zone,8 falls on the line that is cut off;
  // node 1 belongs to Zone,9, which makes 9:9/1 listed and leaves 8:8/1 unlisted.
  ASSERT_EQ(1, WriteFile(dir_.File("NODELIST.129"), real + "Zone,8\r\nZone,9\r\n,1\r\n"));
  r = Run(kRules);
  EXPECT_EQ("", MissingLines(r.out, {"Some nodelists is changed. Recompile need.",
                                     "Compile nodelist '" + dir_.File("NODELIST.129") + "'...",
                                     "listed 9:9/1"}));
  Msg(8, 8, 8, 1);
  r = Run(kRules);
  EXPECT_EQ("", MissingLines(r.out, {"unlisted 8:8/1"}));
}

TEST_F(NodelistE2eTest, RegionsAndTheNodelistsMacro) {
  Msg(1, 2, 2410, 1);  // a net of region 24 (found with awk in NODELIST.122)
  ProgramResult r = Run("Mask: * * * 2:24/0.& * *\nAction: Display \"region @Nodelists\"\n"
                        "Mask: * * * !# * *\nAction: Display \"unlisted\"\n",
                        "LogLevel: 5\n");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("", MissingLines(r.out, {"Compare message with mask 'Mask: \"*\" *:*/*.* \"*\" "
                                     "2:24/0.& \"*\" *'",
                                     "Message is equal to mask.", "region NODELIST.122, points.lst"}));
  Msg(2, 2, 2411, 1);  // no such net
  r = Run("Mask: * * * 2:24/0.& * *\nAction: Display \"region @Nodelists\"\n"
          "Mask: * * * !# * *\nAction: Display \"unlisted\"\n",
          "LogLevel: 5\n");
  // Message 1 is still there and is scanned too; MissingLines lets its extra lines pass.
  EXPECT_EQ("", MissingLines(r.out, {"Compare message with mask 'Mask: \"*\" *:*/*.* \"*\" "
                                     "!#:#/#.# \"*\" *'",
                                     "Message is equal to mask.", "unlisted"}));
}

TEST_F(NodelistE2eTest, BadLineStopsTheStart) {
  ASSERT_EQ(1, WriteFile(dir_.File("points.lst"), "Boss,2:221/6\r\n,1\r\nHub,5\r\n"));
  Msg(1, 2, 221, 6);
  ProgramResult r = Run(kRules);
  EXPECT_EQ(255, r.status) << r.out;
  EXPECT_EQ("", MissingLines(r.out, {"Compile nodelist '" + dir_.File("points.lst") + "'...",
                                     "Error in line 3, Incorrect nodelist format.",
                                     "HUB record in pointlist!"}));
  // The program stops before scanning: no mask was applied and the message is still in place.
  EXPECT_EQ(std::string::npos, r.out.find("host 2:221/6"));
  EXPECT_TRUE(FileExists(dir_.File("net/1.msg")));
}

TEST_F(NodelistE2eTest, OldNodelistTurnsTheChecksOff) {
  // Three days back lies between the two limits tried: too old for MaxNodelistAge 2, accepted with
  // 4.
  const int64_t old = Os().Now() - 3 * 86400;
  ASSERT_EQ(1, Os().SetTimes(dir_.File("NODELIST.122"), old, old, nullptr));
  // No nodelist here has 9:1/1, so "listed" can appear only while the checks are off, when #
  // accepts any address.
  Msg(1, 9, 1, 1);
  ProgramResult r = Run(kRules, "MaxNodelistAge: 2\n");
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("", MissingLines(r.out, {"Nodelist '" + dir_.File("NODELIST.122") + "' too old.",
                                     "Checking existance in nodelists turned off.",
                                     "listed 9:1/1"}));
  r = Run(kRules, "MaxNodelistAge: 4\n");
  EXPECT_EQ("", MissingLines(r.out, {"unlisted 9:1/1"}));
  EXPECT_EQ(std::string::npos, r.out.find("too old"));
}

TEST_F(NodelistE2eTest, DamagedIndexIsRebuilt) {
  Msg(1, 2, 221, 360);
  ProgramResult r = Run(kRules);
  ASSERT_EQ(0, r.status) << r.out;
  std::string index;
  ASSERT_EQ(1, ReadFile(dir_.File("nodes.ndl"), &index));
  // Half the index is cut away while the nodelists stay unchanged, so the damage alone must cause
  // the new compile.
  ASSERT_EQ(1, WriteFile(dir_.File("nodes.ndl"), index.substr(0, index.size() / 2)));
  r = Run(kRules);
  EXPECT_EQ(0, r.status) << r.out;
  EXPECT_EQ("", MissingLines(r.out, {"Index file is damaged. Recompile need.",
                                     "Compile nodelist '" + dir_.File("NODELIST.122") + "'...",
                                     "hub 2:221/360"}));
  std::string rebuilt;
  ASSERT_EQ(1, ReadFile(dir_.File("nodes.ndl"), &rebuilt));
  // Byte for byte the same, so the index must not contain anything that differs between runs, such
  // as the time of compiling.
  EXPECT_EQ(index, rebuilt);
}

}  // namespace
