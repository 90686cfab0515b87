// Outbound unpacking through the real program: -u takes the outbound's packets back into the
// TempMail base, and a ScanDir with Unpack takes them into its own base and routes them anew.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "outbound/pkt.h"
#include "pkt/pkt_reader.h"

namespace {

// Builds outbound packets inside the test process with PKT, then lets the real program unpack them
// and looks at what became of the mail. Route fills the outbound and must come before the run. The
// packet writer works from the globals set in SetUp, while the program is a separate process that
// knows only the file from Cfg, so address and outbound directory must agree in both.
class UnpackE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRun();
    for (const char* sub : {"out", "tmpmail", "net"}) {
      ASSERT_TRUE(PosixOs().MakeDir(d_.File(sub), nullptr));
    }
    g_cfg.has_outbound = true;
    g_cfg.outbound = d_.File("out") + "/";
    MainAddress() = FtnAddr(2, 5020, 1, 0);
  }
  void TearDown() override { ResetRun(); }

  // The packet is named after via, not after the addressee, which is 2:5020/7 throughout: 2:5020/2
  // gives 139c0002, net 5020 and node 2 in hex. The flavour picks the extension: 1 gives cut, 2
  // hut and 3 out.
  void Route(const FtnAddr& via, int flavour, const std::string& subject) {
    cMSG m;
    m.Reset();
    m.fromAddr = MainAddress();
    m.toAddr = FtnAddr(2, 5020, 7, 0);
    std::snprintf(m.subject, sizeof m.subject, "%s", subject.c_str());
    std::snprintf(m.toName, sizeof m.toName, "%s", "Receiver");
    m.flags |= kMsgPvt;
    m.SetBody("Text\r", 5);
    PKT p;
    ASSERT_TRUE(p.SetAddress(via));
    ASSERT_EQ(PktResult::Done, p.Save(&m, flavour, {}));
  }
  std::string Cfg(const std::string& rest) {
    const std::string text = "Address: 2:5020/1\nLogLevel: 2\nOutbound: \"" + d_.File("out") +
                             "\"\n" + rest;
    EXPECT_TRUE(WriteFile(d_.File("sulvex.cfg"), text));
    return d_.File("sulvex.cfg");
  }

  TempDir d_;
};

TEST_F(UnpackE2eTest, OptionUTakesPacketsIntoTheTempMailBase) {
  Route(FtnAddr(2, 5020, 2, 0), 2, "held one");
  Route(FtnAddr(2, 5020, 2, 0), 2, "held two");
  // Zone 1 differs from the own zone 2, so this packet goes to out.001, as 00640001 for net 100,
  // node 1.
  Route(FtnAddr(1, 100, 1, 0), 1, "other zone");
  ProgramResult r = RunProgram(
      {"-u", "-c", Cfg("TempMail: \"" + d_.File("tmpmail") + "\"\n")}, d_.path());
  ASSERT_EQ(0, r.status) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Unpack " + d_.File("out/139c0002.hut") + "\n"))
      << r.out;
  EXPECT_FALSE(FileExists(d_.File("out/139c0002.hut")));
  EXPECT_FALSE(FileExists(d_.File("out.001/00640001.cut")));
  int n = 0;
  std::string subjects;
  for (int i = 1; i <= 3; ++i) {
    const std::string bytes = ReadFileOrMissing(d_.File("tmpmail/" + std::to_string(i) + ".msg"));
    if (bytes == "<missing>") continue;
    ++n;
    // The subject follows two 36-byte names, at offset 72. strnlen stops at the field's 72 bytes
    // should no terminator come first.
    subjects += std::string(bytes.data() + 72, strnlen(bytes.data() + 72, 72)) + ";";
  }
  EXPECT_EQ(3, n) << subjects;
}

TEST_F(UnpackE2eTest, UnpackScanDirRoutesTheMailAnew) {
  Route(FtnAddr(2, 5020, 2, 0), 3, "rerouted");
  ProgramResult r = RunProgram(
      {"-c", Cfg("ScanDir: \"" + d_.File("net") + "\" Unpack\nMask: * * * * * *\n"
                 "Action: Route Crash 2:5020/3\n")},
      d_.path());
  ASSERT_EQ(0, r.status) << r.out;
  // The old packet must be gone, or the message would go out by both routes.
  EXPECT_FALSE(FileExists(d_.File("out/139c0002.out")));
  std::string bytes;
  ASSERT_TRUE(ReadFile(d_.File("out/139c0003.cut"), &bytes)) << r.out;
  PktReader reader(bytes);
  cMSG m;
  ASSERT_EQ(PktRead::kMessage, reader.Next(&m, PktLongField::kSkipRest));
  EXPECT_STREQ("rerouted", m.subject);
  // The end right after one message shows that it was not packed twice.
  EXPECT_EQ(PktRead::kEnd, reader.Next(&m, PktLongField::kSkipRest));
}

}  // namespace
