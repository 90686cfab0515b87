/*
 * Checks the path text functions against tables of inputs and expected results, and the directory
 * lookups against real files in a temporary directory. The lookup tests create names differing in
 * letter case, so they count on a case-sensitive file system.
 */
#include "core/path.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/test_util.h"

namespace {

TEST(PathTest, Parts) {
  const struct {
    const char* path;
    const char* dir;
    const char* file;
    const char* trimmed;
  } kCases[] = {
      {"/var/spool/ftn/out.002/00010002.flo", "/var/spool/ftn/out.002/", "00010002.flo",
       "/var/spool/ftn/out.002/00010002.flo"},
      {"netmail/", "netmail/", "", "netmail"},
      {"netmail//", "netmail//", "", "netmail/"},
      {"name.cfg", "", "name.cfg", "name.cfg"},
      {"/", "/", "", "/"},
      {"", "", "", ""},
      {"/x", "/", "x", "/x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.dir, DirPart(c.path));
    EXPECT_EQ(c.file, FilePart(c.path));
    EXPECT_EQ(c.trimmed, RemoveTrailingSlash(c.path));
  }
  EXPECT_EQ("a/b", JoinPath("a", "b"));
  EXPECT_EQ("a/b", JoinPath("a/", "b"));
  EXPECT_EQ("b", JoinPath("", "b"));
}

// Covers ".." with nothing left to remove: an absolute path drops it, so "/a/../../b" gives "/b",
// while a relative one keeps it, so "a/../.." gives "..".
TEST(PathTest, NormalizePath) {
  const struct {
    const char* path;
    const char* normal;
  } kCases[] = {
      {"", ""},          {"/", "/"},           {"/a//b/", "/a/b"},
      {"a/./b", "a/b"},  {"/a/../../b", "/b"}, {"../a/..", ".."},
      {"a/../..", ".."}, {"/..", "/"},         {"/in/x/../../etc/passwd", "/etc/passwd"},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.normal, NormalizePath(c.path)) << c.path;
}

TEST(PathTest, FindFileAnyCase) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("00000001.msg"), ""));
  // This and the next name differ only in case, so a lookup of "BOTH" that went by the listing
  // alone could return either.
  ASSERT_TRUE(WriteFile(dir.File("Both"), ""));
  ASSERT_TRUE(WriteFile(dir.File("BOTH"), ""));
  const struct {
    const char* name;
    int found;
    const char* real;
  } kCases[] = {
      {"00000001.MSG", 1, "00000001.msg"},
      {"00000001.msg", 1, "00000001.msg"},
      {"BOTH", 1, "BOTH"},  // the exact name wins
      {"00000002.MSG", 0, "00000002.MSG"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string real;
    EXPECT_EQ(c.found, FindFileAnyCase(dir.path(), c.name, &real));
    EXPECT_EQ(c.real, real);
  }
  // The directory is passed with a trailing '/', so this also checks that joining does not double
  // it.
  EXPECT_EQ(dir.File("00000001.msg"), PathAnyCase(dir.path() + "/", "00000001.MSG"));
  std::string real;
  // A directory that cannot be listed counts as not found.
  EXPECT_EQ(0, FindFileAnyCase(dir.File("none"), "x", &real));
}

TEST(PathTest, ListDirMatchingIgnoresCase) {
  TempDir dir;
  for (const char* n : {"1.MSG", "2.msg", "3.Msg.bak", "x.txt", "lastread"}) {
    ASSERT_TRUE(WriteFile(dir.File(n), ""));
  }
  std::vector<std::string> names;
  ASSERT_EQ(1, ListDirMatching(dir.path(), "*.msg", &names));
  // Names come in the system's order, so they are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"1.MSG", "2.msg"}), names);
  // The pattern is upper-cased as a whole, including the letter inside the brackets. names still
  // holds two entries from the first call, so a count of 2 also shows that it was cleared.
  ASSERT_EQ(1, ListDirMatching(dir.path(), "#.[m]SG", &names));
  EXPECT_EQ(2u, names.size());
  EXPECT_EQ(0, ListDirMatching(dir.File("none"), "*", &names));
}

}  // namespace
