// A directory of packets as a scanned base, through the real program: messages taken out of a
// mailer's inbound into a *.MSG base, and no message lost when the run is killed midway.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/msg_dir_base.h"
#include "core/platform.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "pkt/pkt_reader.h"
#include "pkt/pkt_test_packets.h"
#include "pkt/pkt_writer.h"
#include "msg_files.h"

namespace {

std::string Field(const char* f, size_t size) { return std::string(f, strnlen(f, size)); }

// What identifies a message here: names, subject and body.
std::string Key(const cMSG& m) {
  return Field(m.fromName, sizeof m.fromName) + "|" + Field(m.toName, sizeof m.toName) + "|" +
         Field(m.subject, sizeof m.subject) + "|" + m.body.str();
}

// The keys of every message of the packets in dir; false when one of them does not parse.
bool PacketKeys(const std::string& dir, std::vector<std::string>* keys) {
  std::vector<DirEntry> entries;
  if (!Os().ListDir(dir, &entries, nullptr)) return false;
  for (const DirEntry& e : entries) {
    if (e.name.size() < 4 || e.name.substr(e.name.size() - 4) != ".pkt") continue;
    std::string bytes;
    if (!ReadPacketFile(dir + "/" + e.name, &bytes, nullptr)) return false;
    PktReader r(bytes);
    if (!r.HeaderValid()) return false;
    cMSG m;
    PktRead got;
    while ((got = r.Next(&m, PktLongField::kReadOn)) == PktRead::kMessage) keys->push_back(Key(m));
    if (got != PktRead::kEnd) return false;
  }
  return true;
}

// The keys of every message of the *.MSG base in dir.
std::vector<std::string> BaseKeys(const std::string& dir) {
  std::vector<std::string> keys;
  MSGASMSG base;
  if (!base.Set(dir, 1)) return keys;
  for (int more = base.Rewind(); more; more = base.Next()) {
    cMSG m;
    if (base.ReadMsg(&m, nullptr)) keys.push_back(Key(m));
  }
  return keys;
}

TEST(PktBaseE2eTest, RealPacketsMoveIntoAMsgBaseWhole) {
  TempDir dir;
  const std::string d = dir.path();
  ASSERT_EQ(0, RunShellScript("mkdir in net && cp " +
                                  ShellQuote(std::string(SULVEX_SOURCE_DIR) + "/testdata/pkt") +
                                  "/*.pkt in/",
                              d)
                   .status);
  std::vector<std::string> want;
  ASSERT_TRUE(PacketKeys(d + "/in", &want));
  ASSERT_GT(want.size(), 10u);
  ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"),
                        ExpandDir("Address: 21:1/141\nScanDir: \"##$D/in\"\n"
                                  "Mask: * * * * * *\nAction: Move \"$D/net\"\n",
                                  d)));
  const ProgramResult r = RunProgram({"-c", "sulvex.cfg"}, d);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Move msg #" + d + "/in/9e9f245c.pkt:1 to " + d + "/net/"))
      << r.out;
  // Every packet gave up all its messages, so none is left.
  EXPECT_EQ("", DirListing(d + "/in"));
  std::vector<std::string> got = BaseKeys(d + "/net");
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(want, got);
}

TEST(PktBaseE2eTest, OnePacketNamedScansThatPacket) {
  TempDir dir;
  const std::string d = dir.path();
  ASSERT_EQ(0, RunShellScript("mkdir in && cp " +
                                  ShellQuote(std::string(SULVEX_SOURCE_DIR) + "/testdata/pkt") +
                                  "/9ed84100.pkt " +
                                  ShellQuote(std::string(SULVEX_SOURCE_DIR) + "/testdata/pkt") +
                                  "/9e9f245c.pkt in/",
                              d)
                   .status);
  ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"),
                        ExpandDir("Address: 21:1/141\nScanDir: \"##$D/in/9ed84100.pkt\"\n"
                                  "Mask: * * * * * *\nAction: Ignore\n",
                                  d)));
  const ProgramResult r = RunProgram({"-c", "sulvex.cfg"}, d);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.out.find("Ignore msg #" + d + "/in/9ed84100.pkt:2")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("9e9f245c")) << r.out;
}

