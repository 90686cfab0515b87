/*
 * Builds small outbound directories, runs DoRepack over them and checks what is left: the subjects
 * that reached the target base, the bundles and flow files on disk, and the log lines. Route
 * writes real packets through PKT, Repack unpacks them into base_, and BaseSubjects reads the same
 * directory back through a second handle. Settings, log and main address are global, so the
 * fixture calls ResetRun before and after a test. DoRepack gives 1 even when it refuses a packet,
 * so the files and the log carry the result, not the return value.
 */
#include "outbound/unpack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/msg_dir_base.h"
#include "core/fault_platform.h"
#include "core/held_flags.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "core/write_barrier.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "outbound/flow_file.h"
#include "outbound/pkt.h"

namespace {

// Tests name one attached file, the whole subject.
std::vector<std::string> SubjectAsPath(const cMSG& m) {
  // The length is bounded because a subject may fill its whole field and then has no NUL.
  return {std::string(m.subject, strnlen(m.subject, sizeof m.subject))};
}

class UnpackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRun();
    // Kept without a closing '/', so that out_ + ".001" names a zone directory beside the main
    // one; the setting gets the '/' that DoRepackDir expects of its path.
    out_ = d_.File("out");
    for (const char* sub : {"out", "base"}) ASSERT_TRUE(PosixOs().MakeDir(d_.File(sub), nullptr));
    g_cfg.has_outbound = true;
    g_cfg.outbound = out_ + "/";
    // Zone 2 is the main zone here: its bundles go into out itself, those of zones 1 and 3 into
    // out.001 and out.003.
    MainAddress() = FtnAddr(2, 5020, 1, 0);
    ASSERT_TRUE(base_.Set(d_.File("base"), kBaseWrite));
  }
  void TearDown() override {
    LoList::Drop();
    ResetRun();
    // A busy flag taken during the run must be given back on the failing paths too, so this is
    // checked after each test.
    EXPECT_EQ(0u, HeldFlagCount());
  }

  // Saves one private message to via as a packet. The flavour picks the bundle's extension: 0
  // gives .dut, 1 .cut, 2 .hut and 3 .out; the flow files used here are .clo for 1 and .flo for 3.
  // The name is net and node in hex, so 2:345/6 becomes 01590006. A second call with the same
  // address and flavour adds to the same packet.
  void Route(const FtnAddr& via, int flavour, const std::string& subject, uint32_t flags = 0,
             const std::vector<std::string>& attached = {}) {
    cMSG m;
    m.Reset();
    m.fromAddr = MainAddress();
    m.toAddr = via;
    std::snprintf(m.subject, sizeof m.subject, "%s", subject.c_str());
    m.flags |= flags | kMsgPvt;
    m.SetBody("Text\r", 5);
    PKT p;
    ASSERT_TRUE(p.SetAddress(via));
    ASSERT_EQ(PktResult::Done, p.Save(&m, flavour, attached));
  }
  // Sorted, so that a test needn't know in which order the bundles were found. Duplicates are
  // kept: a message written twice shows up twice.
  std::vector<std::string> BaseSubjects() {
    std::vector<std::string> out;
    MSGASMSG b;
    EXPECT_TRUE(b.Set(d_.File("base"), kBaseScan));
    for (int more = b.Rewind(); more; more = b.Next()) {
      cMSG m;
      EXPECT_TRUE(b.ReadMsg(&m, nullptr));
      out.push_back(m.subject);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  int Repack() { return DoRepack(&base_, SubjectAsPath); }

  TempDir d_;
  LogCapture log_;
  MSGASMSG base_;
  std::string out_;
};

TEST_F(UnpackTest, ZoneAndPointDirectoriesAreUnpackedOthersPassedOver) {
  Route(FtnAddr(2, 345, 6, 0), 2, "main");
  Route(FtnAddr(2, 345, 6, 0), 2, "main two");
  Route(FtnAddr(1, 1, 1, 0), 3, "zone one");
  Route(FtnAddr(3, 1, 1, 0), 1, "zone three");
  // A point's bundle lies one level deeper, in the directory named after its node, and is itself
  // named after the point: 01590006.pnt/00000007.dut.
  Route(FtnAddr(2, 345, 6, 7), 0, "point");
  ASSERT_TRUE(PosixOs().MakeDir(out_ + ".old", nullptr));
  // A copy of a real packet, so that only the directory's name can be the reason it is passed
  // over.
  ASSERT_TRUE(WriteFile(out_ + ".old/00010001.out", ReadFileOrMissing(out_ + ".001/00010001.out")));
  EXPECT_EQ(1, Repack());
  EXPECT_EQ((std::vector<std::string>{"main", "main two", "point", "zone one", "zone three"}),
            BaseSubjects());
  for (const char* gone : {"/01590006.hut", ".001/00010001.out", ".003/00010001.cut",
                           "/01590006.pnt/00000007.dut"}) {
    EXPECT_FALSE(FileExists(out_ + gone)) << gone;
  }
  EXPECT_TRUE(FileExists(out_ + ".old/00010001.out"));
  EXPECT_FALSE(FileExists(out_ + "/01590006.bsy"));
  // Without an APKT directory flow files are not even listed.
  EXPECT_EQ(std::string::npos, log_.Screen().find("*.?lo"));
}

TEST_F(UnpackTest, BusyEmptyShortAndDamagedPacketsStay) {
  g_log.SetLimit(5);
  Route(FtnAddr(2, 345, 6, 0), 1, "locked");
  // The flag is there before the run, so the bundle counts as in use by another program and
  // neither file may be touched.
  ASSERT_TRUE(WriteFile(out_ + "/01590006.bsy", ""));
  ASSERT_TRUE(WriteFile(out_ + "/00010001.out", ""));
  // One byte less than the smallest whole packet, which is 58 bytes of header and 2 of terminator.
  ASSERT_TRUE(WriteFile(out_ + "/00010002.out", std::string(59, '\0')));
  Route(FtnAddr(2, 1, 3, 0), 3, "before damage");
  std::string damaged = ReadFileOrMissing(out_ + "/00010003.out");
  // Goes in just before the two-byte terminator, where the next message type is read: it finds 3
  // instead of 2 for a message or 0 for the end. The length 9 is given because the text holds a
  // NUL.
  damaged.insert(damaged.size() - 2, std::string("\x03\x00garbage", 9));
  ASSERT_TRUE(WriteFile(out_ + "/00010003.out", damaged));
  log_.ClearScreen();
  EXPECT_EQ(1, Repack());
  const std::string screen = log_.Screen();
  EXPECT_NE(std::string::npos, screen.find("Packet " + out_ + "/01590006.cut is locked.\n"));
  EXPECT_NE(std::string::npos,
            screen.find("Packet " + out_ + "/00010001.out have null size. Skipped.\n"));
  EXPECT_NE(std::string::npos, screen.find("Packet " + out_ + "/00010002.out is wrong.\n"));
  EXPECT_NE(std::string::npos, screen.find("   Error: Destroyed packet.\n"));
  EXPECT_TRUE(FileExists(out_ + "/01590006.cut"));
  EXPECT_TRUE(FileExists(out_ + "/01590006.bsy"));
  EXPECT_EQ("", ReadFileOrMissing(out_ + "/00010001.out"));
  EXPECT_EQ(std::string(59, '\0'), ReadFileOrMissing(out_ + "/00010002.out"));
  EXPECT_EQ(damaged, ReadFileOrMissing(out_ + "/00010003.out"));
  // The message before the damage was written (a later unpack writes it again).
  EXPECT_EQ(std::vector<std::string>{"before damage"}, BaseSubjects());
  ASSERT_TRUE(PosixOs().Remove(out_ + "/01590006.bsy", nullptr));
}

TEST_F(UnpackTest, AttachedFilesLeaveTheFlowFile) {
  Route(FtnAddr(2, 345, 6, 0), 1, "/files/a", kMsgAtt | kMsgKfs, {"/files/a"});
  // A line that belongs to no message is added, to show that unpacking takes out just the lines of
  // the message's own attachments.
  ASSERT_TRUE(WriteFile(out_ + "/01590006.clo",
                        ReadFileOrMissing(out_ + "/01590006.clo") + "/files/other\n"));
  Route(FtnAddr(2, 345, 7, 0), 3, "/files/b", kMsgAtt, {"/files/b"});
  EXPECT_EQ("/files/b\n", ReadFileOrMissing(out_ + "/01590007.flo"));
  EXPECT_EQ(1, Repack());
  EXPECT_EQ("/files/other\n", ReadFileOrMissing(out_ + "/01590006.clo"));
  EXPECT_FALSE(FileExists(out_ + "/01590007.flo"));  // left empty: deleted
  EXPECT_FALSE(FileExists(out_ + "/01590006.cut"));
  EXPECT_EQ((std::vector<std::string>{"/files/a", "/files/b"}), BaseSubjects());
}

TEST_F(UnpackTest, APktPacketsListedInFlowFilesAreUnpacked) {
  const std::string apkt = d_.File("apkt");
  ASSERT_TRUE(PosixOs().MakeDir(apkt, nullptr));
  g_cfg.has_apkt_dir = true;
  g_cfg.apkt_dir = apkt;
  Route(FtnAddr(2, 345, 6, 0), 3, "/files/a", kMsgAtt | kMsgKfs, {"/files/a"});
  const std::string flo = ReadFileOrMissing(out_ + "/01590006.flo");
  // The first line with its newline takes 10 characters and the '^' of the second makes 11, so the
  // packet's path starts at offset 11. The length 12 less than the whole below also drops the last
  // newline.
  ASSERT_EQ("^/files/a\n^" + apkt + "/", flo.substr(0, 11 + apkt.size() + 1));
  const std::string packet = flo.substr(11, flo.size() - 12);
  ASSERT_TRUE(FileExists(packet));
  // Lines that are no APKT packets stay.
  ASSERT_TRUE(WriteFile(out_ + "/01590006.flo", flo + apkt + "/notapkt.txt\n/else/0a1b2c3d.pkt\n"));
  EXPECT_EQ(1, Repack());
  EXPECT_FALSE(FileExists(packet));
  EXPECT_EQ(apkt + "/notapkt.txt\n/else/0a1b2c3d.pkt\n", ReadFileOrMissing(out_ + "/01590006.flo"));
  EXPECT_EQ(std::vector<std::string>{"/files/a"}, BaseSubjects());
}

TEST_F(UnpackTest, AnAPktPacketThatCannotBeUnpackedKeepsItsLine) {
  const std::string apkt = d_.File("apkt");
  ASSERT_TRUE(PosixOs().MakeDir(apkt, nullptr));
  g_cfg.has_apkt_dir = true;
  g_cfg.apkt_dir = apkt + "/";
  // Five bytes can't hold a header, so the packet is refused. Its line must stay as well, since
  // APKT packets are found through the flow files.
  ASSERT_TRUE(WriteFile(apkt + "/0a1b2c3d.pkt", "short"));
  ASSERT_TRUE(WriteFile(out_ + "/01590006.flo", "^" + apkt + "/0a1b2c3d.pkt\n"));
  EXPECT_EQ(1, Repack());
  EXPECT_EQ("^" + apkt + "/0a1b2c3d.pkt\n", ReadFileOrMissing(out_ + "/01590006.flo"));
  EXPECT_TRUE(FileExists(apkt + "/0a1b2c3d.pkt"));
}

TEST_F(UnpackTest, UpperCaseBundlesAreLockedUnderTheLowerCaseFlag) {
  // Node 10 is chosen because its hex form 000a has a letter whose case can change.
  Route(FtnAddr(2, 345, 10, 0), 1, "upper");
  ASSERT_TRUE(PosixOs().Rename(out_ + "/0159000a.cut", out_ + "/0159000A.CUT", nullptr));
  ASSERT_TRUE(WriteFile(out_ + "/0159000a.bsy", ""));
  EXPECT_EQ(1, Repack());
  EXPECT_TRUE(FileExists(out_ + "/0159000A.CUT"));
  ASSERT_TRUE(PosixOs().Remove(out_ + "/0159000a.bsy", nullptr));
  EXPECT_EQ(1, Repack());
  EXPECT_FALSE(FileExists(out_ + "/0159000A.CUT"));
  EXPECT_EQ(std::vector<std::string>{"upper"}, BaseSubjects());
}

TEST_F(UnpackTest, FileInAPKT) {
  g_cfg.has_apkt_dir = true;
  g_cfg.apkt_dir = "/fido/apkt/";
  struct Case {
    const char* path;
    int in;
  } const kCases[] = {{"/fido/apkt/0a1b2c3d.pkt", 1}, {"/FIDO/APKT/0A1B2C3D.PKT", 1},
                      {"/fido/apkt/0a1b2c3d.pk", 0},  {"/fido/apkt/sub/0a1b2c3d.pkt", 0},
                      {"/fido/0a1b2c3d.pkt", 0},      {"/fido/apkt.pkt/file", 0}};
  // Only the path's text matters, as the test creates none of these files. Case is ignored, a
  // subdirectory doesn't count, and ".pkt" must end the file name, not a directory's.
  for (const Case& c : kCases) EXPECT_EQ(c.in, FileInAPKT(c.path)) << c.path;
}

}  // namespace

