#include "msg/kludges.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/fault_platform.h"
#include "core/platform.h"
#include "core/test_util.h"
#include "msg/msg_test_fixture.h"

namespace {

using KludgesTest = MsgTest;

struct SplitCase {
  const char* text;
  int added;
  const char* name;
  bool has_value;
  const char* value;
};
const SplitCase kSplitCases[] = {
    {"", 0, "", false, ""},
    {"\001MSGID: 2:345/6 1a2b3c4d", 1, "\001MSGID:", true, "2:345/6 1a2b3c4d"},
    {"---", 1, "---", false, ""},
    {"--- ", 1, "---", false, ""},          // the end blank goes, so no value
    {"NAME   x  y   ", 1, "NAME", true, "x  y"},
    {" * Origin: Station (2:345/6)", 1, "", true, "* Origin: Station (2:345/6)"},
    {"   * Origin: x", 1, "", true, "* Origin: x"},
    {" ", 1, "", true, ""},                // the first character is never removed
    {"   ", 1, "", true, ""},
    {"\001", 1, "\001", false, ""},
    // The blank that ends the name, around the steps the search takes.
    {"1234567 v", 1, "1234567", true, "v"},
    {"12345678 v", 1, "12345678", true, "v"},
    {"123456789012345 v", 1, "123456789012345", true, "v"},
    {"1234567890123456 v", 1, "1234567890123456", true, "v"},
    {"12345678901234567 v", 1, "12345678901234567", true, "v"},
    {"\001ABCDEFGHIJKLMNOPQRST value", 1, "\001ABCDEFGHIJKLMNOPQRST", true, "value"},
    {"\xA0\xE0\x80\xFF\x9F\xDF\x7F!\xA0 v", 1, "\xA0\xE0\x80\xFF\x9F\xDF\x7F!\xA0", true, "v"},
    {"12345678901234567890", 1, "12345678901234567890", false, ""},
};

TEST_F(KludgesTest, AddSplitsNameAndValue) {
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(c.text);
    Kludges list;
    list.Add(c.text);
    ASSERT_EQ(static_cast<size_t>(c.added), list.Count());
    if (!c.added) continue;
    EXPECT_EQ(c.name, list[0].name);
    EXPECT_TRUE(list[0].has_name);
    EXPECT_EQ(c.has_value, list[0].has_value);
    EXPECT_EQ(c.value, list[0].value);
  }
}

// Clear keeps removed lines aside for reuse: no trace of them (texts, flags, count, blanking)
// may show in the lines added after it.
TEST_F(KludgesTest, LinesAddedAfterClearAreAsNew) {
  Kludges list;
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(c.text);
    list.Add("\001PREVIOUS: " + std::string(40, 'v'));
    list.Add("NOVALUE");
    list.Add(" * Origin: somewhere (2:345/6)");
    list.Add("\001GONE: x");
    list[1].Blank();
    list.RemoveLast();
    list.Clear();
    ASSERT_EQ(0u, list.Count());
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(nullptr, list.Last());
    EXPECT_TRUE(list.begin() == list.end());
    list.Add(c.text);
    ASSERT_EQ(static_cast<size_t>(c.added), list.Count());
    ASSERT_EQ(static_cast<long>(list.Count()), list.end() - list.begin());
    if (!c.added) continue;
    EXPECT_EQ(c.name, list[0].name);
    EXPECT_TRUE(list[0].has_name);
    EXPECT_EQ(c.has_value, list[0].has_value);
    EXPECT_EQ(c.value, list[0].value);
    list.Clear();
  }
  // A line taken off by RemoveLast is filled again by the next Add or Push: none of it stays.
  list.Add("\001GONE: " + std::string(40, 'g'));
  list.RemoveLast();
  list.Add("NOVALUE");
  ASSERT_EQ(1u, list.Count());
  EXPECT_EQ("NOVALUE", list[0].name);
  EXPECT_FALSE(list[0].has_value);
  EXPECT_EQ("", list[0].value);
  list.RemoveLast();
  Kludge blanked;
  blanked.Blank();
  list.Push(std::move(blanked));
  ASSERT_EQ(1u, list.Count());
  EXPECT_TRUE(list[0].Blanked());
  EXPECT_EQ("", list[0].name);
  list.Clear();
  // Many lines, then fewer: only the live ones are seen.
  for (int i = 0; i < 100; ++i) list.Add("\001L" + std::to_string(i) + " value " + std::to_string(i));
  list.Clear();
  list.Add("A 1");
  list.Add("B");
  ASSERT_EQ(2u, list.Count());
  std::string seen;
  for (const Kludge& k : list) seen += k.name + "=" + (k.has_value ? k.value : "-") + ";";
  EXPECT_EQ("A=1;B=-;", seen);
}

