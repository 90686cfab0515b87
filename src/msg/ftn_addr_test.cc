/*
 * Checks the reading, writing and comparing of FTN addresses and masks with GoogleTest cases.
 * Table cases feed a text to Parse and compare the return value, the written form and the spot
 * where the cursor stops; others build part words directly, so that marks and numbers can be
 * combined without going through Parse. P turns a text into an address for the later cases. The
 * random case ties the two directions together: what Parse accepts as a fully numeric address is
 * written out and read again, and must give the same words.
 */
#include "msg/ftn_addr.h"

#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/log_stream.h"
#include "core/test_util.h"

namespace {

// Drops Parse's return value and whatever follows the address, so a text that is no address comes
// back with all four parts unset instead of failing here.
FtnAddr P(const char* text) {
  FtnAddr a;
  a.Parse(text);
  return a;
}

TEST(FtnAddrTest, FreshAddressIsUnset) {
  FtnAddr a;
  EXPECT_EQ(kAddrUnset, a.zone);
  EXPECT_EQ(kAddrUnset, a.point);
  EXPECT_FALSE(a.IsSet());
  // Zone, net and node show "?" when unset, while an unset point is left out together with its
  // dot.
  EXPECT_STREQ("?:?/?", a.Text());
}

TEST(FtnAddrTest, ParseTable) {
  struct Case {
    const char* text;
    int result;
    const char* form;  // Text() after parsing
    const char* rest;  // what the cursor points at afterwards
  };
  // A row holds the text, Parse's return value, the written form and the rest. Rejected text still
  // returns 1; 0 is kept for a cursor already at the end, so "   " gives 1 and "" gives 0.
  const Case kCases[] = {
      {"2:345/6", 1, "2:345/6", ""},
      {"2:345/6.1", 1, "2:345/6.1", ""},
      {"2:345/6.1@net", 1, "2:345/6.1", ""},
      {"2:5020/52@fidonet", 1, "2:5020/52", ""},
      {"2:5020/52.3@fidonet.org rest", 1, "2:5020/52.3", " rest"},
      {"345/6", 1, "?:345/6", ""},
      {"6", 1, "?:?/6", ""},
      {"2:345", 1, "?:?/?", ""},
      {"2:345/6x", 1, "?:?/?", ""},
      {"2:345/6x tail", 1, "?:?/?", " tail"},
      {"*", 1, "*:*/*.*", ""},
      {"!*", 1, "!*:*/*.*", ""},
      {"#", 1, "#:#/#.#", ""},
      {"@", 1, "@:@/@.@", ""},
      {"$", 1, "$:$/$.$", ""},
      {"%", 1, "%:%/%.%", ""},
      {"%.5", 1, "%:%/%.5", ""},
      {"%.0", 1, "%:%/%", ""},
      {"!2:345/*", 1, "!2:345/*", ""},
      {"*:*/*.*", 1, "*:*/*.*", ""},
      {"2:345/6.0", 1, "2:345/6", ""},
      {"2:345/100.&", 1, "2:345/100.&", ""},
      {"2:345/&", 1, "?:?/?", ""},
      {"", 0, "?:?/?", ""},
      {".5", 1, "?:?/?", ""},
      {"2:345/.5", 1, "?:?/?", ""},
      {"2:65536/1", 1, "?:?/?", ""},
      {"65536:1/1", 1, "?:?/?", ""},
      {"1:1/65536", 1, "?:?/?", ""},
      {"1:1/1.65536", 1, "1:1/1", ""},
      {"2:345/6.70000", 1, "2:345/6", ""},
      {"65535:65535/65535.65535", 1, "65535:65535/65535.65535", ""},
      {"0:0/0.0", 1, "0:0/0", ""},
      {"99999999999999999999999:1/1", 1, "?:?/?", ""},
      {"1:1/99999999999999999999999", 1, "?:?/?", ""},
      {"   2:345/6", 1, "2:345/6", ""},
      {"2:345/6 2:345/7", 1, "2:345/6", " 2:345/7"},
      {"2:345/6\r", 1, "?:?/?", "\r"},  // only a blank may end a node number
      {"2:345/6.1\r", 1, "2:345/6.1", "\r"},
      {"   ", 1, "?:?/?", ""},
      {"\x01" "abc", 1, "?:?/?", "\x01" "abc"},
      {"hello world", 1, "?:?/?", " world"},
      {"2:345/6.1.2", 1, "?:?/?", ""},
      {"2:345/6.", 1, "2:345/6", ""},  // a point without digits is point 0
      {"2:345/6.\r", 1, "2:345/6", "\r"},
      {"2:345/6\t", 1, "?:?/?", "\t"},
      {"2:345/6.1\t", 1, "2:345/6.1", "\t"},
      {"2:345/6.1x", 1, "?:?/?", ""},
      {"00002:00345/0006.0001 x", 1, "2:345/6.1", " x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    FtnAddr a;
    a.zone = 7;  // Parse must overwrite every part
    const char* cursor = c.text;
    EXPECT_EQ(c.result, a.Parse(&cursor));
    EXPECT_STREQ(c.form, a.Text());
    char buf[FtnAddr::kTextSize];
    // AppendText adds no NUL, so the string is built from the range between buf and the returned
    // end.
    EXPECT_EQ(c.form, std::string(buf, a.AppendText(buf)));
    EXPECT_STREQ(c.rest, cursor);
  }
}

TEST(FtnAddrTest, ParsedParts) {
  FtnAddr a = P("2:345/6");
  EXPECT_EQ(2u, a.zone);
  EXPECT_EQ(345u, a.net);
  EXPECT_EQ(6u, a.node);
  EXPECT_EQ(0u, a.point);
  EXPECT_TRUE(a.IsPlain());

  FtnAddr b = P("345/6");
  EXPECT_EQ(kAddrUnset, b.zone);
  // Without a zone the missing point stays unset, whereas "2:345/6" above gets point 0.
  EXPECT_EQ(kAddrUnset, b.point);
  // IsSet ANDs the four words, so the unset bit survives only if all parts have it; net 345 clears
  // it here.
  EXPECT_TRUE(b.IsSet());

  FtnAddr m = P("!2:345/*");
  EXPECT_EQ(kAddrNegation | 2u, m.zone);
  EXPECT_EQ(kAddrWildcard, m.node);
  EXPECT_EQ(0u, m.point);
  EXPECT_TRUE(m.HasMarks());
  EXPECT_FALSE(m.IsPlain());

  FtnAddr t = P("%.5");
  // A lone mark fills the parts that are not given, and ".5" then replaces the point alone.
  EXPECT_EQ(kAddrTo, t.zone);
  EXPECT_EQ(kAddrTo, t.net);
  EXPECT_EQ(kAddrTo, t.node);
  EXPECT_EQ(5u, t.point);
}

TEST(FtnAddrTest, TwoAddressesOnOneCursor) {
  const char* text = " 2:345/6 2:345/7";
  const char* cursor = text;
  FtnAddr a, b, c;
  EXPECT_EQ(1, a.Parse(&cursor));
  // The first call stopped at the blank before "2:345/7"; this one skips that blank itself, so the
  // caller need not move the cursor between addresses.
  EXPECT_EQ(1, b.Parse(&cursor));
  EXPECT_EQ(0, c.Parse(&cursor));
  EXPECT_EQ("2:345/6", a.ToString());
  EXPECT_EQ("2:345/7", b.ToString());
  // The cursor rests on the terminating NUL, not past it, which is why a further call can safely
  // return 0.
  EXPECT_EQ(text + std::strlen(text), cursor);
}

TEST(FtnAddrTest, TextSharesOneBuffer) {
  FtnAddr a = P("1:2/3");
  FtnAddr b = P("4:5/6");
  const char* first = a.Text();
  b.Text();
  EXPECT_STREQ("4:5/6", first);  // overwritten by the second call
}

TEST(FtnAddrTest, AppendTextWritesTheLongestTextInItsRoomWithoutNul) {
  // The longest form: "!" plus four numbers of 5 digits plus 3 separators is 24 characters, within
  // the 32 of kTextSize.
  FtnAddr a(kAddrNegation | 65535, 65535, 65535, 65535);
  // One byte beyond kTextSize keeps *end readable even if the whole room were used.
  char buf[FtnAddr::kTextSize + 1];
  std::memset(buf, 'x', sizeof buf);
  char* end = a.AppendText(buf);
  EXPECT_EQ("!65535:65535/65535.65535", std::string(buf, end));
  EXPECT_EQ('x', *end);
}

TEST(FtnAddrTest, PlainNumbersOfEveryLength) {
  // Values on both sides of each change in digit count, such as 99 and 100, up to the 16-bit
  // limit.
  for (uint32_t v : {0u, 9u, 10u, 99u, 100u, 999u, 1000u, 9999u, 10000u, 65535u}) {
    const std::string n = std::to_string(v);
    // Point 0 is not written: 0 gives "0:0/0", but 9 gives "9:9/9.9".
    EXPECT_EQ(n + ":" + n + "/" + n + (v != 0 ? "." + n : ""), FtnAddr(v, v, v, v).ToString());
  }
}

TEST(FtnAddrTest, PartTextPrecedence) {
  // Wildcard is written before any other mark of the same part; negation first of all.
  FtnAddr a(kAddrNegation | kAddrWildcard | kAddrListed, kAddrUnset | kAddrOwn, kAddrFrom,
            kAddrPointCheck);
  // In the net part the unset mark wins over "@", so "?" is written.
  EXPECT_STREQ("!*:?/$.&", a.Text());
}

TEST(FtnAddrTest, Equality) {
  struct Case {
    const char* a;
    FtnAddr b;
    bool equal;
  };
  const Case kCases[] = {
      {"2:345/6", FtnAddr(2, 345, 6, kAddrUnset), true},  // unset point equals point 0
      {"345/6.0", FtnAddr(0, 345, 6, 0), true},           // unset zone equals zone 0
      {"345/6.0", FtnAddr(2, 345, 6, 0), false},          // ... but not zone 2
      {"2:345/6.0", P("2:345/*"), true},
      {"2:345/6.0", P("!2:345/*"), false},
      {"2:346/1", P("!2:345/*"), true},
      {"2:346/1", P("*"), true},
      {"2:346/1", P("!*"), false},
      {"2:345/6.1", P("2:345/6"), false},
      {"2:345/6", P("#"), false},  // a mark other than the wildcard matches only 0
      {"0:0/0.0", P("#"), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b.ToString());
    FtnAddr a = P(c.a);
    EXPECT_EQ(c.equal, a == c.b);
    // The wildcard or the negation may stand on either side, so both orders must agree.
    EXPECT_EQ(c.equal, c.b == a);
    EXPECT_EQ(!c.equal, a != c.b);
  }
  // Both negated: the negations cancel.
  EXPECT_TRUE(P("!2:345/*") == P("!2:345/*"));
}

TEST(FtnAddrTest, LogInsertion) {
  LogCapture capture;
  g_log.Level(kLogError) << "addr " << P("2:345/6.7") << " and " << P("*") << '\n';
  EXPECT_EQ("addr 2:345/6.7 and *:*/*.*\n", capture.Screen());
}

// Arbitrary bytes: Parse stays inside the text, and every fully numeric result reads back.
TEST(FtnAddrTest, RandomBytes) {
  // The fixed seed repeats the same texts on each run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  const char kAlphabet[] = "0123456789:/.@!*#%$&? \t\r\x01xZ";
  for (int round = 0; round < 20000; ++round) {
    size_t len = rng() % 24;
    std::string text;
    for (size_t i = 0; i < len; ++i) {
      if (rng() % 4 == 0) {
        // Bytes run from 1 to 255; a 0 would end the text early and make the end computed from
        // size() wrong.
        text.push_back(static_cast<char>(1 + rng() % 255));
      } else {
        text.push_back(kAlphabet[rng() % (sizeof(kAlphabet) - 1)]);
      }
    }
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    const char* cursor = begin;
    // Enough steps for any text: at most 23 bytes, and a call that consumes nothing leaves the
    // loop.
    for (int step = 0; step < 30; ++step) {
      const char* before = cursor;
      FtnAddr a;
      int r = a.Parse(&cursor);
      ASSERT_GE(cursor, before);
      ASSERT_LE(cursor, end);
      if (r == 0) {
        ASSERT_EQ(end, cursor);
        ASSERT_FALSE(a.IsSet());
        break;
      }
      uint32_t parts[4] = {a.zone, a.net, a.node, a.point};
      // Bits 16-23 lie between the number and the marks and must stay clear.
      for (uint32_t w : parts) ASSERT_EQ(0u, w & 0x00FF0000u);
      // An unset zone, net or node is written as "?" and not as a number, so only addresses with
      // these three given are read back.
      if (a.IsPlain() && !(a.zone & kAddrUnset) && !(a.net & kAddrUnset) &&
          !(a.node & kAddrUnset)) {
        std::string form = a.ToString();
        FtnAddr b;
        b.Parse(form.c_str());
        // Words are compared one by one because operator== would let an unset part pass for 0.
        ASSERT_EQ(a.zone, b.zone) << form;
        ASSERT_EQ(a.net, b.net) << form;
        ASSERT_EQ(a.node, b.node) << form;
        ASSERT_EQ(a.point, b.point) << form;
      }
      if (cursor == before) break;  // nothing consumed (a control character stops it)
    }
  }
}

}  // namespace

namespace {

// IsSet and HasMarks over every combination of part words: plain numbers, unset, each mark,
// and marks with a number, against the meaning of each part.
TEST(FtnAddrTest, IsSetAndHasMarksOfEveryPartCombination) {
  // Eleven words in four places give 14641 combinations. The last has the unset mark with a
  // number, showing that the mark alone decides.
  const uint32_t kWords[] = {0,
                             5020,
                             kAddrUnset,
                             kAddrWildcard,
                             kAddrNegation | 2,
                             kAddrListed,
                             kAddrFrom,
                             kAddrTo,
                             kAddrOwn,
                             kAddrPointCheck,
                             kAddrUnset | 7};
  for (uint32_t z : kWords) {
    for (uint32_t n : kWords) {
      for (uint32_t d : kWords) {
        for (uint32_t p : kWords) {
          FtnAddr a;
          a.zone = z;
          a.net = n;
          a.node = d;
          a.point = p;
          bool any_set = false, any_mark = false;
          for (uint32_t w : {z, n, d, p}) {
            // Part by part, this restates what IsSet gets from one AND: 5020 beside three unset
            // words clears the shared bit, so the address is set.
            any_set = any_set || (w & kAddrUnset) == 0;
            any_mark = any_mark || (w & kAddrMarkMask & ~kAddrUnset) != 0;
          }
          ASSERT_EQ(any_set, a.IsSet()) << z << " " << n << " " << d << " " << p;
          ASSERT_EQ(any_mark, a.HasMarks()) << z << " " << n << " " << d << " " << p;
        }
      }
    }
  }
}

}  // namespace
