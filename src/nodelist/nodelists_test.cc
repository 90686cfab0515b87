/*
 * Tests how g_nodelists turns configured nodelists into a node tree backed by an index file.
 * AddList writes a list and configures it, Load compiles it or takes the tree from the index, and
 * Rerun repeats Load as a later run would. The outcome is read from the captured log, the index
 * bytes and a text dump of the tree. The state under test is global, so the fixture calls ResetRun
 * on both sides of each test.
 */
#include "nodelist/nodelists.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>

#include "core/coding.h"
#include "core/fault_platform.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "nodelist/nodelist_test_util.h"

namespace {

constexpr int64_t kNow = 1700000000;

// A directory with nodelists, g_nodelists configured for them and the index inside it; the
// clock stands at kNow.
class NodelistsTest : public ::testing::Test {
 protected:
  NodelistsTest() : log_(5) {
    ResetRun();
    log_.FixClock(kNow);
    g_nodelists.SetIndexFile(Index());
  }
  ~NodelistsTest() override { ResetRun(); }

  std::string Index() const { return dir_.File("sulvex.ndl"); }

  // Writes the nodelist with the modification time and configures it.
  void AddList(const std::string& name, const std::string& text, uint32_t zone = 0,
               int64_t mtime = kNow - 3600) {
    // The times are set after the write, since writing moves the modification time. copy() appends
    // no NUL, so the end of the name relies on the rest of the field already being zero. A failed
    // ASSERT leaves only this helper, not the test.
    std::string path = dir_.File(name);
    ASSERT_EQ(1, WriteFile(path, text));
    ASSERT_EQ(1, Os().SetTimes(path, mtime, mtime, nullptr));
    NodelistInfo info;
    path.copy(info.name, path.size());
    info.time = NodelistTime32(mtime);
    info.zone = zone;
    g_nodelists.Add(info);
  }

  // Loads again as a new run would (same configuration), with a fresh log.
  int Rerun() {
    // Later checks then see only this run's lines, and a checks-off flag found set afterwards can
    // only come from this Load.
    log_.ClearScreen();
    g_nodelist_checks_off = false;
    return g_nodelists.Load();
  }

  std::string Screen() const { return log_.Screen(); }
  bool Compiled() const { return Screen().find("Compile nodelist '") != std::string::npos; }