TEST_F(KludgesTest, AddAppendsInOrderAndPrintWritesEveryLine) {
  Kludges list;
  list.Add("\001PID: X 1");
  list.Add("---");
  list.Add(" * Origin: O (1:2/3)");
  list[1].Blank();
  LogCapture log(5);
  list.Print();
  EXPECT_EQ("'\001PID:' --- 'X 1'\n"
            "''\n"
            "'' --- '* Origin: O (1:2/3)'\n",
            log.Screen());
  LogCapture quiet(4);
  list.Print();
  EXPECT_EQ("", quiet.Screen());
}

// Clear gives back the room of a line that holds much, whichever way the line grew: by Add,
// or changed through any of the ways a line is given out, or pushed whole. The line reused
// after it holds a short text in little room.
TEST_F(KludgesTest, ClearGivesBackTheRoomOfALongLine) {
  const std::string kLong(5000, 'l');
  const std::function<void(Kludges*)> kGrowths[] = {
      [&](Kludges* l) {
        l->RemoveLast();
        l->Add("\001LONG: " + kLong);
      },
      [&](Kludges* l) { (*l)[0].value += kLong; },
      [&](Kludges* l) { l->Last()->name += kLong; },
      [&](Kludges* l) { l->begin()->value += kLong; },
      [&](Kludges* l) {
        for (Kludge& k : *l) k.name += kLong;
      },
      [&](Kludges* l) {
        Kludge k;
        k.name = kLong;
        l->RemoveLast();
        l->Push(std::move(k));
      },
  };
  int i = 0;
  for (const auto& grow : kGrowths) {
    SCOPED_TRACE(i++);
    Kludges list;
    for (int round = 0; round < 3; ++round) {  // the room of reused lines, grown anew
      list.Clear();
      list.Add("\001A: 1");
      list.Clear();
      list.Add("\001A: 1");
      grow(&list);
      list.Clear();
      list.Add("B 2");
      const Kludges& reused = list;
      EXPECT_EQ("B", reused[0].name);
      EXPECT_LE(reused[0].name.capacity() + reused[0].value.capacity(), 1024u) << round;
    }
  }
}

// A reused line keeps its name string only when the new name is the same: names of every
// length up to 20 that differ from the old one in one byte, at every place, show as new.
TEST_F(KludgesTest, AReusedLineTakesEveryNewName) {
  Kludges list;
  for (size_t len = 1; len <= 20; ++len) {
    const std::string old_name(len, 'n');
    for (size_t at = 0; at < len; ++at) {
      std::string name = old_name;
      name[at] = 'm';
      SCOPED_TRACE(name);
      list.Clear();
      list.Add(old_name + " old");
      list.Clear();
      list.Add(name + " new");
      ASSERT_EQ(1u, list.Count());
      EXPECT_EQ(name, list[0].name);
      EXPECT_EQ("new", list[0].value);
      list.Clear();
      list.Add(old_name + " again");
      EXPECT_EQ(old_name, list[0].name);
    }
  }
}

// A reused line's name and value are overwritten in place when the new text is no longer, and
// grown otherwise: for every pair of old and new lengths the line holds the new text alone.
TEST_F(KludgesTest, AReusedLineTakesEveryNewLength) {
  Kludges list;
  for (size_t old_len = 1; old_len <= 40; ++old_len) {
    for (size_t new_len = 1; new_len <= 40; ++new_len) {
      const std::string old_name(old_len, 'o'), new_name(new_len, 'n');
      const std::string old_value(old_len + 1, 'v'), new_value(new_len - 1, 'w');
      SCOPED_TRACE(std::to_string(old_len) + " " + std::to_string(new_len));
      list.Clear();
      list.Add(old_name + " " + old_value);
      list.Add(old_name);
      list.Clear();
      list.Add(new_name + (new_value.empty() ? "" : " " + new_value));
      list.Add(new_value.empty() ? new_name : new_name + " " + new_value);
      ASSERT_EQ(2u, list.Count());
      for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(new_name, list[i].name);
        EXPECT_EQ(new_value, list[i].value);
        EXPECT_EQ(!new_value.empty(), list[i].has_value);
      }
    }
  }
}

