// Route, then -u: the real program routes a *.MSG base into the outbound and, run again with
// -u, takes the same messages back into its TempMail base, without our Via line, and the
// attached files' lines leave the flow files.

#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "base/msg_dir_base.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "msg/kludges.h"

#include "msg_files.h"

namespace {

TEST(RouteUnpackTest, RoutedMessagesComeBackWithoutOurVia) {
  TempDir d;
  const std::string dir = d.path();
  ASSERT_EQ(0, RunShellScript("mkdir net out in tmpmail", dir).status);
  // The first message names this file in its subject and has the attach attribute; its full path
  // is expected in the flow file after routing.
  ASSERT_TRUE(WriteFile(d.File("in/a.zip"), "zip"));
  struct Sent {
    std::string subject, to, body;
    uint16_t attr;
  };
  // Keyed by subject, so the twelve subjects have to differ: they are how a message that came back
  // finds what was sent.
  std::map<std::string, Sent> sent;
  for (int i = 0; i < 12; ++i) {
    MsgSpec m;
    m.path = "net/" + std::to_string(i + 1) + ".msg";
    m.subject = i == 0 ? "a.zip" : "Round trip " + std::to_string(i);
    m.attr = kAttrPvt | kAttrLoc | (i == 0 ? kAttrAtt : 0);
    m.to_node = static_cast<uint16_t>(2 + i % 3);
    // Messages 1, 5 and 9 go to point 7, so message 1 is expected back for 2:5020/3.7.
    const std::string point = i % 4 == 1 ? "\001TOPT 7\r" : "";
    const std::string body = "Line one of " + std::to_string(i) + "\rLine two\r";
    m.body = "\001INTL 2:5020/" + std::to_string(m.to_node) + " 2:5020/1\r" + point +
             "\001MSGID: 2:5020/1 7a00000" + std::to_string(i % 10) + std::to_string(i / 10) +
             "\r" + body;
    ASSERT_TRUE(WriteFile(d.File(m.path), MsgBytes(m)));
    sent[m.subject] =
        Sent{m.subject, "2:5020/" + std::to_string(m.to_node) + (point.empty() ? "" : ".7"), body,
             m.attr};
  }
  // Shared by both runs so that they agree on the outbound. The second configuration has no
  // ScanDir, which leaves -u as its only work.
  const std::string head = "Address: 2:5020/1000\nOutbound: \"" + dir + "/out\"\nFileInbound: \"" +
                           dir + "/in\"\nTempMail: \"" + dir + "/tmpmail\"\n";
  ASSERT_TRUE(WriteFile(d.File("route.cfg"), head + "ScanDir: \"" + dir +
                                                 "/net\"\nMask: * * * * * *\n"
                                                 "Action: Route Normal %\n"));
  ASSERT_TRUE(WriteFile(d.File("unpack.cfg"), head));
  ProgramResult r = RunProgram({"-c", d.File("route.cfg")}, dir);
  ASSERT_EQ(0, r.status) << r.out;
  // KillRoutedMessage is not set, so this also pins the default: routed messages leave their base.
  EXPECT_EQ("", DirListing(d.File("net")));
  // The path stands without the ^ that a message with FLAGS KFS gets.
  EXPECT_EQ(d.File("in/a.zip") + "\n", ReadFileOrMissing(d.File("out/139c0002.flo")));

  r = RunProgram({"-u", "-c", d.File("unpack.cfg")}, dir);
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_FALSE(FileExists(d.File("out/139c0002.flo")));  // its only line went
  EXPECT_FALSE(FileExists(d.File("out/139c0002.out")));
  MSGASMSG base;
  ASSERT_TRUE(base.Set(d.File("tmpmail"), kBaseScan));
  size_t back = 0;
  for (int more = base.Rewind(); more; more = base.Next()) {
    cMSG msg;
    ASSERT_TRUE(base.ReadMsg(&msg, nullptr));
    // strnlen stops at the size of the field, in case a subject fills it without a terminator.
    const std::string subject(msg.subject, strnlen(msg.subject, sizeof msg.subject));
    SCOPED_TRACE(subject);
    // Has to come before sent[subject], which would insert an empty entry for an unknown subject
    // and so change the size compared at the end.
    ASSERT_TRUE(sent.count(subject));
    const Sent& s = sent[subject];
    EXPECT_EQ(s.to, msg.toAddr.ToString());
    EXPECT_EQ("2:5020/1", msg.fromAddr.ToString());
    EXPECT_EQ(s.body, msg.body);
    // Only the first message was sent with the attach attribute, so the flag must be set on that
    // one and clear on the rest.
    EXPECT_EQ(s.attr == (kAttrPvt | kAttrLoc | kAttrAtt), (msg.flags & kMsgAtt) != 0);
    for (const Kludge& k : msg.vias) {
      EXPECT_FALSE(k.name == "\001Via" && k.value.rfind("2:5020/1000 ", 0) == 0) << k.value;
    }
    ++back;
  }
  // The loop sees only messages that are there; the count catches those that did not come back.
  EXPECT_EQ(sent.size(), back);
}

}  // namespace
