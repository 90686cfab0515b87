// Squish areas as a user meets them: the real program moves messages from a *.MSG directory
// into a Squish area and back, scans and deletes in the area, and the area stays valid.

#include <gtest/gtest.h>

#include <string>

#include "core/test_util.h"
#include "msg_files.h"
#include "msgapi/squish_check.h"

namespace {

// Takes messages through a Squish area with the real program and then inspects the area's files
// directly. Messages begin as *.MSG files, and a Move puts them into the area. RunWith rewrites
// the configuration for every step, so successive runs in one directory work on the same area.
// Check returns the checker's complaint instead of a bool, so a failed comparison prints what is
// wrong. In the bodies $D becomes the test directory, and $$D leaves a dollar sign before it,
// which marks the base as Squish.
std::string Config(const std::string& dir, const std::string& body) {
  return ExpandDir("Address: 2:5020/1000\nLogFile: \"$D/sulvex.log\"\nCreateMissingBase\n" + body,
                   dir);
}

ProgramResult RunWith(const TempDir& dir, const std::string& cfg) {
  WriteFile(dir.File("sulvex.cfg"), Config(dir.path(), cfg));
  return RunProgram({"-c", dir.File("sulvex.cfg")}, dir.path());
}

std::string Check(const std::string& name) {
  std::string problem;
  return CheckSquishArea(name, &problem) ? "ok" : problem;
}

TEST(SquishE2eTest, MoveIntoSquishAndBackKeepsTheMessage) {
  TempDir dir;
  ASSERT_EQ(0, RunShellScript("mkdir net back", dir.path()).status);
  MsgSpec m;
  m.path = "net/1.msg";
  m.subject = "Round trip";
  m.date = "05 Mar 20  14:07:09";  // odd seconds
  m.attr = kAttrPvt | kAttrLoc;
  // The literal is split before FMPT because a hex escape takes every hex digit that follows:
  // "\x01F" would be the single character 0x1F.
  m.body = "\x01INTL 2:5020/1000 2:5020/1\r\x01" "FMPT 7\r\x01MSGID: 2:5020/1.7 1234abcd\r"
           "\x01PID: test\rFirst line\r\rThird line\r--- test\r * Origin: there (2:5020/1.7)\r"
           "SEEN-BY: 5020/1000\r\x01PATH: 5020/1\r";
  m.from_zone = m.to_zone = 2;
  ASSERT_TRUE(WriteFile(dir.File(m.path), MsgBytes(m)));
  MsgSpec two = m;
  two.path = "net/2.msg";
  two.subject = "Second";
  ASSERT_TRUE(WriteFile(dir.File(two.path), MsgBytes(two)));
  ProgramResult r = RunWith(dir, "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Move \"$$D/area\"\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("", DirListing(dir.File("net")));
  EXPECT_EQ("ok", Check(dir.File("area")));
  r = RunWith(dir, "ScanDir: \"$$D/area\"\nMask: * * * * * *\nAction: Move \"$D/back\"\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("ok", Check(dir.File("area")));
  EXPECT_EQ(0u, ReadFileOrMissing(dir.File("area.sqi")).size());  // all moved out
  const std::string original = MsgBytes(m);
  const std::string back = ReadFileOrMissing(dir.File("back/1.msg"));
  // The header as it was but for the zone/point block, which no other kind of base keeps
  // (the zones and points travel in the control lines); the text with every line in place.
  EXPECT_EQ(original.substr(0, 176), back.substr(0, 176));
  // Bytes 176 to 183 are the four 16-bit zone and point fields, and they come back as zeros.
  EXPECT_EQ(std::string(8, '\0'), back.substr(176, 8));
  // The last six header bytes hold the attributes and the reply links; the text starts at 190.
  EXPECT_EQ(original.substr(184, 6), back.substr(184, 6));
  EXPECT_EQ(original.substr(190), back.substr(190));
  EXPECT_NE(std::string::npos, ReadFileOrMissing(dir.File("back/2.msg")).find("Second"));
}

TEST(SquishE2eTest, ScanDeletesInTheAreaAndLeavesItValid) {
  TempDir dir;
  ASSERT_EQ(0, RunShellScript("mkdir net", dir.path()).status);
  ASSERT_TRUE(
      WriteNetMsgs(dir.path(), 6, [](int i, MsgSpec* m) { m->subject = i % 2 ? "keep" : "drop"; }));
  ProgramResult r = RunWith(dir, "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Move \"$$D/area\"\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  r = RunWith(dir, "ScanDir: \"$$D/area\"\nMask: * * * * \"drop\" *\nAction: Delete\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ("", MissingLines(r.out, {"Delete msg $" + dir.File("area") + "#2(2)",
                                     "Delete msg $" + dir.File("area") + "#4(3)",
                                     "Delete msg $" + dir.File("area") + "#6(4)"}));
  EXPECT_EQ("ok", Check(dir.File("area")));
  EXPECT_EQ(36u, ReadFileOrMissing(dir.File("area.sqi")).size());  // three left
}

TEST(SquishE2eTest, MissingAreaIsAConfigurationError) {
  TempDir dir;
  // Written without Config, whose CreateMissingBase line would have the area created instead of
  // reported.
  WriteFile(dir.File("sulvex.cfg"),
            ExpandDir("Address: 2:5020/1000\nScanDir: \"$$D/none\"\nMask: * * * * * *\n"
                      "Action: Ignore\n",
                      dir.path()));
  const ProgramResult r = RunProgram({"-c", dir.File("sulvex.cfg")}, dir.path());
  EXPECT_NE(0, r.status);
  EXPECT_NE(std::string::npos, (r.out + r.err).find("Unable to open message base.")) << r.out;
}

// One run moves messages into a Squish and a JAM area, a program started after each message
// finds it stored in both, and later ScanDirs of the same run see every one of them once.
TEST(SquishE2eTest, MovedMessagesAreStoredForProgramsAndLaterScansOfTheRun) {
  TempDir dir;
  ASSERT_EQ(0, RunShellScript("mkdir net", dir.path()).status);
  constexpr int kMessages = 40;
  ASSERT_TRUE(WriteNetMsgs(dir.path(), kMessages, [](int i, MsgSpec* m) {
    m->subject = "Message " + std::to_string(i);
    m->body = "\x01MSGID: 2:5020/1 " + std::to_string(i) + "\rBody " + std::to_string(i) + "\r";
  }));
  // The index files hold 12 (Squish) and 8 (JAM) bytes a message.
  ASSERT_TRUE(WriteFile(dir.File("count.sh"),
                        ExpandDir("echo $(wc -c <$D/sq.sqi) $(wc -c <$D/jam.jdx) >>$D/counts\n",
                                  dir.path())));
  ProgramResult r = RunWith(dir,
                            "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Copy \"$$D/sq\"\n"
                            "Action: Move \"@$D/jam\"\nAction: Call \"sh $D/count.sh\"\n"
                            "ScanDir: \"$$D/sq\"\nMask: * * * * * *\n"
                            "Action: Display \"Squish @Subject\"\n"
                            "ScanDir: \"@$D/jam\"\nMask: * * * * * *\n"
                            "Action: Display \"JAM @Subject\"\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  std::string counts, squish, jam;
  for (int i = 1; i <= kMessages; ++i) {
    counts += std::to_string(12 * i) + " " + std::to_string(8 * i) + "\n";
    squish += "Squish Message " + std::to_string(i) + "\n";
    jam += "JAM Message " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(counts, ReadFileOrMissing(dir.File("counts")));
  std::string shown_squish, shown_jam;
  size_t begin = 0;
  for (size_t end; (end = r.out.find('\n', begin)) != std::string::npos; begin = end + 1) {
    const std::string line = r.out.substr(begin, end + 1 - begin);
    if (line.rfind("Squish ", 0) == 0) shown_squish += line;
    if (line.rfind("JAM ", 0) == 0) shown_jam += line;
  }
  EXPECT_EQ(squish, shown_squish);
  EXPECT_EQ(jam, shown_jam);
  EXPECT_EQ("", DirListing(dir.File("net")));
  EXPECT_EQ("ok", Check(dir.File("sq")));
}

// Started with its standard streams closed (`sulvex >&-`, a scheduler that closes them), the
// program writes its screen lines nowhere: not into the area it opened first, which keeps
// every byte. (Without a log file every line goes to the screen only.)
TEST(SquishE2eTest, ClosedScreenWritesNothingIntoTheArea) {
  TempDir dir;
  ASSERT_EQ(0, RunShellScript("mkdir net", dir.path()).status);
  ASSERT_TRUE(WriteNetMsgs(dir.path(), 3,
                           [](int i, MsgSpec* m) { m->subject = "n" + std::to_string(i); }));
  ProgramResult r =
      RunWith(dir, "ScanDir: \"$D/net\"\nMask: * * * * * *\nAction: Move \"$$D/area\"\n");
  ASSERT_EQ(0, r.status) << r.out << r.err;
  const std::string sqd = ReadFileOrMissing(dir.File("area.sqd"));
  const std::string sqi = ReadFileOrMissing(dir.File("area.sqi"));
  ASSERT_TRUE(WriteFile(dir.File("scan.cfg"),
                        ExpandDir("Address: 2:5020/1000\nScanDir: \"$$D/area\"\n"
                                  "Mask: * * * * * *\nAction: Display \"seen @Subject\"\n",
                                  dir.path())));
  for (const char* closed : {">&-", "<&- >&- 2>&-"}) {
    SCOPED_TRACE(closed);
    r = RunShellScript(ShellQuote(ProgramPath()) + " -c scan.cfg " + closed + "\necho $?\n",
                       dir.path());
    EXPECT_EQ("0\n", r.out) << r.err;
    EXPECT_EQ("ok", Check(dir.File("area")));
    EXPECT_TRUE(ReadFileOrMissing(dir.File("area.sqd")) == sqd);
    EXPECT_TRUE(ReadFileOrMissing(dir.File("area.sqi")) == sqi);
  }
  r = RunProgram({"-c", dir.File("scan.cfg")}, dir.path());
  EXPECT_NE(std::string::npos, r.out.find("seen n1\nseen n2\nseen n3\n")) << r.out;
}

}  // namespace
