// The trace changes what is written, never what is done: the real program scans the same packet
// directory, Squish area and JAM area at LogLevel 2 (where a message that no rule looks at is
// never parsed) and at LogLevel 5 (every message read whole, every mask tested in full), and
// both runs show the same action lines and leave the same messages behind.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/test_util.h"
#include "msg/cmsg.h"
#include "msg_files.h"
#include "pkt/pkt_test_packets.h"
#include "pkt/pkt_writer.h"

namespace {

struct TestMsg {
  const char* subject;
  const char* body;
};

// Read at different points of the rules below: never (the first ScanDir), before the first
// DoList that runs (the second), at a content mask after an unlogged Ignore star group, after
// a DoList that acted on it (the third).
const TestMsg kMsgs[] = {
    {"keep one", "\x01INTL 2:5020/1 2:5020/2\r\x01MSGID: 2:5020/2 0000abcd\rplain text\r"},
    {"move me", "\x01INTL 2:5020/1 2:5020/2\r\x01MSGID: 2:5020/2 0000abce\rmove this\r"},
    {"copy", "\x01INTL 2:5020/1 2:5020/2\rline\rcopy this line\r--- t\r * Origin: x (2:5020/7)\r"},
    {"gone", ""},
    {"last", "\x01INTL 2:5020/1 2:5020/2\r\x01MSGID: 2:5020/2 0000abcf\rlast\r"},
};

// $B = the scanned base, $D = the directory.
const char kRules[] =
    "NoLogIgnore\n"
    "ScanDir: \"$B\"\nMask: * * * * * *\nAction: Ignore\n"
    "ScanDir: \"$B\"\n*Mask: * * * * * *\nAction: Ignore\n"
    "Mask: * * * * * *\nAction: Display \"A @Subject @FromAddr @MsgLines\"\n"
    "ScanDir: \"$B\"\n"
    "*Mask: * * * * * *\nAction: Ignore\n"
    "Mask: * * * * \"keep*\" *\nAction: Ignore\n"
    "*Mask: * * * * * *\nAction: Ignore\n"
    "BodyMask: \"*copy*\" * *\nAction: Display \"C @Subject @FromAddr @MsgLines\"\n"
    "Action: Copy \"$D/copy\"\n"
    "*KludgeMask: \"%01%MSGID:\" \"*\" *\nAction: Display \"K @Subject @MsgID\"\n"
    "Mask: * * * * \"move*\" *\nAction: Move \"$D/moved\"\n"
    "Mask: * * * * \"gone\" *\nAction: Delete\n"
    "Mask: * * * * * *\nAction: Display \"L @Subject @FromAddr @ToAddr @MsgSize\"\n"
    "ScanDir: \"$D/moved\"\nMask: * * * * * *\nAction: Display \"R @Subject @MsgID @MsgLines\"\n"
    "ScanDir: \"$D/copy\"\nMask: * * * * * *\nAction: Display \"R @Subject @FromAddr\"\n"
    "ScanDir: \"$B\"\nMask: * * * * * *\nAction: Display \"B @Subject @FromAddr @ToAddr\"\n";

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = text.find(from, p)) != std::string::npos; p += to.size()) {
    text.replace(p, from.size(), to);
  }
  return text;
}

// The lines of out that the rules display (they begin with one capital and a blank).
std::vector<std::string> Shown(const std::string& out) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = out.substr(at, nl - at);
    if (line.size() > 2 && line[1] == ' ' &&
        std::string("ACKLRB").find(line[0]) != std::string::npos) {
      lines.push_back(line);
    }
  }
  return lines;
}

// The packet of kMsgs from 2:5020/2 to 2:5020/1, their control lines as given.
std::string TestPacket() {
  std::string bytes;
  AppendTestPktHeader(&bytes);
  for (const TestMsg& m : kMsgs) {
    cMSG msg;
    msg.Reset();
    msg.fromAddr = FtnAddr(2, 5020, 2, 0);
    msg.toAddr = FtnAddr(2, 5020, 1, 0);
    std::snprintf(msg.fromName, sizeof msg.fromName, "Sender Two");
    std::snprintf(msg.toName, sizeof msg.toName, "Receiver One");
    std::snprintf(msg.subject, sizeof msg.subject, "%s", m.subject);
    msg.ParseText(m.body, std::strlen(m.body));
    AppendPackedMessage(&msg, &bytes);
  }
  AppendPktTerminator(&bytes);
  return bytes;
}

