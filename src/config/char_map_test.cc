#include "config/char_map.h"

#include <string>

#include "core/test_util.h"
#include "gtest/gtest.h"

namespace {

// The table as read, or the error message prefixed with "!".
std::string Read(const std::string& path, std::string* table) {
  std::string error;
  if (!ReadCharMap(path, table, &error)) {
    EXPECT_TRUE(table->empty());
    return "!" + error;
  }
  EXPECT_EQ(256u, table->size());
  return "";
}

TEST(CharMapTest, LinesSetEntries) {
  struct Case {
    const char* line;
    int from;
    int to;  // the entry afterwards
  };
  const Case kCases[] = {
      {"0x80 0xC0\n", 128, 192},      // hexadecimal
      {"0200 0300\n", 128, 192},      // octal
      {"65 97\n", 65, 97},            // decimal
      {"65\t97 and more\n", 65, 97},  // only the first two fields count
      {"65#97\n", 65, 97},            // "#" separates like a blank
      {"65 321\n", 65, 65},           // low 8 bits of the second value
      {"65 -1\n", 65, 255},
      {"65 0\n", 65, 65},             // a pair with 0 is skipped
      {"65 256\n", 65, 65},           // and one whose low 8 bits are 0: no byte becomes a NUL
      {"65 0x200\n", 65, 65},
      {"65 -256\n", 65, 65},
      {"0 65\n", 0, 0},               // byte 0 never changes
      {"65x 97\n", 65, 65},           // trailing garbage: 0, skipped
      {"65 97x\n", 65, 65},
      {"65\n", 65, 65},               // fewer than two fields
      {"# 65 97\n", 65, 97},          // "#" is no comment sign, only a separator
      {"65 97\r\n", 65, 97},          // a CR before the line feed belongs to the line end
      {"65 97\r", 65, 65},            // elsewhere a CR is no separator: trailing garbage
  };
  TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(WriteFile(dir.File("map"), c.line));
    std::string table;
    ASSERT_EQ("", Read(dir.File("map"), &table));
    EXPECT_EQ(c.to, static_cast<unsigned char>(table[c.from]));
    for (int i = 0; i < 256; ++i) {
      if (i != c.from) {
        ASSERT_EQ(i, static_cast<unsigned char>(table[i])) << i;
      }
    }
  }
}

TEST(CharMapTest, LaterLineWins) {
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("map"), "\n  \n0x41 0x61\n65 98\n"));
  std::string table;
  ASSERT_EQ("", Read(dir.File("map"), &table));
  EXPECT_EQ('b', table[65]);
}

TEST(CharMapTest, Errors) {
  TempDir dir;
  const std::string f = dir.File("map");
  struct Case {
    std::string text;
    std::string error;
  };
  std::string many;
  for (int i = 0; i < 256; ++i) many += std::to_string(1 + i % 255) + " 1\n";
  const Case kCases[] = {
      {"65 97\n\n300 1\n", f + ": Error in line 3."},
      {"-1 5\n", f + ": Error in line 1."},
      {"256 0\n", f + ": Error in line 1."},  // the range is checked before the zero rule
      // A line is read in pieces of at most 511 characters; each piece counts as a line.
      {std::string(511, ' ') + "300 5\n", f + ": Error in line 2."},
      {many + "7 7\n", "Char map table \"" + f + "\" is big"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.error);
    ASSERT_TRUE(WriteFile(f, c.text));
    std::string table = "old";
    EXPECT_EQ("!" + c.error, Read(f, &table));
  }
  std::string table;
  EXPECT_EQ("!Unable to open file", Read(dir.File("missing"), &table));
}

TEST(CharMapTest, ExactlyTwoHundredFiftySixPairsFit) {
  TempDir dir;
  std::string text;
  for (int i = 0; i < 256; ++i) text += std::to_string(1 + i % 255) + " 2\n";
  text += "0 0\n9 0\n";  // skipped pairs do not count
  ASSERT_TRUE(WriteFile(dir.File("map"), text));
  std::string table;
  EXPECT_EQ("", Read(dir.File("map"), &table));
  EXPECT_EQ(2, table[9]);
}

}  // namespace
