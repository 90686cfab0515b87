#include "rules/attached_files.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fault_platform.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "outbound/flow_file.h"

namespace {

class AttachedFilesTest : public ::testing::Test {
 protected:
  AttachedFilesTest() {
    ResetRun();
    msg_.Reset();
    msg_.flags |= kMsgAtt;
  }
  ~AttachedFilesTest() override { ResetRun(); }

  void Subject(const std::string& s) {
    std::memset(msg_.subject, 0, sizeof msg_.subject);
    std::memcpy(msg_.subject, s.data(), s.size() < 72 ? s.size() : 72);
  }
  void Inbound(const std::string& dir) {
    g_cfg.has_file_inbound = !dir.empty();
    g_cfg.file_inbound = dir;
  }

  cMSG msg_;
};

TEST_F(AttachedFilesTest, NamesAreTheSubjectSplitAtBlanks) {
  struct Case {
    std::string subject;
    std::vector<std::string> names;
  };
  const Case kCases[] = {
      {"", {}},
      {std::string(72, ' '), {}},
      {"  a.zip   /x/b.arc ", {"a.zip", "/x/b.arc"}},
      {"a\tb", {"a\tb"}},
      {std::string(70, ' ') + "xy", {"xy"}},
      {std::string(72, 'n'), {std::string(72, 'n')}},  // a full field has no NUL
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.subject);
    Subject(c.subject);
    EXPECT_EQ(c.names, AttachedNames(msg_));
  }
}

TEST_F(AttachedFilesTest, FullPaths) {
  struct Case {
    bool local;
    const char* inbound;
    const char* listed;
    const char* full;  // null: names no file
  };
  const Case kCases[] = {
      // Mail from elsewhere: only names inside the FileInbound directory.
      {false, "/in/", "file.zip", "/in/file.zip"},
      {false, "/in/", "/etc/passwd", "/in/passwd"},
      {false, "/in/", "../x", "/in/x"},
      {false, "/in/", "a/../../x", "/in/x"},
      {false, "/in/", "/in/sub/x", "/in/sub/x"},
      {false, "/in/", "/in/./sub/../x", "/in/x"},
      {false, "/in/", "//in//x", "/in/x"},
      {false, "/in/", "/in/../etc/x", "/in/x"},
      {false, "/in/", "/in/sub/../../etc/x", "/in/x"},
      {false, "/in/", "/inbox/x", "/in/x"},
      {false, "/in/", "/in", "/in/in"},
      {false, "/in/", "/in/", nullptr},
      {false, "/in/", "/in/.", nullptr},
      {false, "/in/", "..", nullptr},
      {false, "/in/", ".", nullptr},
      {false, "/in/", "x/..", nullptr},
      {false, "/in/", "/", nullptr},
      {false, "in/", "in/x", "in/x"},
      {false, "in/", "in/../../x", "in/x"},
      {false, "", "/tmp/x", "x"},
      {false, "", "x", "x"},
      // Written here: as documented.
      {true, "/in/", "/etc/passwd", "/etc/passwd"},
      {true, "/in/", "../x", "../x"},
      {true, "/in/", "file.zip", "/in/file.zip"},
      {true, "", "file.zip", "file.zip"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.local ? "Loc " : "") + c.inbound + " + " + c.listed);
    Inbound(c.inbound);
    msg_.flags = c.local ? static_cast<uint32_t>(kMsgLoc) : 0u;
    std::string full = "junk";
    EXPECT_EQ(c.full != nullptr, AttachFullPath(msg_, c.listed, &full));
    EXPECT_EQ(c.full ? c.full : "", full);
  }
}

TEST_F(AttachedFilesTest, ScopedFileInboundRestores) {
  Inbound("/global/");
  const std::string a = "/a/", b = "/b/";
  {
    ScopedFileInbound sa(&a);
    EXPECT_EQ("/a/", CurrentFileInbound());
    {
      ScopedFileInbound keep(nullptr);
      EXPECT_EQ("/a/", CurrentFileInbound());
      ScopedFileInbound sb(&b);
      EXPECT_EQ("/b/", CurrentFileInbound());
    }
    EXPECT_EQ("/a/", CurrentFileInbound());
  }
  EXPECT_EQ("/global/", CurrentFileInbound());
}

