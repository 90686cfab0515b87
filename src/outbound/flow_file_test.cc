#include "outbound/flow_file.h"

#include <gtest/gtest.h>

#include <string>

#include "core/fault_platform.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/own_addr.h"

namespace {

class FlowFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRun();
    LoList::Drop();
    g_cfg.has_outbound = true;
    g_cfg.outbound = d_.path() + "/out/";
    MainAddress() = FtnAddr(2, 5020, 1, 0);
  }
  void TearDown() override {
    LoList::Drop();
    ResetRun();
  }
  TempDir d_;
  LogCapture log_;
};

TEST_F(FlowFileTest, MissingFileGivesAnEmptyListAndWritingItCreatesNothing) {
  // The directory out is never made here, and the file missing from it still counts as a held,
  // empty list.
  const std::string flo = d_.File("out/0001000a.flo");
  ASSERT_TRUE(LoList::Read(flo));
  EXPECT_TRUE(LoList::Held());
  EXPECT_TRUE(LoList::Lines().empty());
  ASSERT_TRUE(LoList::Write(flo));
  EXPECT_FALSE(FileExists(flo));
  EXPECT_FALSE(LoList::Held());
}

TEST_F(FlowFileTest, ReadDropsCrAndEmptyLinesCollapsesDuplicatesAndWritesLfLines) {
  const std::string flo = d_.File("0001000a.flo");
  std::string long_line = "/files/" + std::string(5000, 'x');
  ASSERT_TRUE(WriteFile(flo,
                        "/files/a\r\n^/files/b\r\n\r\n~files/c\n/files/a\n/FILES/A\n"
                        "#/files/d\n" +
                            long_line + "\n/files/tail"));
  ASSERT_TRUE(LoList::Read(flo));
  // /FILES/A is another file than /files/a on this system: both stay listed.
  EXPECT_EQ((std::vector<std::string>{"/files/a", "^/files/b", "~files/c", "/FILES/A", "#/files/d",
                                      long_line, "/files/tail"}),
            LoList::Lines());
  LoList::Add("/files/b");   // differs from "^/files/b" by the mark: a new line
  LoList::Add("^/files/b");  // equal
  LoList::Add("^/FILES/B");  // another file
  ASSERT_TRUE(LoList::Write(flo));
  EXPECT_EQ("/files/a\n^/files/b\n/FILES/A\n#/files/d\n" + long_line +
                "\n/files/tail\n/files/b\n^/FILES/B\n",
            ReadFileOrMissing(flo));
  EXPECT_FALSE(FileExists(flo + ".tmp"));
}

TEST_F(FlowFileTest, PacketNamesGiveTheFlowFileOfTheirFlavour) {
  ASSERT_TRUE(WriteFile(d_.File("0001000a.clo"), "/f/crash\n"));
  ASSERT_TRUE(WriteFile(d_.File("0001000a.flo"), "/f/normal\n"));
  ASSERT_TRUE(LoList::Read(d_.File("0001000a.cut")));
  EXPECT_EQ(std::vector<std::string>{"/f/crash"}, LoList::Lines());
  ASSERT_TRUE(LoList::Read(d_.File("0001000a.out")));
  EXPECT_EQ(std::vector<std::string>{"/f/normal"}, LoList::Lines());
  // An upper-case flow file of another program is read and written back under its name.
  ASSERT_TRUE(WriteFile(d_.File("0001000B.HLO"), "/f/hold\n"));
  ASSERT_TRUE(LoList::Read(d_.File("0001000b.hut")));
  EXPECT_EQ(std::vector<std::string>{"/f/hold"}, LoList::Lines());
  LoList::Add("/f/more");
  ASSERT_TRUE(LoList::Write(d_.File("0001000b.hut")));
  EXPECT_EQ("/f/hold\n/f/more\n", ReadFileOrMissing(d_.File("0001000B.HLO")));
  EXPECT_FALSE(FileExists(d_.File("0001000b.hlo")));
}

TEST_F(FlowFileTest, DeleteMarksLinesDeadAndTheLastOneRemovesTheFile) {
  g_cfg.log_level = 5;
  log_.ClearScreen();
  g_log.SetLimit(5);
  const std::string flo = d_.File("0001000a.flo");
  ASSERT_TRUE(WriteFile(flo, "^/files/a\n#/files/b\n/files/c\n#/FILES/B\n"));
  ASSERT_TRUE(LoList::Read(flo));
  LoList::Delete("/FILES/B");  // only that file, not /files/b
  ASSERT_TRUE(LoList::Write(flo));
  EXPECT_EQ("^/files/a\n#/files/b\n/files/c\n", ReadFileOrMissing(flo));
  EXPECT_NE(std::string::npos, log_.Screen().find("Delete /FILES/B from ?lo\nDone\n"))
      << log_.Screen();
  ASSERT_TRUE(LoList::Read(flo));
  LoList::Delete("/files/b");
  ASSERT_TRUE(LoList::Write(flo));
  EXPECT_EQ("^/files/a\n/files/c\n", ReadFileOrMissing(flo));
  ASSERT_TRUE(LoList::Read(flo));
  LoList::Delete("/files/a");
  LoList::Delete("/files/c");
  ASSERT_TRUE(LoList::Write(flo));
  EXPECT_FALSE(FileExists(flo));
}

TEST_F(FlowFileTest, FailedWriteLeavesTheOldFile) {
  const std::string flo = d_.File("0001000a.flo");
  ASSERT_TRUE(WriteFile(flo, "/files/a\n"));
  FaultPlatform faults(PosixOs());
  ScopedPlatform swap_os(&faults);
  // The open fault strikes before anything is written, the rename fault once the new file is
  // complete, so both ends of the replacement are covered. Read still works, as it opens the file
  // for reading only.
  for (FaultPlatform::Op op : {FaultPlatform::Op::kOpenWrite, FaultPlatform::Op::kRename}) {
    faults.ClearFaults();
    faults.FailOp(op, "0001000a", 5);
    ASSERT_TRUE(LoList::Read(flo));
    LoList::Add("/files/b");
    EXPECT_FALSE(LoList::Write(flo));
    EXPECT_FALSE(LoList::Held());
    EXPECT_EQ("/files/a\n", ReadFileOrMissing(flo));
    EXPECT_FALSE(FileExists(flo + ".tmp"));
  }
  faults.ClearFaults();
  // The new content is 9 + 9 = 18 bytes, so a limit of 3 stops the write part way.
  faults.SetWriteLimit(3);
  ASSERT_TRUE(LoList::Read(flo));
  LoList::Add("/files/b");
  EXPECT_FALSE(LoList::Write(flo));
  EXPECT_EQ("/files/a\n", ReadFileOrMissing(flo));
}

}  // namespace

namespace {

TEST_F(FlowFileTest, TenThousandLinesRoundTrip) {
  const std::string flo = d_.File("0001000a.flo");
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "^/files/f" + std::to_string(i) + "\r\n";
  text += "^/files/f17\n";  // a duplicate
  ASSERT_TRUE(WriteFile(flo, text));
  ASSERT_TRUE(LoList::Read(flo));
  ASSERT_EQ(10000u, LoList::Lines().size());
  LoList::Delete("/files/f9999");
  ASSERT_TRUE(LoList::Write(flo));
  std::string want;
  for (int i = 0; i < 9999; ++i) want += "^/files/f" + std::to_string(i) + "\n";
  EXPECT_EQ(want, ReadFileOrMissing(flo));
}

}  // namespace
