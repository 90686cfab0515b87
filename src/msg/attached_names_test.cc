/*
 * Checks the path from a message's subject to files: the split into names, the choice of a path
 * for each name, and the existence and size queries built on both. Expectations sit mostly in
 * tables whose rows run through the fixture, where Subject fills msg_ and Inbound sets the global
 * settings that the functions read. The last two tests need real files, so they point the inbound
 * directory at a temporary one.
 */
#include "msg/attached_names.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/fault_platform.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/attach_test_fixture.h"
#include "msg/cmsg.h"

namespace {

using AttachedNamesTest = AttachTest;

TEST_F(AttachedNamesTest, NamesAreTheSubjectSplitAtBlanks) {
  struct Case {
    std::string subject;
    std::vector<std::string> names;
  };
  // Only blanks separate, so a tab stays within its name. In the row of 70 blanks, "xy" takes the
  // last two bytes of the field, so the scan must end by length there too.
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

TEST_F(AttachedNamesTest, FullPaths) {
  struct Case {
    bool local;
    const char* inbound;
    const char* listed;
    const char* full;  // null: names no file
  };
  // For foreign mail, "/in/../etc/x" resolves to "/etc/x", which is outside "/in", so only the
  // base name "x" is kept. "/inbox/x" shares the prefix but lacks a '/' right after it, and "/in"
  // is not below itself, hence "/in/in". A name ending in '/' has an empty base name and is
  // refused.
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
      // Paths into the MoveAttach and ChangePath directories (below) are this system's own.
      {false, "/in/", "/hold/x", "/hold/x"},
      {false, "/in/", "/srv/files/sub/x", "/srv/files/sub/x"},
      {false, "/in/", "/hold/../etc/passwd", "/in/passwd"},
      {false, "/in/", "/holdx/y", "/in/y"},
      {false, "/in/", "/hold", "/in/hold"},
      // Written here: as documented.
      {true, "/in/", "/etc/passwd", "/etc/passwd"},
      {true, "/in/", "../x", "../x"},
      {true, "/in/", "file.zip", "/in/file.zip"},
      {true, "", "file.zip", "file.zip"},
  };
  // One entry has a trailing '/' and one has not: both must match, since directories are
  // normalized before the comparison.
  g_cfg.attach_dirs = {"/hold", "/srv/files/"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.local ? "Loc " : "") + c.inbound + " + " + c.listed);
    Inbound(c.inbound);
    // Replaces the whole flag word, Att included; the path choice looks only at Loc.
    msg_.flags = c.local ? static_cast<uint32_t>(kMsgLoc) : 0u;
    // Starts non-empty so that a refused name must be seen to clear it.
    std::string full = "junk";
    EXPECT_EQ(c.full != nullptr, AttachFullPath(msg_, c.listed, &full));
    EXPECT_EQ(c.full ? c.full : "", full);
  }
}

TEST_F(AttachedNamesTest, ScopedFileInboundRestores) {
  Inbound("/global/");
  // Declared before the guards, which keep only a pointer to the string.
  const std::string a = "/a/", b = "/b/";
  {
    ScopedFileInbound sa(&a);
    EXPECT_EQ("/a/", CurrentFileInbound());
    {
      // A null guard still records the pointer in force, so its destructor puts "/a/" back after
      // sb has done the same.
      ScopedFileInbound keep(nullptr);
      EXPECT_EQ("/a/", CurrentFileInbound());
      ScopedFileInbound sb(&b);
      EXPECT_EQ("/b/", CurrentFileInbound());
    }
    EXPECT_EQ("/a/", CurrentFileInbound());
  }
  EXPECT_EQ("/global/", CurrentFileInbound());
}

TEST_F(AttachedNamesTest, AllExistAndTotalSize) {
  TempDir in;
  ASSERT_EQ(1, WriteFile(in.File("a"), "123"));
  ASSERT_EQ(1, WriteFile(in.File("b"), "12345"));
  ASSERT_EQ(1, WriteFile(in.File(".hid"), "1"));
  ASSERT_EQ(1, Os().MakeDir(in.File("dir"), nullptr));
  // The '/' is required: a bare name is simply appended to the inbound string.
  Inbound(in.path() + "/");
  struct Case {
    std::string subject;
    bool skip_hidden;
    int all_exist;
    int64_t size;
  };
  // A missing file fails the existence check but adds 0 bytes, so "a missing b" gives 3 + 0 + 5 =
  // 8. Hiding affects existence only. The full path of b must fit the 72-byte subject and hold no
  // blanks.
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
  // Position 0 means that no row before "dir" logged anything.
  EXPECT_EQ(0u, log.Screen().find("   Unable to open file: '" + in.File("dir") + "', Errno: "));
}

TEST_F(AttachedNamesTest, SizeFailuresAreLogged) {
  TempDir in;
  ASSERT_EQ(1, WriteFile(in.File("a"), "123"));
  Inbound(in.path() + "/");
  Subject("a");
  LogCapture log;
  FaultPlatform fault(Os());
  ScopedPlatform swap_os(&fault);
  // ENOENT would not do here: it counts as a missing file, giving size 0 and no log line.
  fault.FailOp(FaultPlatform::Op::kOpenRead, "/a", EACCES);
  EXPECT_EQ(-1, AttachTotalSize(msg_));
  EXPECT_EQ(0u, msg_.AttachSize());
  swap_os.Restore();
  // Two equal lines, one per call: AttachSize goes through AttachTotalSize and turns its -1 into
  // 0.
  EXPECT_EQ("   Unable to open file: '" + in.File("a") + "', Errno: " + std::to_string(EACCES) +
                "\n   Unable to open file: '" + in.File("a") +
                "', Errno: " + std::to_string(EACCES) + "\n",
            log.Screen());
}

}  // namespace
