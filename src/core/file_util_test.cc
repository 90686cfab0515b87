/*
 * Tests the file helpers on real files in a temporary directory. Faults that a real disk rarely
 * shows, such as a full disk or a rename across file systems, come from a FaultPlatform wrapped
 * around PosixOs() and installed by a ScopedPlatform. After each fault the tests check the return
 * value, the error number and usually the directory listing, which would reveal a leftover
 * temporary file.
 */
#include "core/file_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/fault_platform.h"
#include "core/log_stream.h"
#include "core/test_util.h"

namespace {

// TearDown also runs when an ASSERT ends a test early, and before dir_ is destroyed, so no test
// hands its platform on to the next.
class FileUtilTest : public ::testing::Test {
 protected:
  void TearDown() override { SetOs(nullptr); }
  TempDir dir_;
};

TEST_F(FileUtilTest, DirExistsAndItsTraceLines) {
  ASSERT_TRUE(PosixOs().MakeDir(dir_.File("d"), nullptr));
  ASSERT_TRUE(WriteFile(dir_.File("f"), "x"));
  FileStat st;
  // The mode is read from the real file because its permission bits depend on the umask of the
  // process.
  ASSERT_TRUE(PosixOs().Stat(dir_.File("f"), &st, nullptr));
  const struct {
    std::string path;
    bool exists;
    std::string trace;
  } kCases[] = {
      {dir_.File("d"), true, ""},
      {dir_.File("d/"), true, ""},
      {"/", true, ""},
      {dir_.File("f"), false, "DirExists: dd.st_mode:" + std::to_string(st.mode) + "\n"},
      {dir_.File("missing/"), false, "DirExists: stat return -1. Errno: 2\n"},
      {dir_.File("d//"), true, ""},  // only one '/' is removed; the system accepts the rest
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    LogCapture log(5);
    EXPECT_EQ(c.exists, DirExists(c.path));
    EXPECT_EQ(c.trace, log.Screen());
  }
  // At this lower level the same failed lookup must print nothing.
  LogCapture quiet(2);
  EXPECT_FALSE(DirExists(dir_.File("missing")));
  EXPECT_EQ("", quiet.Screen());
}

TEST_F(FileUtilTest, CopyInPieces) {
  std::string bytes;
  // 7 has no common factor with 256, so the bytes run through all 256 values, NUL included. 10000
  // bytes take reads of 4096, 4096 and 1808, so the last piece is a partial one.
  for (int i = 0; i < 10000; ++i) bytes += static_cast<char>(i * 7);
  ASSERT_TRUE(WriteFile(dir_.File("a"), bytes));
  ASSERT_TRUE(WriteFile(dir_.File("b"), "old longer content that must go"));
  ASSERT_EQ(1, CopyFile(dir_.File("a"), dir_.File("b")));
  EXPECT_EQ(bytes, ReadFileOrMissing(dir_.File("b")));
  // The first read of an empty source already returns 0, yet the target must still be created.
  ASSERT_TRUE(WriteFile(dir_.File("empty"), ""));
  ASSERT_EQ(1, CopyFile(dir_.File("empty"), dir_.File("c")));
  EXPECT_EQ("", ReadFileOrMissing(dir_.File("c")));
}

// The names in dir, sorted, so that a temporary file left behind shows.
std::string Listing(const std::string& dir) {
  std::vector<DirEntry> entries;
  EXPECT_TRUE(PosixOs().ListDir(dir, &entries, nullptr));
  std::vector<std::string> names;
  for (const DirEntry& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  std::string out;
  for (const std::string& n : names) out += n + " ";
  return out;
}

// Each case breaks CopyFile at a different step: while writing, at the final rename, or before any
// temporary file exists. The target must read "old" after each, which also leaves the files ready
// for the next case.
TEST_F(FileUtilTest, FailedCopyLeavesTheOldTargetAndNoTemporaryFile) {
  ASSERT_TRUE(WriteFile(dir_.File("a"), std::string(10000, 'x')));
  ASSERT_TRUE(WriteFile(dir_.File("b"), "old"));
  struct Case {
    const char* name;
    FaultPlatform::Op op;  // kStat: a full disk instead
  };
  const Case kCases[] = {
      {"full disk", FaultPlatform::Op::kStat},
      {"rename refused", FaultPlatform::Op::kRename},
      {"no temporary file", FaultPlatform::Op::kCreateExclusive},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FaultPlatform fault(PosixOs());
    if (c.op == FaultPlatform::Op::kStat) {
      // The first piece of 4096 bytes fits under the limit and the second, reaching 8192, does
      // not, so the copy fails with a partly written temporary file to remove.
      fault.SetWriteLimit(5000);
    } else {
      fault.FailOp(c.op, "", EIO);
    }
    ScopedPlatform swap_os(&fault);
    int err = 0;
    EXPECT_EQ(0, CopyFile(dir_.File("a"), dir_.File("b"), &err));
    EXPECT_EQ(c.op == FaultPlatform::Op::kStat ? ENOSPC : EIO, err);
    swap_os.Restore();
    EXPECT_EQ("old", ReadFileOrMissing(dir_.File("b")));
    EXPECT_EQ("a b ", Listing(dir_.path()));
  }
  int err = 0;
  // A missing source fails at the open, before a temporary file is made, so "c" never appears.
  EXPECT_EQ(0, CopyFile(dir_.File("none"), dir_.File("c"), &err));
  EXPECT_EQ(ENOENT, err);
  EXPECT_EQ("a b ", Listing(dir_.path()));
}

TEST_F(FileUtilTest, MoveIsARenameOnOneFileSystem) {
  ASSERT_TRUE(WriteFile(dir_.File("a"), "moved"));
  FaultPlatform fault(PosixOs());
  fault.FailOp(FaultPlatform::Op::kOpenRead, "", EIO);  // a copy could not read it
  ScopedPlatform swap_os(&fault);
  ASSERT_EQ(1, MoveFile(dir_.File("a"), dir_.File("b")));
  swap_os.Restore();
  EXPECT_EQ("b ", Listing(dir_.path()));
  EXPECT_EQ("moved", ReadFileOrMissing(dir_.File("b")));
}

TEST_F(FileUtilTest, MoveAcrossFileSystemsCopiesThenDeletes) {
  ASSERT_TRUE(WriteFile(dir_.File("a"), "moved"));
  ASSERT_TRUE(WriteFile(dir_.File("b"), "old"));
  FaultPlatform fault(PosixOs());
  fault.FailOp(FaultPlatform::Op::kRename, "/a", EXDEV);  // the rename of the source only
  ScopedPlatform swap_os(&fault);
  // The direct rename gets EXDEV, the copy's own rename from the temporary name to "b" goes
  // through, and then "a" is deleted.
  ASSERT_EQ(1, MoveFile(dir_.File("a"), dir_.File("b")));
  EXPECT_EQ("b ", Listing(dir_.path()));
  EXPECT_EQ("moved", ReadFileOrMissing(dir_.File("b")));

  fault.FailOp(FaultPlatform::Op::kRemove, "/b", EACCES);
  // With the rename refused as well, the move has to copy, and it then fails at deleting the
  // source. The result is 0 although "c" is complete, and both files remain.
  fault.FailOp(FaultPlatform::Op::kRename, "/b", EXDEV);
  int err = 0;
  EXPECT_EQ(0, MoveFile(dir_.File("b"), dir_.File("c"), &err));
  EXPECT_EQ(EACCES, err);
  swap_os.Restore();
  EXPECT_EQ("moved", ReadFileOrMissing(dir_.File("b")));
  EXPECT_EQ("moved", ReadFileOrMissing(dir_.File("c")));

  // Any other refusal of the rename is the move's failure: nothing is copied.
  fault.ClearFaults();
  fault.FailOp(FaultPlatform::Op::kRename, "/c", EACCES);
  ScopedPlatform swap_os2(&fault);
  EXPECT_EQ(0, MoveFile(dir_.File("c"), dir_.File("d"), &err));
  EXPECT_EQ(EACCES, err);
  swap_os2.Restore();
  // No "d" in the listing shows that EACCES did not start a copy.
  EXPECT_EQ("b c ", Listing(dir_.path()));
}

TEST_F(FileUtilTest, CreateFileWithDirsMakesEveryMissingDirectory) {
  ASSERT_TRUE(PosixOs().MakeDir(dir_.File("a"), nullptr));  // existing ones are fine
  std::unique_ptr<File> f;
  ASSERT_EQ(1, CreateFileWithDirs(dir_.File("a/b/c/new.txt"), &f, nullptr));
  ASSERT_TRUE(f->WriteString("hi", nullptr));
  f.reset();
  EXPECT_EQ("hi", ReadFileOrMissing(dir_.File("a/b/c/new.txt")));
  ASSERT_TRUE(WriteFile(dir_.File("plain"), ""));
  int err = 0;
  // The directories cannot be made below a plain file. Those failures are ignored, so it is the
  // final open that reports the error.
  EXPECT_EQ(0, CreateFileWithDirs(dir_.File("plain/x/y"), &f, &err));  // a file in the way
}

}  // namespace
