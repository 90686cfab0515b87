/*
 * Compiles small nodelist texts through shared helpers and compares the outcome as text: a dump of
 * the tree, or FAILED together with the captured screen output. Two tables drive the tests for
 * trees and for error lines; the other tests build their input at run time to reach long lines, a
 * long point list and random damage. In a dump, braces hold an entry's child list and a letter
 * before a number marks the kind of line, such as R for a region and H for a hub. The lists of one
 * case compile in order into the same tree.
 */
#include "nodelist/nodelist_compiler.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/test_util.h"
#include "nodelist/nodelist_test_util.h"

namespace {

// Several lists in one case show what a later nodelist adds to, or replaces in, the tree of the
// earlier ones. The second member of a list, where given, is the zone it starts in.
struct TreeCase {
  const char* what;
  std::vector<NodelistText> lists;
  const char* tree;
};

// Each Zone line also makes a net of the zone's own number, which is why the dumps begin with 2{2.
// When a node is repeated, the earlier entry goes and the new one is placed last: 5, 6, 5, Pvt 6
// leaves 5 p6. Numbers keep 16 bits, so 70000 becomes 70000 - 65536 = 4464 and -1 becomes 65535.
TEST(NodelistCompilerTest, BuildsTheTreeInLineOrder) {
  const TreeCase cases[] = {
      {"every keyword",
       {{"Zone,2,Europe\n,2,x\nRegion,50,R\n,1\nHost,345,H\n,1\nHub,100\n,101\nPvt,5\n"
         "Hold,6\nDown,7\nHub,200\n,201\n"}},
       "2{2{2} R50{1} 345{1 H100 101 p5 h6 d7 H200 201}}"},
      {"comments and empty lines are skipped; only the selecting letters count",
       {{";A header\n\nZone,1\nHost,10\nHxb,3\nDOWN,4\npvt,5\nHOld,6\n"}},
       "1{1 10{H3 d4 p5 h6}}"},
      {"a node repeated keeps only the later entry",
       {{"Zone,2\nHost,1\n,5\n,6\n,5\nPvt,6\n"}}, "2{2 1{5 p6}}"},
      {"a repeated hub becomes current: the nodes after it join its group",
       {{"Zone,2\nHost,1\nHub,10\n,11\nHub,20\n,21\nHub,10\n,12\n,13\n"}},
       "2{2 1{H10 11 13 12 H20 21}}"},
      {"a node of a hub's number stays beside the hub",
       {{"Zone,2\nHost,1\nHub,10\n,10\nHub,10\n"}}, "2{2 1{H10 10}}"},
      {"a repeated hub with nothing after it takes the next node directly",
       {{"Zone,2\nHost,1\nHub,10\nHost,1\nHub,10\n,11\n"}}, "2{2 1{H10 11}}"},
      {"a zone given twice builds one zone; its second line only makes it current",
       {{"Zone,2\nHost,1\n,1\nZone,3\nZone,2\n,9\n"}}, "2{2{9} 1{1}} 3{3}"},
      {"two nodelists of one zone share the zone",
       {{"Zone,2\nHost,1\n,1\n"}, {"Host,5\n,1\n", 2}}, "2{2 1{1} 5{1}}"},
      {"a region and a host of the same number share the net",
       {{"Zone,2\nRegion,20\n,1\nHost,20\n,2\n"}}, "2{2 R20{1 2}}"},
      {"numbers with blanks and signs, and above 65535, keep their low 16 bits",
       {{"Zone, 2\nHost,  +345\n,-1\n,70000\n,12abc\n"}}, "2{2 345{65535 4464 12}}"},
      {"0x1A ends its line only; CR ends the line; no final line end",
       {{"Zone,2\r\nHost,1\r\n,5\x1a,6\r\n\x1a\r\n,7"}}, "2{2 1{5 7}}"},
      {"CR-only line ends: the whole read is one line, cut at its first CR",
       {{"Zone,2\r,5\r,6\r"}}, "2{2}"},
      {"empty file", {{""}}, ""},
      {"points of a listed boss, upper and lower case keywords",
       {{"Zone,2\nHost,345\n,6\n,7\n"}, {"Boss,2:345/6\n,1\nPoint,2\nboss,2:345/7\npoint,3\n"}},
       "2{2 345{6{1 2} 7{3}}}"},
      {"a boss that is not listed: its points are dropped silently",
       {{"Zone,2\nHost,345\n,6\n"}, {"Boss,2:345/99\n,1\nBoss,3:1/1\n,2\nBoss,2:345/6\n,3\n"}},
       "2{2 345{6{3}}}"},
      {"the point-list mode and the boss carry over into the next file",
       {{"Zone,2\nHost,345\n,6\nBoss,2:345/6\n"}, {",4\n", 2}}, "2{2 345{6{4}}}"},
      {"a later nodelist replacing a boss drops its points",
       {{"Zone,2\nHost,345\n,6\nBoss,2:345/6\n,1\nZone,2\nHost,345\n,6\n"}},
       "2{2 345{6}}"},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new capture for each case keeps the log lines of one compile out of the next.
    LogCapture log(5);
    // A failed compile gives FAILED in place of a dump, so it shows up here as a plain mismatch.
    EXPECT_EQ(c.tree, CompiledDump(c.lists));
  }
}

// The whole screen output is given, so a failure line too many breaks a case just as a missing one
// does.
struct FailCase {
  const char* what;
  NodelistText list;
  const char* screen;
};

TEST(NodelistCompilerTest, ReportsBadLinesWithTheirNumbers) {
  const FailCase cases[] = {
      {"region without zone", {";c\nRegion,20\n"},
       "Error: You must define default Zone for Regional and Network verisons of nodelist.\n"},
      {"host without zone", {"Host,20\n"},
       "Error: You must define default Zone for Regional and Network verisons of nodelist.\n"},
      {"hub without zone", {"\n;x\nHub,1\n"},
       "Error in line 3, Incorrect nodelist format.\nHUB record without Zone record!\n"},
      {"hold without zone", {"Hold,1\n"},
       "Error in line 1, Incorrect nodelist format.\nHOLD record without Zone record!\n"},
      {"down without zone", {"Down,1\n"},
       "Error in line 1, Incorrect nodelist format.\nNode record without HOST!\n"},
      {"pvt without zone", {"Pvt,1\n"},
       "Error in line 1, Incorrect nodelist format.\nNode record without HOST!\n"},
      {"node without zone", {",1\n"},
       "Error in line 1, Incorrect nodelist format.\nNode record without HOST!\n"},
      {"zoned nodelist starting with nodes", {",1\n", 2},
       "Error in line 1, Incorrect nodelist format.\nNode record without HOST!\n"},
      {"point before boss", {"Zone,2\nPoint,1\n"},
       "Error in line 2, Incorrect nodelist format.\nPOINT record not in pointlist!\n"},
      {"hub after boss", {"Zone,2\nBoss,2:2/1\nHub,1\n"},
       "Error in line 3, Incorrect nodelist format.\nHUB record in pointlist!\n"},
      {"hold in pointlist", {"Boss,2:2/1\nHold,1\n"},
       "Error in line 2, Incorrect nodelist format.\nNode or point with HOLD flag!\n"},
      {"down in pointlist", {"Boss,2:2/1\nDown,1\n"},
       "Error in line 2, Incorrect nodelist format.\nDOWN record in pointlist!\n"},
      {"pvt in pointlist", {"Boss,2:2/1\nPvt,1\n"},
       "Error in line 2, Incorrect nodelist format.\nPVT record in pointlist!\n"},
      {"boss with a point", {"Boss,2:345/6.1\n"},
       "Error in line 1, Incorrect nodelist format.\nBad BOSS record\n"},
      {"boss with a mark", {"Boss,2:*/6\n"},
       "Error in line 1, Incorrect nodelist format.\nBad BOSS record\n"},
      {"lower-case host", {"Zone,2\nhost,5\n"},
       "Error in line 2, Incorrect nodelist format.\nUnknown format!\n"},
      {"lower-case zone", {"zone,2\n"},
       "Error in line 1, Incorrect nodelist format.\nUnknown format!\n"},
      {"H without a known third letter", {"Zone,2\nHxx,1\n"},
       "Error in line 2, Incorrect nodelist format.\nUnknown format!\n"},
      {"P without a known second letter", {"Zone,2\nPx,1\n"},
       "Error in line 2, Incorrect nodelist format.\nUnknown format!\n"},
      {"a line longer than 509 characters goes on as the next line",
       {";" + std::string(600, 'x') + "\nZone,2\n"},
       "Error in line 2, Incorrect nodelist format.\nUnknown format!\n"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log(5);
    EXPECT_EQ("FAILED", CompiledDump({c.list}));
    EXPECT_EQ(c.screen, log.Screen());
  }
}

TEST(NodelistCompilerTest, LongLinesCountAsSeveralReads) {
  // A comment of exactly 509 characters fills one read; its line feed is the next (empty)
  // read, so the Hub line is line 5.
  LogCapture log(5);
  // The reads are Zone, the 509 characters, the empty rest, Boss and Hub, which makes Hub the
  // fifth.
  std::string text = "Zone,2\n;" + std::string(508, 'c') + "\nBoss,2:2/1\nHub,1\n";
  EXPECT_EQ("FAILED", CompiledDump({{text}}));
  EXPECT_EQ("Error in line 5, Incorrect nodelist format.\nHUB record in pointlist!\n",
            log.Screen());
}

TEST(NodelistCompilerTest, ManyPointsUnderOneBoss) {
  std::string text = "Zone,2\nHost,345\n,6\nBoss,2:345/6\n";
  // The numbers run past 65535 on purpose: 65537 is stored as 1 again, so the list holds repeated
  // points.
  for (int i = 1; i <= 100000; ++i) text += "," + std::to_string(i) + ",Point\n";
  std::string bytes;
  LogCapture log(5);
  ASSERT_EQ(1, CompileTexts({{text}}, &bytes));
  NodelistTree t;
  ASSERT_EQ(1, t.Parse(bytes.data(), bytes.size()));
  // Repeated points stay as separate entries, unlike repeated nodes, so the count is the full
  // 100000.
  EXPECT_EQ(4u + 100000, t.EntryCount());  // zone, nets 2 and 345, node 6, the points
}

// Randomly damaged copies of the real nodelist and point lists: every compile ends, either
// with a tree that the index reader takes back, or with the two failure lines; no read goes
// outside the text (the sanitizer build checks that).
TEST(NodelistCompilerTest, DamagedNodelistsNeverBreakTheCompiler) {
  std::string real;
  ASSERT_EQ(1, ReadFile(FixturePath("NODELIST.122"), &real));
  // The fourth line has a mark in its Boss address, which is a bad record, so most texts that
  // start with these points fail early.
  const std::string points = "Boss,2:221/6\r\n,1\r\nPoint,2\r\nboss,2:*/1\r\n,3\r\n";
  // The keyword letters, separators, digits and line ends that the compiler tells apart, so that
  // damage often changes the meaning of a line and not just its text.
  const char alphabet[] = "ZRHDPpBb,;:/.-+0123456789 \r\n\x1a\t";
  // The fixed seed lets a failing round be repeated.
  std::mt19937 rng(99);
  int failed = 0;
  for (int round = 0; round < 40; ++round) {
    // Odd rounds damage the whole real list; even rounds damage the points followed by its first
    // 20000 bytes.
    std::string text = round % 2 ? real : points + real.substr(0, 20000);
    for (int i = 0, n = 1 + static_cast<int>(rng() % 40); i < n; ++i) {
      // The modulo needs a text that is not empty, which the check at the end of the loop body
      // keeps true for the next edit.
      size_t at = rng() % text.size();
      switch (rng() % 4) {
        case 0: text[at] = alphabet[rng() % (sizeof alphabet - 1)]; break;
        // Up to 700 equal characters are inserted, enough to push a line over the 509-character
        // read limit.
        case 1: text.insert(at, 1 + rng() % 700, alphabet[rng() % (sizeof alphabet - 1)]); break;
        // The count may reach past the end of the text; erase then stops at the end.
        case 2: text.erase(at, rng() % 300); break;
        case 3: text[at] = static_cast<char>(rng()); break;
      }
      if (text.empty()) text = ",";
    }
    SCOPED_TRACE(round);
    LogCapture log(5);
    std::string bytes;
    // Every third round gives a default zone, so both ways of starting a list meet damaged text.
    if (!CompileTexts({{text, round % 3 == 0 ? 2u : 0u}}, &bytes)) {
      ++failed;
      const std::string& screen = log.Screen();
      // A Region or Host line without a zone has its own message with no line number, so either
      // text is accepted.
      EXPECT_TRUE(screen.find("Incorrect nodelist format.\n") != std::string::npos ||
                  screen.find("Error: You must define default Zone") != std::string::npos)
          << screen;
      continue;
    }
    NodelistTree t;
    EXPECT_EQ(1, t.Parse(bytes.data(), bytes.size()));
  }
  // Guards the test itself: without any failure the branch above would never have been exercised.
  EXPECT_GT(failed, 0);
}

}  // namespace
