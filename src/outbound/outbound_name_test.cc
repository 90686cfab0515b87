/*
 * Checks the naming functions against a real temporary directory, since letter case depends on
 * what the disk holds. The fixture makes one outbound directory and sets the main address to zone
 * 2, so zone 2 addresses land inside it and other zones in sibling directories. Each test then
 * adds the upper-case names or settings it needs before asking for a path.
 */
#include "outbound/outbound_name.h"

#include <gtest/gtest.h>

#include <string>

#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/own_addr.h"

namespace {

class OutboundNameTest : public ::testing::Test {
 protected:
  // g_cfg and the main address are shared by the whole process, so ResetRun is called both before
  // and after each test.
  void SetUp() override {
    ResetRun();
    // Kept without a trailing slash, so that a test can append ".00A" to name a zone directory
    // beside it.
    out_ = d_.File("out");
    ASSERT_TRUE(PosixOs().MakeDir(out_, nullptr));
    g_cfg.has_outbound = true;
    g_cfg.outbound = out_ + "/";
    MainAddress() = FtnAddr(2, 5020, 1, 0);
  }
  void TearDown() override { ResetRun(); }

  TempDir d_;
  std::string out_;
};

// No zone or point directory exists here, so the BSO cases show the lower-case names used for
// creating. The widths are minimums: zone 10 gives ".00a", while 4096 needs four digits and gives
// ".1000". An unset point is named like point 0.
TEST_F(OutboundNameTest, BsoAndAsoNames) {
  struct Case {
    FtnAddr addr;
    bool aso;
    std::string expected;  // after the TempDir
  } const kCases[] = {
      {FtnAddr(2, 345, 6, 0), false, "/out/01590006"},
      {FtnAddr(2, 345, 6, 7), false, "/out/01590006.pnt/00000007"},
      {FtnAddr(1, 123, 456, 0), false, "/out.001/007b01c8"},
      {FtnAddr(4096, 1, 10, 0), false, "/out.1000/0001000a"},
      {FtnAddr(10, 0xABCD, 0xEF01, 0xA), false, "/out.00a/abcdef01.pnt/0000000a"},
      {FtnAddr(2, 345, 6, kAddrUnset), false, "/out/01590006"},
      {FtnAddr(2, 0, 0, 0xFFFF), false, "/out/00000000.pnt/0000ffff"},
      {FtnAddr(0, 0xFFFF, 0x10, 0), false, "/out.000/ffff0010"},
      {FtnAddr(2, 345, 6, 0), true, "/out/2.345.6.0"},
      {FtnAddr(1, 123, 456, 7), true, "/out/1.123.456.7"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.expected);
    g_cfg.use_aso = c.aso;
    EXPECT_EQ(d_.path() + c.expected, OutboundBaseName(c.addr));
  }
}

TEST_F(OutboundNameTest, ExtensionsByFlavour) {
  // The position in each list is the flavour number, so the order matters.
  const char* const kPackets[] = {".dut", ".cut", ".hut", ".out"};
  const char* const kFlows[] = {".dlo", ".clo", ".hlo", ".flo"};
  for (int f = 0; f < 4; ++f) {
    EXPECT_STREQ(kPackets[f], PacketExtension(f));
    EXPECT_STREQ(kFlows[f], FlowExtension(f));
  }
}

TEST_F(OutboundNameTest, ExistingUpperCaseNamesAreUsedNotDuplicated) {
  ASSERT_TRUE(PosixOs().MakeDir(out_ + ".00A", nullptr));
  // Node 10 is 000a in hex, so this is the upper-case form of the point directory "0159000a.pnt".
  ASSERT_TRUE(PosixOs().MakeDir(out_ + "/0159000A.PNT", nullptr));
  EXPECT_EQ(out_ + ".00A/00010002", OutboundBaseName(FtnAddr(10, 1, 2, 0)));
  const std::string point = OutboundBaseName(FtnAddr(2, 345, 10, 1));
  EXPECT_EQ(out_ + "/0159000A.PNT/00000001", point);

  ASSERT_TRUE(WriteFile(out_ + "/0159000A.OUT", ""));
  const std::string base = OutboundBaseName(FtnAddr(2, 345, 10, 0));
  // The base stays in lower case although the .OUT file exists, because the case of the file name
  // is settled only when an extension is looked up.
  EXPECT_EQ(out_ + "/0159000a", base);
  std::string path;
  EXPECT_TRUE(FindOutboundFile(base, ".out", &path));
  EXPECT_EQ(out_ + "/0159000A.OUT", path);
  EXPECT_FALSE(FindOutboundFile(base, ".cut", &path));
  // Even when nothing is found, path receives the lower-case name to create.
  EXPECT_EQ(out_ + "/0159000a.cut", path);
  // The lower-case name wins when both exist.
  ASSERT_TRUE(WriteFile(out_ + "/0159000a.out", ""));
  EXPECT_EQ(out_ + "/0159000a.out", OutboundFile(base, ".out"));
  // A directory of the name is no file.
  ASSERT_TRUE(PosixOs().MakeDir(out_ + "/0159000a.hut", nullptr));
  EXPECT_FALSE(FindOutboundFile(base, ".hut", &path));
}

// Flow names come back unchanged, and the last case has ".out" in a directory name, which must not
// be taken for the file's extension.
TEST_F(OutboundNameTest, FlowNames) {
  struct Case {
    const char* in;
    const char* out;
  } const kCases[] = {
      {"/o/0159000a.out", "/o/0159000a.flo"}, {"/o/0159000a.cut", "/o/0159000a.clo"},
      {"/o/0159000a.hut", "/o/0159000a.hlo"}, {"/o/0159000a.dut", "/o/0159000a.dlo"},
      {"/o/0159000A.OUT", "/o/0159000A.FLO"}, {"/o/0159000A.CUT", "/o/0159000A.CLO"},
      {"/o/0159000a.flo", "/o/0159000a.flo"}, {"/o.out/x.clo", "/o.out/x.clo"},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.out, FlowNameFor(c.in)) << c.in;
}

TEST_F(OutboundNameTest, NewAPktNamesAreFreeInEitherCase) {
  ASSERT_TRUE(PosixOs().MakeDir(d_.File("apkt"), nullptr));
  g_cfg.has_apkt_dir = true;
  g_cfg.apkt_dir = d_.File("apkt") + "/";
  const std::string a = NewAPktName();
  // The last 12 characters are eight hex digits and ".pkt".
  ASSERT_EQ(d_.File("apkt/"), a.substr(0, a.size() - 12));
  EXPECT_EQ(".pkt", a.substr(a.size() - 4));
  for (char c : a.substr(a.size() - 12, 8)) EXPECT_TRUE(isxdigit(c) && !isupper(c)) << a;
  // NewAPktName only picks a name, so the test has to create the file itself to make that name
  // taken.
  ASSERT_TRUE(WriteFile(a, ""));
  const std::string b = NewAPktName();
  EXPECT_NE(a, b);
  EXPECT_FALSE(FileExists(b));
}

}  // namespace