  TempDir dir_;
  LogCapture log_;
};

// Gives the tree 2{2 345{H100 101}}: the Zone line opens zone 2 and also a net 2 without nodes,
// and H marks 100 as a hub.
const char kSmallList[] = "Zone,2\nHost,345\nHub,100\n,101\n";

TEST_F(NodelistsTest, IndexFileBytes) {
  AddList("nodelist.001", kSmallList, 2);
  ASSERT_EQ(1, g_nodelists.Load());

  // Built field by field: a leading word, the number of nodelists, one record of 512 + 4 + 4 = 520
  // bytes and 11 tree words, 572 bytes in all. Later tests rely on these offsets when they cut or
  // damage an index.
  std::string want;
  PutFixed32(&want, 0xFEDA2054u);
  PutFixed32(&want, 1);
  PutFixedText(&want, dir_.File("nodelist.001"), 512);
  PutFixed32(&want, static_cast<uint32_t>(kNow - 3600));
  PutFixed32(&want, 2);
  // Each count stands before its numbers. In 0x03000064 the low part 0x64 is node number 100, and
  // the top byte sets the hub apart from the plain node 101.
  for (uint32_t w : {1u, 2u,            // zones: 2
                     2u, 2u, 345u,      // its nets: 2, 345
                     0u,                // net 2 has no nodes
                     2u, 0x03000064u, 101u,  // net 345: hub 100, 101
                     0u, 0u}) {
    PutFixed32(&want, w);
  }
  EXPECT_EQ(want, ReadFileOrMissing(Index()));
  EXPECT_EQ("Index file not found. Create new index file.\n"
            "Compile nodelist '" + dir_.File("nodelist.001") + "'...\nDone\n",
            Screen());
  EXPECT_EQ("2{2 345{H100 101}}", Dump(g_nodelists.Tree()));
}

TEST_F(NodelistsTest, NoNodelistLeavesTheIndexAlone) {
  ASSERT_EQ(1, g_nodelists.Load());
  EXPECT_FALSE(FileExists(Index()));
  EXPECT_EQ("", Screen());
}

TEST_F(NodelistsTest, UnchangedNodelistsLoadWithoutCompiling) {
  AddList("nodelist.001", kSmallList);
  AddList("points.001", "Boss,2:345/101\n,1\n");
  ASSERT_EQ(1, g_nodelists.Load());
  std::string bytes = ReadFileOrMissing(Index());
  ASSERT_EQ(1, Rerun());
  // The silent log shows that the tree, point 1 under node 101 included, came from the index and
  // not from a second compile.
  EXPECT_EQ("", Screen());
  EXPECT_EQ("2{2 345{H100 101{1}}}", Dump(g_nodelists.Tree()));
  EXPECT_EQ(bytes, ReadFileOrMissing(Index()));
}

TEST_F(NodelistsTest, ChangesCauseARecompile) {
  AddList("nodelist.001", kSmallList);
  ASSERT_EQ(1, g_nodelists.Load());
  const std::string name = dir_.File("nodelist.001");

  // A touched nodelist: new time, the old and new record in the trace.
  ASSERT_EQ(1, Os().SetTimes(name, kNow - 60, kNow - 60, nullptr));
  // The configured time has to move with the file's: it is now kNow - 60 against kNow - 3600 in
  // the index, and that one field is enough for a recompile.
  g_nodelists.MutableInfos()[0].time = static_cast<int32_t>(kNow - 60);
  ASSERT_EQ(1, Rerun());
  EXPECT_EQ("NodeLists::CompileNeed. memcmp failed. Nodelist changed.\n"
            "--Information should be:\nNName : " + name + "\nNTime : " +
                std::to_string(kNow - 60) + "\nZone  : 0\n"
            "--Information in index file:\nNName : " + name + "\nNTime : " +
                std::to_string(kNow - 3600) + "\nZone  : 0\n"
            "Some nodelists is changed. Recompile need.\n"
            "Compile nodelist '" + name + "'...\nDone\n",
            Screen());

  // Another zone in the statement.
  g_nodelists.MutableInfos()[0].zone = 2;
  // This run finds zone 2 against the stored 0 and compiles. The next one stays quiet only if the
  // compile also stored the new zone.
  ASSERT_EQ(1, Rerun());
  EXPECT_TRUE(Compiled());
  ASSERT_EQ(1, Rerun());
  EXPECT_FALSE(Compiled());

  // A nodelist added.
  AddList("points.001", "Boss,2:345/101\n,7\n");
  ASSERT_EQ(1, Rerun());
  EXPECT_EQ(0u, Screen().find("Some nodelists is changed. Recompile need.\nCompile nodelist"));
  EXPECT_EQ("2{2 345{H100 101{7}}}", Dump(g_nodelists.Tree()));

  // An index of another version.
  std::string bytes = ReadFileOrMissing(Index());
  bytes[0] = 0;
  ASSERT_EQ(1, WriteFile(Index(), bytes));
  ASSERT_EQ(1, Rerun());
  EXPECT_EQ(0u, Screen().find("Index file from old version of Sulvex. Recompile need.\n"));
  EXPECT_TRUE(Compiled());
}

TEST_F(NodelistsTest, BrokenIndexHeadersAreRebuilt) {
  AddList("nodelist.001", kSmallList);
  ASSERT_EQ(1, g_nodelists.Load());
  const std::string good = ReadFileOrMissing(Index());
  // The cuts fall in different parts: 6 bytes end inside the first 8, 300 inside the record that
  // ends at 528, and the last cut takes one byte off the tree. The all-zero file has the right
  // size but a wrong leading word, so it counts as an old version.
  struct Case {
    std::string bytes;
    const char* first_line;
  } cases[] = {
      {"", "Error reading index file.\n"},
      {good.substr(0, 6), "Error reading index file.\n"},
      {good.substr(0, 300), "Error reading index file.\n"},
      {std::string(good.size(), '\0'), "Index file from old version of Sulvex. Recompile need.\n"},
      {good.substr(0, good.size() - 1), "Index file is damaged. Recompile need.\n"},
      {good + "x", "Index file is damaged. Recompile need.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first_line);
    ASSERT_EQ(1, WriteFile(Index(), c.bytes));
    ASSERT_EQ(1, Rerun());
    EXPECT_EQ(0u, Screen().find(c.first_line)) << Screen();
    EXPECT_EQ(good, ReadFileOrMissing(Index()));
    EXPECT_EQ("2{2 345{H100 101}}", Dump(g_nodelists.Tree()));
  }
}

// Damaged indexes of a real nodelist: every run recompiles or loads and then answers as with
// a fresh index; none crashes or reads out of bounds (the sanitizer build checks that).
TEST_F(NodelistsTest, RandomlyDamagedIndexesAreRebuilt) {
  std::string real;
  ASSERT_EQ(1, ReadFile(FixturePath("NODELIST.122"), &real));
  AddList("NODELIST.122", real);
  AddList("points.122", "Boss,2:221/6\n,1\n,2\nBoss,1:10/0\nPoint,5\n");
  ASSERT_EQ(1, g_nodelists.Load());
  const std::string good = ReadFileOrMissing(Index());
  const std::string fresh = Dump(g_nodelists.Tree());
  // The fixed seed repeats the same damage in each run of the test, so a failing round can be
  // reproduced.
  std::mt19937 rng(12345);
  for (int round = 0; round < 60; ++round) {
    std::string bytes = good;
    // Sixty rounds give 15 of each kind. Kind 0 always shortens the file, kind 1 zeroes up to 4096
    // bytes but stops at the end, and kind 2 uses xor values from 1 to 255 because 0 would change
    // nothing.
    switch (round % 4) {
      case 0: bytes.resize(rng() % bytes.size()); break;
      case 1: {
        size_t at = rng() % bytes.size();
        size_t n = std::min<size_t>(bytes.size() - at, 1 + rng() % 4096);
        bytes.replace(at, n, n, '\0');
        break;
      }
      case 2:
        for (int i = 0; i < 8; ++i) bytes[rng() % bytes.size()] ^= static_cast<char>(1 + rng() % 255);
        break;
      case 3: {
        // A word of the tree made huge: counts then claim more than the file holds.
        size_t at = 8 + 520 * 2 + 4 * (rng() % ((bytes.size() - 8 - 1040) / 4));
        // Two nodelists put the tree at 8 + 520 * 2 = 1048, and steps of 4 keep the write on one
        // whole tree word. The values end at 0x7FFFFFFF, the largest signed 32-bit number.
        EncodeFixed32(&bytes[at], 0x7FFFFFF0u + rng() % 16);
        break;
      }
    }
    SCOPED_TRACE(round);
    ASSERT_EQ(1, WriteFile(Index(), bytes));
    ASSERT_EQ(1, Rerun()) << Screen();
    // Checked only after a compile: without one the run kept the damaged file, whose bytes and
    // tree may differ from the good ones.
    if (Compiled()) {
      EXPECT_EQ(good, ReadFileOrMissing(Index()));
      EXPECT_EQ(fresh, Dump(g_nodelists.Tree()));
    }
    // An index that still holds together with changed values loads as it is; rebuilding it
    // brings the fresh answers back.
    ASSERT_EQ(1, WriteFile(Index(), std::string()));
    ASSERT_EQ(1, Rerun());
    EXPECT_EQ(fresh, Dump(g_nodelists.Tree()));
  }
}

TEST_F(NodelistsTest, FailedCompileKeepsTheOldIndexAndNoTemporaryFile) {
  AddList("nodelist.001", kSmallList);
  ASSERT_EQ(1, g_nodelists.Load());
  const std::string good = ReadFileOrMissing(Index());
  // A Point line under a Zone line is an error, and one bad nodelist fails the whole Load. The
  // index of the first Load must then stay byte for byte.
  AddList("points.001", "Zone,2\nPoint,1\n");
  EXPECT_EQ(0, Rerun());
  EXPECT_NE(std::string::npos,
            Screen().find("Error in line 2, Incorrect nodelist format.\n"
                          "POINT record not in pointlist!\n"));
  EXPECT_EQ(std::string::npos, Screen().find("Done\nDone"));
  EXPECT_EQ(good, ReadFileOrMissing(Index()));
  std::vector<DirEntry> entries;
  ASSERT_EQ(1, Os().ListDir(dir_.path(), &entries, nullptr));
  EXPECT_EQ(3u, entries.size());  // the two nodelists and the index
}

TEST_F(NodelistsTest, IndexThatCannotBeRenamedFails) {
  AddList("nodelist.001", kSmallList);
  log_.Clock()->FailOp(FaultPlatform::Op::kRename, "sulvex.ndl", EACCES);
  EXPECT_EQ(0, g_nodelists.Load());
  EXPECT_NE(std::string::npos, Screen().find("' to index file '" + Index() + "'. Errno: " +
                                             std::to_string(EACCES) + "\n"));
  std::vector<DirEntry> entries;
  ASSERT_EQ(1, Os().ListDir(dir_.path(), &entries, nullptr));
  // The one entry is the nodelist: neither an index nor its temporary file may stay behind.
  EXPECT_EQ(1u, entries.size());
}

TEST_F(NodelistsTest, UnreadableNodelistFails) {
  AddList("nodelist.001", kSmallList);
  // On POSIX a directory can be opened for reading but not read, so this reaches the read error.
  // The missing name further down fails at the open instead.
  ASSERT_EQ(1, Os().MakeDir(dir_.File("dir.002"), nullptr));
  NodelistInfo dir_info;
  dir_.File("dir.002").copy(dir_info.name, 511);
  g_nodelists.Add(dir_info);
  EXPECT_EQ(0, g_nodelists.Load());
  EXPECT_NE(std::string::npos, Screen().find("Unable to read nodelist '" + dir_.File("dir.002") +
                                             "'. Errno: " + std::to_string(EISDIR) + "\n"));
  g_nodelists.MutableInfos()[1] = NodelistInfo();
  dir_.File("missing.002").copy(g_nodelists.MutableInfos()[1].name, 511);
  EXPECT_EQ(0, Rerun());
  EXPECT_NE(std::string::npos,
            Screen().find("Unable to open nodelist '" + dir_.File("missing.002") +
                          "': No such file or directory\n"));
}

TEST_F(NodelistsTest, OldNodelistTurnsTheChecksOff) {
  g_cfg.max_nodelist_age = 86400;
  const int64_t mtime = kNow - 86401;
  const std::string name = dir_.File("nodelist.001");
  AddList("nodelist.001", kSmallList, 0, mtime);
  // The age is one second over the limit, yet Load still returns 1: an old nodelist is no failure,
  // it only turns the checks off.
  ASSERT_EQ(1, g_nodelists.Load());
  EXPECT_EQ("Index file not found. Create new index file.\n"
            "Compile nodelist '" + name + "'...\nDone\n"
            "Nodelist '" + name + "' too old.\n"
            "Checking existance in nodelists turned off.\n"
            "Age   : 86401\nMaxAge: 86400\n",
            Screen());
  EXPECT_TRUE(g_nodelist_checks_off);
  FtnAddr anywhere(9, 9, 9, 9);
  EXPECT_NE(kNotListed, g_nodelists.Lookup(anywhere));

  // The age is judged again when the tree comes from the index, and this path logs the two times
  // as well.
  ASSERT_EQ(1, Rerun());
  EXPECT_EQ("Nodelist '" + name + "' too old.\n"
            "Checking existance in nodelists turned off.\n"
            "Time  : " + std::to_string(kNow) + "\nNTime : " + std::to_string(mtime) +
                "\nAge   : 86401\nMaxAge: 86400\n",
            Screen());
  EXPECT_TRUE(g_nodelist_checks_off);

  // One second younger: within the age.
  ASSERT_EQ(1, Os().SetTimes(name, mtime + 1, mtime + 1, nullptr));
  // The age is now exactly 86400, and the limit itself still passes, so the unlisted address is
  // reported as such again.
  g_nodelists.MutableInfos()[0].time = static_cast<int32_t>(mtime + 1);
  ASSERT_EQ(1, Rerun());
  EXPECT_EQ(std::string::npos, Screen().find("too old"));
  EXPECT_FALSE(g_nodelist_checks_off);
  EXPECT_EQ(kNotListed, g_nodelists.Lookup(anywhere));
}

TEST_F(NodelistsTest, TimesAfter2038StillCompareEqual) {
  // 2^31 + 34560000 = 2182043648 does not fit a signed 32-bit field and is stored as -2112923648.
  // Taken literally, that would give an age of 2^32 + 600 seconds and turn the checks off; the
  // real age is 600.
  const int64_t mtime = (int64_t{1} << 31) + 86400 * 400;  // in 2039
  AddList("nodelist.001", kSmallList, 0, mtime);
  log_.Clock()->SetNow(mtime + 600);
  g_cfg.max_nodelist_age = 86400;
  ASSERT_EQ(1, g_nodelists.Load());
  ASSERT_EQ(1, Rerun());
  EXPECT_EQ("", Screen());
  EXPECT_FALSE(g_nodelist_checks_off);
  EXPECT_EQ(NodelistTime32(mtime), static_cast<int32_t>(DecodeFixed32(
                                       ReadFileOrMissing(Index()).data() + 8 + 512)));
}

TEST(NodelistTimeTest, FieldsAndTheTimesTheyStandFor) {
  // The 32-bit field loses the upper part of the time, and a reference time nearby has to bring it
  // back. For 2^32 + 5 the field is 5, and a reference 1000 seconds to either side must restore
  // the 2^32.
  const int64_t cases[] = {0, 1700000000, (int64_t{1} << 31) - 1, int64_t{1} << 31,
                           (int64_t{1} << 32) + 5, 4102444800 /* 2100 */};
  for (int64_t t : cases) {
    SCOPED_TRACE(t);
    EXPECT_EQ(t, NodelistTimeNear(NodelistTime32(t), t + 1000));
    EXPECT_EQ(t, NodelistTimeNear(NodelistTime32(t), t - 1000));
  }
  EXPECT_EQ(1700000000, NodelistTime32(1700000000));
  EXPECT_EQ(-2147483647 - 1, NodelistTime32(int64_t{1} << 31));
  EXPECT_NE(NodelistTime32(int64_t{1} << 31), NodelistTime32((int64_t{1} << 31) + 1));
}

TEST_F(NodelistsTest, NamesWithoutDirectories) {
  AddList("NODELIST.127", kSmallList);
  AddList("PNT345.LST", "");
  // The old content must not show in the result, not even when no nodelist is configured. Load is
  // never called here: the names come from the configured records, in the order they were added.
  std::string names = "old";
  EXPECT_EQ("NODELIST.127, PNT345.LST", *g_nodelists.Names(&names));
  g_nodelists.Clear();
  EXPECT_EQ("", *g_nodelists.Names(&names));
}

}  // namespace
