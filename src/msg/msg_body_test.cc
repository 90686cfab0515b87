#include "msg/msg_body.h"

#include <gtest/gtest.h>

#include <string>

#include "msg/cmsg.h"

namespace {

// A shown body reads the caller's bytes; every change, and every look that needs a string of
// its own, copies them first, so that the caller's bytes are never written and a later change
// of them no longer shows.
TEST(MsgBodyTest, ShownBytesAreCopiedBeforeAnyChange) {
  struct Case {
    const char* name;
    void (*act)(MsgBody*);
    const char* after;
  };
  const Case kCases[] = {
      {"str", [](MsgBody* b) { (void)b->str(); }, "abc\r"},
      {"c_str", [](MsgBody* b) { (void)b->c_str(); }, "abc\r"},
      {"conversion", [](MsgBody* b) { const std::string& s = *b; (void)s; }, "abc\r"},
      {"Own", [](MsgBody* b) { b->Own().insert(0, "x"); }, "xabc\r"},
      {"append", [](MsgBody* b) { *b += "d"; }, "abc\rd"},
      {"assign", [](MsgBody* b) { *b = "new"; }, "new"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    char bytes[] = "abc\rZZZ";
    MsgBody body;
    body.Show(bytes, 4);
    EXPECT_TRUE(body.IsShown());
    EXPECT_EQ(bytes, body.data());
    EXPECT_EQ(4u, body.size());
    EXPECT_EQ('\r', body.back());
    EXPECT_EQ("abc\r", body);
    c.act(&body);
    EXPECT_FALSE(body.IsShown());
    bytes[0] = '?';  // the caller moves on
    EXPECT_EQ(c.after, body);
    EXPECT_STREQ("?bc\rZZZ", bytes);  // never written
  }
}

TEST(MsgBodyTest, ComparesAsItsText) {
  MsgBody a, b;
  const char text[] = "same\r";
  a.Show(text, 5);
  b = std::string("same\r");
  EXPECT_TRUE(a == b);
  EXPECT_TRUE("same\r" == a);
  EXPECT_TRUE(a == std::string("same\r"));
  EXPECT_TRUE(a != "same");
  b.clear();
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(b == "");
}

// A record that showed a body forgets it on Reset, and a record given a body by SetBody owns it.
TEST(MsgBodyTest, ResetAndSetBodyLeaveNothingShown) {
  const char text[] = "shown\r";
  cMSG m;
  m.Reset();
  m.ShowBody(text, 6);
  EXPECT_TRUE(m.body.IsShown());
  EXPECT_EQ(0u, m.flags & kMsgEmpty);
  m.Reset();
  EXPECT_FALSE(m.body.IsShown());
  EXPECT_TRUE(m.body.empty());
  EXPECT_NE(0u, m.flags & kMsgEmpty);
  m.SetBody(text, 6);
  EXPECT_FALSE(m.body.IsShown());
  EXPECT_EQ("shown\r", m.body);
}

}  // namespace
