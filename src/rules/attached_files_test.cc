/*
 * Runs the operations on a subject's listed files against two temporary directories, one set as
 * the inbound and holding the files a and b, the other used as the target. A test sets the
 * subject, calls an operation, then compares the files on disk, the rewritten subject or the exact
 * screen log. The flow list operations work on a list held by LoList, so a case goes Read,
 * operation, Write before the file is compared.
 */
#include "rules/attached_files.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/attach_test_fixture.h"
#include "msg/cmsg.h"
#include "outbound/flow_file.h"

namespace {

using AttachedFilesTest = AttachTest;

TEST(AttachTargetDirTest, Slash) {
  EXPECT_EQ("", AttachTargetDir(""));
  EXPECT_EQ("/x/", AttachTargetDir("/x"));
  EXPECT_EQ("/x/", AttachTargetDir("/x/"));
}

}  // namespace

namespace {

class AttachedFileOpsTest : public AttachedFilesTest {
 protected:
  // EXPECT and not ASSERT, because a fatal assertion returns from its function, which a
  // constructor does not allow.
  AttachedFileOpsTest() {
    Inbound(in_.path() + "/");
    EXPECT_EQ(1, WriteFile(in_.File("a"), "123"));
    EXPECT_EQ(1, WriteFile(in_.File("b"), "45"));
  }
  std::string In(const std::string& n) const { return in_.File(n); }
  std::string Out(const std::string& n) const { return out_.File(n); }
  // A subject that fills all 72 bytes may have no terminator, so the length is bounded.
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
  // The directory part of "../b" is dropped, so b is taken from the inbound.
  Subject("a ../b");
  EXPECT_EQ(1, AttachCopyAll(msg_, out_.path()));
  EXPECT_EQ("123", ReadFileOrMissing(Out("a")));
  EXPECT_EQ("45", ReadFileOrMissing(Out("b")));
  EXPECT_TRUE(FileExists(In("a")));
  EXPECT_EQ(1, AttachCopyAll(msg_, in_.path()));  // onto itself: left intact
  EXPECT_EQ("123", ReadFileOrMissing(In("a")));
  log_.ClearScreen();
  // The earlier copies go first, so what the target holds afterwards was put there by the move.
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
  // Each new path takes 41 + 2 = 43 characters, so the subject would need 43 + 1 + 43 = 87, over
  // the limit of 71.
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
  // With both flags set KFS wins; with neither the path stands bare.
  const Case kCases[] = {{0, ""}, {kMsgKfs, "^"}, {kMsgTfs, "#"}, {kMsgKfs | kMsgTfs, "^"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    msg_.flags = kMsgAtt | c.flags;
    Subject("a /etc/passwd");  // from elsewhere: only inside the inbound
    ASSERT_TRUE(LoList::Read(flo));
    EXPECT_EQ(1, AttachAddToFlowList(msg_));
    ASSERT_TRUE(LoList::Write(flo));
    // The fixture makes no file passwd: a line is added without the file having to exist.
    EXPECT_EQ("/keep/x\n" + c.line + In("a") + "\n" + c.line + In("passwd") + "\n",
              ReadFileOrMissing(flo));
    ASSERT_TRUE(LoList::Read(flo));
    EXPECT_EQ(1, AttachRemoveFromFlowList(msg_));
    ASSERT_TRUE(LoList::Write(flo));
    // Back to the starting content, which the next case relies on.
    EXPECT_EQ("/keep/x\n", ReadFileOrMissing(flo));
  }
  Subject("  ");
  ASSERT_TRUE(LoList::Read(flo));
  EXPECT_EQ(0, AttachAddToFlowList(msg_));
  EXPECT_EQ(0, AttachRemoveFromFlowList(msg_));
  LoList::Drop();
}

}  // namespace