TEST_F(AttachedFilesTest, AllExistAndTotalSize) {
  TempDir in;
  ASSERT_EQ(1, WriteFile(in.File("a"), "123"));
  ASSERT_EQ(1, WriteFile(in.File("b"), "12345"));
  ASSERT_EQ(1, WriteFile(in.File(".hid"), "1"));
  ASSERT_EQ(1, Os().MakeDir(in.File("dir"), nullptr));
  Inbound(in.path() + "/");
  struct Case {
    std::string subject;
    bool skip_hidden;
    int all_exist;
    int64_t size;
  };
  const Case kCases[] = {
      {"a", false, 1, 3},           {"a b", false, 1, 8},  {"a missing b", false, 0, 8},
      {"", false, 0, -1},           {"   ", false, 0, -1}, {".hid", false, 1, 1},
      {".hid", true, 0, 1},         {"dir", false, 0, -1}, {"..", false, 0, 0},
      {"/etc/passwd", false, 0, 0},  // becomes <inbound>/passwd
      {in.File("b"), false, 1, 5},
  };
  LogCapture log;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.subject);
    Subject(c.subject);
    g_cfg.skip_hidden_files = c.skip_hidden;
    EXPECT_EQ(c.all_exist, AttachAllExist(msg_));
    EXPECT_EQ(c.size, AttachTotalSize(msg_));
    EXPECT_EQ(static_cast<uint64_t>(c.size < 0 ? 0 : c.size), msg_.AttachSize());
  }
  EXPECT_EQ(0u, log.Screen().find("   Unable to open file: '" + in.File("dir") + "', Errno: "));
}

TEST_F(AttachedFilesTest, SizeFailuresAreLogged) {
  TempDir in;
  ASSERT_EQ(1, WriteFile(in.File("a"), "123"));
  Inbound(in.path() + "/");
  Subject("a");
  LogCapture log;
  FaultPlatform fault(Os());
  ScopedPlatform swap_os(&fault);
  fault.FailOp(FaultPlatform::Op::kOpenRead, "/a", EACCES);
  EXPECT_EQ(-1, AttachTotalSize(msg_));
  EXPECT_EQ(0u, msg_.AttachSize());
  swap_os.Restore();
  EXPECT_EQ("   Unable to open file: '" + in.File("a") + "', Errno: " + std::to_string(EACCES) +
                "\n   Unable to open file: '" + in.File("a") +
                "', Errno: " + std::to_string(EACCES) + "\n",
            log.Screen());
}

TEST(AttachTargetDirTest, Slash) {
  EXPECT_EQ("", AttachTargetDir(""));
  EXPECT_EQ("/x/", AttachTargetDir("/x"));
  EXPECT_EQ("/x/", AttachTargetDir("/x/"));
}

}  // namespace

namespace {

class AttachedFileOpsTest : public AttachedFilesTest {
 protected:
  AttachedFileOpsTest() {
    Inbound(in_.path() + "/");
    EXPECT_EQ(1, WriteFile(in_.File("a"), "123"));
    EXPECT_EQ(1, WriteFile(in_.File("b"), "45"));
  }
  std::string In(const std::string& n) const { return in_.File(n); }
  std::string Out(const std::string& n) const { return out_.File(n); }
  std::string Subj() const { return std::string(msg_.subject, strnlen(msg_.subject, 72)); }