// Names and values of different bytes at every length up to 40 over every old length: each
// byte of the new text lands at its place (short texts are copied in overlapping pieces).
TEST_F(KludgesTest, AReusedLineHoldsTheNewTextByteForByte) {
  auto text = [](size_t len, char first) {
    std::string t;
    for (size_t i = 0; i < len; ++i) t += static_cast<char>(first + i % 26);
    return t;
  };
  Kludges list;
  for (size_t old_len = 1; old_len <= 40; ++old_len) {
    for (size_t new_len = 1; new_len <= 40; ++new_len) {
      SCOPED_TRACE(std::to_string(old_len) + " " + std::to_string(new_len));
      list.Clear();
      list.Add(text(old_len, 'A') + " " + text(old_len, 'a'));
      list.Clear();
      const std::string name = text(new_len, 'a'), value = text(new_len, 'A');
      list.Add(name + " " + value);
      ASSERT_EQ(1u, list.Count());
      EXPECT_EQ(name, list[0].name);
      EXPECT_EQ(value, list[0].value);
    }
  }
}

// The lines kept aside by Clear and RemoveLast for reuse are not the list's: Print shows none.
TEST_F(KludgesTest, PrintShowsOnlyTheLiveLines) {
  Kludges list;
  list.Add("\001OLD: 1");
  list.Add("\001OLD: 2");
  list.Add("\001OLD: 3");
  list.Clear();
  list.Add("\001NEW: 1");
  list.Add("\001GONE: 2");
  list.RemoveLast();
  LogCapture log(5);
  list.Print();
  EXPECT_EQ("'\001NEW:' --- '1'\n", log.Screen());
}

// The bytes Save writes, and its failure lines when the disk fills after `budget` bytes.
TEST_F(KludgesTest, SaveWritesLineOrReportsTheFailedPiece) {
  struct Case {
    const char* text;
    int64_t budget;  // -1: no limit
    int result;
    const char* bytes;
    const char* log;
  };
  const Case kCases[] = {
      {"ABC x", -1, 1, "ABC x\r", ""},
      {"---", -1, 1, "---\r", ""},
      {" * Origin: O", -1, 1, " * Origin: O\r", ""},
      {"ABC x", 0, 0, "", "Kludge::Save!--1>\n"},
      {"ABC x", 3, 0, "ABC", "Kludge::Save!--2>\n"},
      {"ABC x", 4, 0, "ABC ", "Kludge::Save!--3>\n"},
      {"ABC x", 5, 0, "ABC x", "Kludge::Save!--4>\n"},
      {" * Origin: O", 0, 0, "", "Kludge::Save!--2>\n"},  // no name: nothing written first
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " budget " + std::to_string(c.budget));
    TempDir dir;
    FaultPlatform fault(PosixOs());
    fault.SetWriteLimit(c.budget);
    ScopedPlatform swap_os(&fault);
    Kludges list;
    list.Add(c.text);
    std::unique_ptr<File> f;
    ASSERT_TRUE(Os().Open(dir.File("k"), OpenMode::kWrite, &f, nullptr));
    {
      LogCapture log(5);
      EXPECT_EQ(c.result, list[0].Save(f.get()));
      EXPECT_EQ(c.log, log.Screen());
    }
    f.reset();
    swap_os.Restore();
    EXPECT_EQ(c.bytes, ReadFileOrMissing(dir.File("k")));
    std::string same;
    list[0].AppendTo(&same);
    if (c.result) {
      EXPECT_EQ(c.bytes, same);
    }
  }
}

TEST_F(KludgesTest, AppendLineBoundsOneLineAt60000Characters) {
  std::string text;
  AppendLine(&text, "\001MSGID:", true, "1:2/3 1");
  AppendLine(&text, "---", false, "ignored");
  AppendLine(&text, "\001X", true, "");
  EXPECT_EQ("\001MSGID: 1:2/3 1\r---\r\001X \r", text);

  text.clear();
  AppendLine(&text, "\001LONG", true, std::string(70000, 'v'));
  AppendLine(&text, "\001NEXT", false, "");
  ASSERT_EQ(60000u + 6u, text.size());
  EXPECT_EQ("\001LONG " + std::string(59999 - 6, 'v') + "\r\001NEXT\r", text);

  text.clear();
  AppendLine(&text, std::string(65000, 'n'), true, "v");
  EXPECT_EQ(std::string(59999, 'n') + "\r", text);
}

TEST_F(KludgesTest, MsgSerialCountsFromTheClock) {
  LogCapture log;
  log.FixClock(1000);
  uint32_t a = MsgSerial();
  uint32_t b = MsgSerial();
  EXPECT_EQ(a + 1, b);
  EXPECT_GE(a, 8000u);  // now * 8 plus the calls so far
  log.FixClock(0x40000000);  // now * 8 exceeds 32 bits: the low 32 bits are kept
  EXPECT_EQ(b + 1 - 8000u, MsgSerial());
}

}  // namespace