// Makes the base in dir: the packet written as it is, an area through the program itself.
void MakeBase(const TempDir& dir, char kind, const std::string& packet) {
  if (kind == '#') {
    ASSERT_TRUE(WriteFile(dir.File("in/0000abcd.pkt"), packet));
    return;
  }
  ASSERT_TRUE(WriteNetMsgs(dir.path(), sizeof kMsgs / sizeof kMsgs[0], [](int i, MsgSpec* m) {
    m->subject = kMsgs[i - 1].subject;
    m->body = kMsgs[i - 1].body;
    m->from = "Sender Two";
    m->to = "Receiver One";
    m->from_node = 2;
    m->to_node = 1;
  }));
  ASSERT_TRUE(WriteFile(dir.File("sulvex.cfg"),
                        ExpandDir("Address: 2:5020/1\nCreateMissingBase\nScanDir: \"$D/net\"\n"
                                  "Mask: * * * * * *\nAction: Move \"" +
                                      std::string(1, kind) + "$D/area\"\n",
                                  dir.path())));
  const ProgramResult r = RunProgram({"-c", dir.File("sulvex.cfg")}, dir.path());
  ASSERT_EQ(0, r.status) << r.out << r.err;
}

TEST(ScanLevelsE2eTest, TheTraceChangesNoResult) {
  struct Case {
    char kind;         // '#' packets, '$' Squish, '@' JAM
    const char* base;  // as the ScanDirs name it
  };
  const Case kCases[] = {{'#', "##$D/in"}, {'$', "$$D/area"}, {'@', "@$D/area"}};
  // What every base gives: the copy's origin line names its sender, the moved message keeps
  // its MSGID, the deleted one is gone.
  const std::vector<std::string> want = {
      "A keep one 2:5020/2 1",
      "A copy 2:5020/7 2",
      "A last 2:5020/2 1",
      "K move me 2:5020/2 0000abce",
      "C copy 2:5020/7 2",
      "K last 2:5020/2 0000abcf",
      "L last 2:5020/2 2:5020/1 5",
      "R move me 2:5020/2 0000abce 1",
      "R copy 2:5020/7",
      "B keep one 2:5020/2 2:5020/1",
      "B copy 2:5020/7 2:5020/1",
      "B last 2:5020/2 2:5020/1",
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(1, c.kind));
    std::vector<std::string> shown[2];
    std::string listing[2];
    std::string outs[2];
    TempDir dir;  // the same paths for both runs
    // The same base too, made once and copied: an area gives a message without a MSGID one
    // made from the clock as it stores it.
    ASSERT_EQ(0, RunShellScript("mkdir in net", dir.path()).status);
    MakeBase(dir, c.kind, TestPacket());
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(0,
              RunShellScript("mkdir made && cp -R in made/ && "
                             "for f in area.*; do if [ -e \"$f\" ]; then cp \"$f\" made/; fi; done",
                             dir.path())
                  .status);
    for (int level : {2, 5}) {
      ASSERT_EQ(0, RunShellScript("rm -rf in net area.* moved copy && cp -R made/. . && mkdir net",
                                  dir.path())
                       .status);
      const std::string rules =
          Replace(ExpandDir(kRules, dir.path()), "$B", ExpandDir(c.base, dir.path()));
      ASSERT_TRUE(
          WriteFile(dir.File("sulvex.cfg"), "Address: 2:5020/1\nCreateMissingBase\nLogLevel: " +
                                                std::to_string(level) + "\n" + rules));
      const ProgramResult r = RunProgram({"-c", dir.File("sulvex.cfg")}, dir.path());
      ASSERT_EQ(0, r.status) << r.out << r.err;
      EXPECT_EQ(std::string::npos, r.out.find("Internal error")) << r.out;
      const int i = level == 2 ? 0 : 1;
      shown[i] = Shown(r.out);
      outs[i] = r.out;
      listing[i] = DirListing(dir.File("moved")) + " | " + DirListing(dir.File("copy"));
    }
    EXPECT_EQ("", MissingLines(outs[0], want));
    EXPECT_EQ(shown[0], shown[1]) << outs[0];
    // Every line of the quiet run is in the traced one, in its place.
    std::vector<std::string> quiet;
    size_t at = 0;
    for (size_t nl; (nl = outs[0].find('\n', at)) != std::string::npos; at = nl + 1) {
      if (nl > at) quiet.push_back(outs[0].substr(at, nl - at));
    }
    EXPECT_EQ("", MissingLines(outs[1], quiet));
    EXPECT_EQ(listing[0], listing[1]);
    EXPECT_EQ("1.msg | 1.msg", listing[0]);
  }
}

}  // namespace