// Half of the messages of many packets are moved out while the run is killed at some moment:
// afterwards every message is in a packet or in the base (twice at worst), and every packet
// still parses.
TEST(PktBaseE2eTest, KilledRunLosesNoMessage) {
  const int kRounds = 5;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    TempDir dir;
    const std::string d = dir.path();
    ASSERT_TRUE(Os().MakeDir(d + "/in", nullptr));
    ASSERT_TRUE(Os().MakeDir(d + "/net", nullptr));
    std::set<std::string> all;
    for (int p = 0; p < 200; ++p) {
      std::string bytes;
      AppendTestPktHeader(&bytes);
      for (int i = 0; i < 4; ++i) {
        const std::string subject =
            std::string(i % 2 ? "move" : "stay") + " " + std::to_string(p) + " " + std::to_string(i);
        AppendTestNetmail(subject,
                          "Text of " + std::to_string(p) + "/" + std::to_string(i) + "\r", &bytes);
        all.insert(subject);
      }
      AppendPktTerminator(&bytes);
      char name[32];
      std::snprintf(name, sizeof name, "%08x.pkt", p);
      ASSERT_TRUE(WriteFile(d + "/in/" + name, bytes));
    }
    ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"),
                          ExpandDir("Address: 2:5020/1\nScanDir: \"##$D/in\"\n"
                                    "Mask: * * * * \"move*\" *\nAction: Move \"$D/net\"\n",
                                    d)));
    const std::string delay = std::to_string(0.05 + 0.3 * round);
    RunShellScript(ShellQuote(ProgramPath()) + " -c sulvex.cfg >/dev/null 2>&1 & pid=$!; sleep " +
                       delay + "; kill -9 $pid 2>/dev/null; wait $pid",
                   d);
    std::vector<std::string> keys;
    ASSERT_TRUE(PacketKeys(d + "/in", &keys)) << "a packet no longer parses";
    for (const std::string& k : BaseKeys(d + "/net")) keys.push_back(k);
    std::set<std::string> found;
    for (const std::string& k : keys) {
      const size_t a = k.find('|', k.find('|') + 1);
      found.insert(k.substr(a + 1, k.find('|', a + 1) - a - 1));
    }
    EXPECT_EQ(all, found);
  }
}

// A packet cut short in its second message (a transfer that broke off), the first one moved
// out: with BadMessages: Exit (the default) the run ends at the cut message, and the packet
// stays whole, the cut message in it, for the sysop to look at; nothing is removed with it.
TEST(PktBaseE2eTest, BadMessageExitLeavesThePacketWhole) {
  TempDir dir;
  const std::string d = dir.path();
  ASSERT_TRUE(Os().MakeDir(d + "/in", nullptr));
  ASSERT_TRUE(Os().MakeDir(d + "/net", nullptr));
  std::string bytes;
  AppendTestPktHeader(&bytes);
  for (const char* subject : {"first", "cut"}) {
    AppendTestNetmail(subject, "Some text\r", &bytes);
  }
  bytes.resize(bytes.size() - 4);  // the end of the second text and its NUL are missing
  ASSERT_TRUE(WriteFile(d + "/in/00000001.pkt", bytes));
  ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"),
                        ExpandDir("Address: 2:5020/1\nScanDir: \"#$D/in\"\n"
                                  "Mask: * * * * * *\nAction: Move \"$D/net\"\n",
                                  d)));
  const ProgramResult r = RunProgram({"-c", "sulvex.cfg"}, d);
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, r.out.find("   Error reading body of message.\nMessage #" + d +
                                          "/in/00000001.pkt:2 is bad. Exit.\n"))
      << r.out;
  EXPECT_EQ(bytes, ReadFileOrMissing(d + "/in/00000001.pkt"));
  EXPECT_EQ("1.msg", DirListing(d + "/net"));  // moved, so at worst moved again next run
}

}  // namespace