namespace {

// A packet goes only after its messages are durable in the target base.
TEST_F(UnpackTest, APacketStaysWhenItsMessagesCannotBeMadeDurable) {
  Route(FtnAddr(2, 345, 6, 0), 3, "kept");
  FaultPlatform fault(PosixOs());
  // The sync of the base directory fails, so the message can be written but not be made durable.
  fault.FailOp(FaultPlatform::Op::kSync, d_.File("base"), EIO);
  ScopedPlatform swap_os(&fault);
  EXPECT_EQ(1, Repack());
  // The real platform comes back before the checks and the closing WriteBarrier, which must not
  // run into the planned fault.
  swap_os.Restore();
  EXPECT_TRUE(FileExists(out_ + "/01590006.out"));
  EXPECT_NE(std::string::npos,
            log_.Screen().find("Packet " + out_ + "/01590006.out kept: its messages are not yet "
                               "durable.\n"))
      << log_.Screen();
  WriteBarrier();
}

}  // namespace

namespace {

// A packet that cannot be opened, or not deleted once unpacked, stays, and the line says why.
TEST_F(UnpackTest, APacketThatCannotBeOpenedOrDeletedSaysWhy) {
  const std::string path = out_ + "/01590006.out";
  struct Case {
    FaultPlatform::Op op;
    std::string line;
  } cases[] = {
      {FaultPlatform::Op::kOpenRead, "Unable to open " + path + ": Permission denied\n"},
      {FaultPlatform::Op::kRemove, "Unable to delete " + path + ": Permission denied\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Route(FtnAddr(2, 345, 6, 0), 3, "kept");
    log_.ClearScreen();
    FaultPlatform fault(PosixOs());
    // The fault is tied to the packet's name, so the other files of the run still open and delete
    // normally.
    fault.FailOp(c.op, "01590006.out", EACCES);
    {
      // The inner scope ends the swap before the packet is removed below; in the kRemove case that
      // call would otherwise meet the fault too.
      ScopedPlatform swap(&fault);
      EXPECT_EQ(1, Repack());
    }
    EXPECT_TRUE(FileExists(path));
    EXPECT_NE(std::string::npos, log_.Screen().find(c.line)) << log_.Screen();
    ASSERT_TRUE(PosixOs().Remove(path, nullptr));
  }
}

// A packet cut in the middle of a message's text stays; the messages before the cut were
// written, a directory named like a packet is passed over.
TEST_F(UnpackTest, ACutPacketStays) {
  Route(FtnAddr(2, 345, 6, 0), 3, "whole");
  Route(FtnAddr(2, 345, 6, 0), 3, "cut");
  const std::string path = out_ + "/01590006.out";
  std::string bytes = ReadFileOrMissing(path);
  // Five bytes take away the terminator, the NUL that ends the second message's text and the last
  // two characters of that text.
  bytes.resize(bytes.size() - 5);
  ASSERT_TRUE(WriteFile(path, bytes));
  ASSERT_TRUE(PosixOs().MakeDir(out_ + "/00010001.cut", nullptr));
  EXPECT_EQ(1, Repack());
  EXPECT_EQ(bytes, ReadFileOrMissing(path));
  EXPECT_EQ(std::vector<std::string>{"whole"}, BaseSubjects());
  EXPECT_NE(std::string::npos, log_.Screen().find("   Error: Destroyed packet.\n"));
}

}  // namespace