  TempDir in_, out_;
  LogCapture log_;
};

TEST_F(AttachedFileOpsTest, Delete) {
  Subject("missing a");
  EXPECT_EQ(1, AttachDeleteAll(msg_));
  EXPECT_FALSE(FileExists(In("a")));
  EXPECT_TRUE(FileExists(In("b")));
  EXPECT_EQ("   File not found: '" + In("missing") + "'\n   Delete: '" + In("a") + "'\n",
            log_.Screen());
  Subject("  ");
  EXPECT_EQ(0, AttachDeleteAll(msg_));
}

TEST_F(AttachedFileOpsTest, CopyAndMove) {
  Subject("a ../b");
  EXPECT_EQ(1, AttachCopyAll(msg_, out_.path()));
  EXPECT_EQ("123", ReadFileOrMissing(Out("a")));
  EXPECT_EQ("45", ReadFileOrMissing(Out("b")));
  EXPECT_TRUE(FileExists(In("a")));
  EXPECT_EQ(1, AttachCopyAll(msg_, in_.path()));  // onto itself: left intact
  EXPECT_EQ("123", ReadFileOrMissing(In("a")));
  log_.ClearScreen();
  ASSERT_EQ(1, RemoveTree(Out("a")));
  ASSERT_EQ(1, RemoveTree(Out("b")));
  EXPECT_EQ(1, AttachMoveAll(&msg_, out_.path()));
  EXPECT_FALSE(FileExists(In("a")));
  EXPECT_EQ("45", ReadFileOrMissing(Out("b")));
  EXPECT_EQ(Out("a") + " " + Out("b"), Subj());
  const std::string target = out_.path() + "/";
  EXPECT_EQ("   Move: '" + In("a") + "' ==> " + target + "\n   Move: '" + In("b") + "' ==> " +
                target + "\n",
            log_.Screen());
}

TEST_F(AttachedFileOpsTest, SubjectRewrites) {
  msg_.flags |= kMsgLoc;
  Subject("/x/y/a b");
  EXPECT_EQ(1, AttachChangePath(&msg_, ""));
  EXPECT_EQ("a b", Subj());
  EXPECT_EQ(1, AttachChangePath(&msg_, "/new"));
  EXPECT_EQ("/new/a /new/b", Subj());
  log_.ClearScreen();
  const std::string long_dir = "/" + std::string(40, 'd');
  EXPECT_EQ(0, AttachMoveAll(&msg_, long_dir));
  EXPECT_TRUE(FileExists(In("a")));  // nothing moved
  EXPECT_EQ("/new/a /new/b", Subj());
  EXPECT_EQ("New subject too long. '" + long_dir + "/a " + long_dir + "/b'\n", log_.Screen());
}

}  // namespace

namespace {

TEST_F(AttachedFileOpsTest, FlowListLines) {
  const std::string flo = out_.File("0001000a.flo");
  ASSERT_TRUE(WriteFile(flo, "/keep/x\n"));
  struct Case {
    uint32_t flags;
    std::string line;  // the mark
  };
  const Case kCases[] = {{0, ""}, {kMsgKfs, "^"}, {kMsgTfs, "#"}, {kMsgKfs | kMsgTfs, "^"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    msg_.flags = kMsgAtt | c.flags;
    Subject("a /etc/passwd");  // from elsewhere: only inside the inbound
    ASSERT_TRUE(LoList::Read(flo));
    EXPECT_EQ(1, AttachAddToFlowList(msg_));
    ASSERT_TRUE(LoList::Write(flo));
    EXPECT_EQ("/keep/x\n" + c.line + In("a") + "\n" + c.line + In("passwd") + "\n",
              ReadFileOrMissing(flo));
    ASSERT_TRUE(LoList::Read(flo));
    EXPECT_EQ(1, AttachRemoveFromFlowList(msg_));
    ASSERT_TRUE(LoList::Write(flo));
    EXPECT_EQ("/keep/x\n", ReadFileOrMissing(flo));
  }
  Subject("  ");
  ASSERT_TRUE(LoList::Read(flo));
  EXPECT_EQ(0, AttachAddToFlowList(msg_));
  EXPECT_EQ(0, AttachRemoveFromFlowList(msg_));
  LoList::Drop();
}

}  // namespace
