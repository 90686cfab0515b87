/*
 * Checks masks by matching them against one prepared message and comparing the answer with a
 * table, with the printed text or with a second route to the same answer. The fixture resets the
 * global state, fixes the clock and fills the message; each test then changes single fields,
 * settings or lists and matches again. Header builds header masks from configuration-like text,
 * while control-line and body masks are filled in by hand. The memo tests follow a fixed order:
 * masks join, body masks settle, and Forget is called once the message has changed and before it
 * is matched through the memo. The last tests hold the quick probe of a header mask against its
 * full test.
 */
#include "msg/own_addr.h"
#include "rules/mask.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/log_stream.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "rules/match_memo.h"
#include "rules/scan_dir.h"

namespace {

constexpr int64_t kNow = 952265229;  // 5 March 2000 14:07:09 UTC
constexpr int64_t kDay = 86400;

// Zeroes the whole field first, so nothing of a longer earlier text stays behind. A text as long
// as the field or longer is cut to size and leaves no terminator: 72 bytes in the subject fill it
// completely.
void SetField(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

// The outcome of Parse is not looked at, so a mistyped address in a test shows only as an odd
// match result.
FtnAddr Addr(const char* text) {
  FtnAddr a;
  a.Parse(text);
  return a;
}

// "*" in all four parts, without negation: as a mask it leaves the address out of the decision,
// which is why Header takes it as the default.
const FtnAddr kAny(kAddrWildcard, kAddrWildcard, kAddrWildcard, kAddrWildcard);

// Applies flags written as in a configuration ("+p-kr", "+3") to m.
void SetFlags(NormalMask* m, const std::string& flags) {
  // The sign is the field value that FieldFails expects, 1 for "+" and 2 for "-". It stays in
  // force until the next sign, so "+p-kr" gives p 1 and both k and r 2; letters before any sign
  // count as "+".
  uint32_t sign = 1;
  for (size_t i = 0; i < flags.size(); ++i) {
    const char c = flags[i];
    if (c == '+' || c == '-') {
      sign = c == '+' ? 1 : 2;
    } else if (c >= '0' && c <= '9') {
      // A number is the loop test: its digits build the count and the current sign goes to the
      // loop field. "-12" runs 0, 1, 12 and stores 2 for the sign.
      m->loopCount = 0;
      while (i < flags.size() && flags[i] >= '0' && flags[i] <= '9') {
        m->loopCount = m->loopCount * 10 + (flags[i] - '0');
        ++i;
      }
      // The inner loop stops one past the last digit and the outer ++i would skip that character.
      // At least one digit was consumed, so i is above 0 and cannot wrap.
      --i;
      SetFlagValue(m, kLoopFlagLetter, sign);
    } else {
      SetFlagValue(m, c, sign);
    }
  }
}

// The owner is not set here. Tests that need the settings of a directory assign it afterwards; the
// others see the global settings take effect.
std::unique_ptr<NormalMask> Header(const std::string& from_name, const std::string& to_name,
                                   const std::string& subject, const std::string& flags,
                                   const FtnAddr& from = kAny, const FtnAddr& to = kAny) {
  std::unique_ptr<NormalMask> m(new NormalMask);
  m->group = kGroupPlain;
  m->fromName = from_name;
  m->toName = to_name;
  m->subject = subject;
  m->fromAddr = from;
  m->toAddr = to;
  SetFlags(m.get(), flags);
  return m;
}

class MaskTest : public ::testing::Test {
 protected:
  // The message is private and local, has no body and was written exactly 10 days before the fixed
  // clock. The tables below rely on these values, so a change here shifts their expected results.
  MaskTest() : log_(2) {
    ResetRun();
    log_.FixClock(kNow);
    msg_.Reset();
    SetField(msg_.fromName, sizeof msg_.fromName, "John Smith");
    SetField(msg_.toName, sizeof msg_.toName, "Sysop");
    SetField(msg_.subject, sizeof msg_.subject, "Hello world");
    msg_.fromAddr = Addr("2:345/6");
    msg_.toAddr = Addr("2:345/7");
    msg_.flags |= kMsgPvt | kMsgLoc;
    msg_.written = kNow - 10 * kDay;
  }
  // The tests write to globals such as g_cfg and MainAddress(), which outlive the fixture, so the
  // reset runs after a test as well as before it.
  ~MaskTest() override { ResetRun(); }

  // The Print output of m.
  std::string Printed(const Mask& m) {
    log_.ClearScreen();
    g_log.Level(kLogError);
    m.Print();
    g_log << '\n';
    std::string s = log_.Screen();
    // Cuts the newline written above. On an empty screen size() - 1 wraps to the largest size_t,
    // and substr then returns an empty string instead of throwing.
    return s.substr(0, s.size() - 1);
  }

  LogCapture log_;
  cMSG msg_;
  // Masks point to it through their owner field. As a fixture member it outlives them, since they
  // are locals of the test body.
  ScanDir owner_;
};

TEST_F(MaskTest, HeaderFieldsAndAttributes) {
  struct Case {
    const char* from_name;
    const char* to_name;
    const char* subject;
    // Both "" and "*" stand for no attribute test.
    const char* flags;
    const char* from;
    const char* to;
    int match;
  };
  // Attribute rows follow field - present == 1 as failure. With the private bit set, "+p" gives 1
  // - 1 = 0 and passes, "-p" gives 2 - 1 = 1 and fails; with the k bit clear, "+k" gives 1 - 0 = 1
  // and fails, "-k" gives 2 and passes.
  const Case kCases[] = {
      {"*", "*", "*", "", "*", "*", 1},
      {"john smith", "SYSOP", "hello*", "", "*", "*", 1},
      {"!*SMITH*", "*", "*", "", "*", "*", 0},
      {"!*jones*", "*", "*", "", "*", "*", 1},
      {"*", "*", "~LO WO", "", "*", "*", 1},
      {"*", "*", "!~lo wo", "", "*", "*", 0},
      {"*", "*", "Hello", "", "*", "*", 0},
      {"*", "*", "[!h]*", "", "*", "*", 0},
      {"*", "*", "*", "+p", "*", "*", 1},
      {"*", "*", "*", "-p", "*", "*", 0},
      {"*", "*", "*", "+pl", "*", "*", 1},
      {"*", "*", "*", "-kr", "*", "*", 1},
      {"*", "*", "*", "+p-k", "*", "*", 1},
      {"*", "*", "*", "+k", "*", "*", 0},
      {"*", "*", "*", "-l", "*", "*", 0},
      {"*", "*", "*", "+E", "*", "*", 0},
      {"*", "*", "*", "+e", "*", "*", 1},  // the record is still marked empty
      {"*", "*", "*", "*", "2:345/6", "2:345/7", 1},
      {"*", "*", "*", "*", "2:345/7", "2:345/7", 0},
      {"*", "*", "*", "*", "*", "2:345/8", 0},
      {"*", "*", "*", "*", "*", "!2:345/7", 0},
      {"*", "*", "*", "*", "*", "2:*/*", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.from_name) + "|" + c.to_name + "|" + c.subject + "|" + c.flags +
                 "|" + c.from + "|" + c.to);
    // A "*" must not reach SetFlags, which would take it for an attribute letter.
    std::unique_ptr<NormalMask> m = Header(c.from_name, c.to_name, c.subject,
                                           std::strcmp(c.flags, "*") ? c.flags : "",
                                           Addr(c.from), Addr(c.to));
    EXPECT_EQ(c.match, m->Match(msg_));
  }
  // Setting a body ends the empty state, so the two signs of the e test swap their answers
  // compared with the table.
  msg_.SetBody("x\r", 2);
  EXPECT_EQ(0, Header("*", "*", "*", "+e")->Match(msg_));
  EXPECT_EQ(1, Header("*", "*", "*", "-e")->Match(msg_));
}

TEST_F(MaskTest, EmptyAndFullFields) {
  SetField(msg_.toName, sizeof msg_.toName, "");
  EXPECT_EQ(1, Header("*", "*", "*", "")->Match(msg_));
  // "?" needs one character, so "?*" fails on an empty name where "*" passes. The negated "!x"
  // below passes, because an empty name is not "x".
  EXPECT_EQ(0, Header("*", "?*", "*", "")->Match(msg_));
  EXPECT_EQ(1, Header("*", "!x", "*", "")->Match(msg_));
  // Full fields without a terminator are bound by their size.
  std::memset(msg_.fromName, 'a', sizeof msg_.fromName);
  std::memset(msg_.toName, 'b', sizeof msg_.toName);
  std::memset(msg_.subject, ' ', sizeof msg_.subject);
  // The name field holds 36 bytes, so 36 letters match it in full and a 37th has nothing left to
  // match. A reader that ran on past the field would see the "b" bytes or other data and could
  // answer differently.
  EXPECT_EQ(1, Header(std::string(36, 'A'), "B*", "*", "")->Match(msg_));
  EXPECT_EQ(0, Header(std::string(37, 'A'), "*", "*", "")->Match(msg_));
  EXPECT_EQ(1, Header("*", "*", std::string(72, ' '), "")->Match(msg_));
  // Sets that are never closed must not match or read beyond the pattern. All three fields have to
  // match for a 1, so a single failing field is enough for this 0.
  EXPECT_EQ(0, Header("[abc", "[", "[!", "")->Match(msg_));
  // An empty pattern is not "*": it does not match a field that has text.
  EXPECT_EQ(0, Header("", "", "", "")->Match(msg_));
}

TEST_F(MaskTest, LoopCounts) {
  std::unique_ptr<NormalMask> plus0 = Header("*", "*", "*", "+0");
  std::unique_ptr<NormalMask> minus0 = Header("*", "*", "*", "-0");
  std::unique_ptr<NormalMask> plus1 = Header("*", "*", "*", "+1");
  std::unique_ptr<NormalMask> minus1 = Header("*", "*", "*", "-1");
  // The only trailing line, and it holds "345/6" once, so the loop count becomes 1 as soon as that
  // string is configured.
  msg_.vias.Add("\001Via 2:345/6 @20000305.140709 Sulvex 3.01/OS2");
  // No LoopStr: anywhere: every message has 0 loops.
  EXPECT_EQ(1, plus0->Match(msg_));
  // With 0 loops, "-1" asks for a count other than 1 and passes: the field is 2, the property is
  // absent, and 2 - 0 is not 1. "+1" gives 1 - 0 = 1 and fails.
  EXPECT_EQ(1, minus1->Match(msg_));
  EXPECT_EQ(0, plus1->Match(msg_));
  g_cfg.has_loop_str = true;
  g_cfg.loop_str = "345/6";
  EXPECT_EQ(0, plus0->Match(msg_));
  EXPECT_EQ(1, minus0->Match(msg_));
  EXPECT_EQ(1, plus1->Match(msg_));
  // The owner's LoopStr: wins over the global one.
  owner_.own.has_loop_str = true;
  // This string is not in the Via line, so the count for this owner falls back to 0 and "+0"
  // matches again, although the global string still finds one loop.
  owner_.own.loop_str = "999/9";
  plus0->owner = &owner_;
  EXPECT_EQ(1, plus0->Match(msg_));
}

TEST_F(MaskTest, MessageAge) {
  std::unique_ptr<NormalMask> old = Header("*", "*", "*", "+g");
  std::unique_ptr<NormalMask> young = Header("*", "*", "*", "-g");
  // The age must exceed the limit, not just reach it: 10 > 9 counts as old, while 10 > 10 below
  // does not.
  g_cfg.max_age = 9;
  EXPECT_EQ(1, old->Match(msg_));  // 10 days
  EXPECT_EQ(0, young->Match(msg_));
  g_cfg.max_age = 10;
  EXPECT_EQ(0, old->Match(msg_));
  // The message is 10 days old, so it is old under the owner's limit of 3 though not under the
  // global 10.
  owner_.own.max_age = 3;
  old->owner = &owner_;
  EXPECT_EQ(1, old->Match(msg_));
  for (int64_t written : {int64_t{0}, kNow + kDay}) {  // no date, a date in the future: age 0
    msg_.written = written;
    EXPECT_EQ(0, MessageAgeDays(msg_));
    EXPECT_EQ(0, old->Match(msg_));
    EXPECT_EQ(1, young->Match(msg_));
  }
}

TEST_F(MaskTest, Attachments) {
  TempDir in, own_in;
  // The sizes matter: a.zip has 5 bytes and b.zip 3, against a global limit of 4 and an owner's
  // limit of 2 further down. Each file also lies in only one of the two directories.
  ASSERT_EQ(1, WriteFile(in.File("a.zip"), "12345"));
  ASSERT_EQ(1, WriteFile(own_in.File("b.zip"), "123"));
  g_cfg.has_file_inbound = true;
  g_cfg.file_inbound = in.path() + "/";
  g_cfg.max_attach_size = 4;
  std::unique_ptr<NormalMask> exist = Header("*", "*", "*", "+x");
  std::unique_ptr<NormalMask> not_exist = Header("*", "*", "*", "-x");
  std::unique_ptr<NormalMask> big = Header("*", "*", "*", "+A");
  std::unique_ptr<NormalMask> small = Header("*", "*", "*", "-A");
  SetField(msg_.subject, sizeof msg_.subject, "a.zip");
  // Without Att nothing matches, whatever the signs.
  for (const NormalMask* m : {exist.get(), not_exist.get(), big.get(), small.get()})
    EXPECT_EQ(0, m->Match(msg_));
  // Up to here even the "-" tests failed, because MatchWith returns 0 for a message without this
  // bit before it looks at any file.
  msg_.flags |= kMsgAtt;
  EXPECT_EQ(1, exist->Match(msg_));
  EXPECT_EQ(0, not_exist->Match(msg_));
  EXPECT_EQ(1, big->Match(msg_));
  EXPECT_EQ(0, small->Match(msg_));
  // An empty subject names no file: the existence test then counts as not met, so "-x" passes, and
  // the total size of 0 is not above 4.
  SetField(msg_.subject, sizeof msg_.subject, "");
  EXPECT_EQ(0, exist->Match(msg_));
  EXPECT_EQ(1, not_exist->Match(msg_));
  EXPECT_EQ(1, small->Match(msg_));
  // The owner's FileInbound: and MaxAttachSize: win.
  SetField(msg_.subject, sizeof msg_.subject, "b.zip");
  // The global inbound directory has no b.zip, so this fails until the mask gets an owner whose
  // directory holds it.
  EXPECT_EQ(0, exist->Match(msg_));
  owner_.own.has_file_inbound = true;
  owner_.own.file_inbound = own_in.path() + "/";
  owner_.own.max_attach_size = 2;
  exist->owner = big->owner = &owner_;
  EXPECT_EQ(1, exist->Match(msg_));
  // 3 bytes exceed the owner's limit of 2 but not the global 4, so a match proves that the owner's
  // limit was used.
  EXPECT_EQ(1, big->Match(msg_));
}

TEST_F(MaskTest, KludgeMasks) {
  msg_.kludges.Add("\001MSGID: 2:345/6 12345678");
  msg_.kludges.Add("\001PID: Sulvex");
  // A control line with a name and no value, for the rows that tell "*" from "?*".
  msg_.kludges.Add("\001FLAGS");
  msg_.vias.Add("SEEN-BY: 345/6 7");
  msg_.vias.Add("\001Via 2:345/6 Sulvex");
  struct Case {
    const char* name;
    const char* value;
    CountCond count;
    int match;
  };
  // The message has 3 control lines and 2 trailing ones, so "*" with "*" counts 5. "~ID" finds
  // MSGID and PID, which makes 2. Adding kCountNot turns the comparison round: 6 passes and 5
  // fails.
  const Case kCases[] = {
      {"\001msgid:", "*", kCountAny, 1},
      {"\001MSGID:", "*345/6*", 1, 1},
      {"\001MSGID:", "*345/6*", 2, 0},
      {"*", "*", 5, 1},
      {"*", "*", 6, 0},
      {"*", "*", 6 | kCountNot, 1},
      {"*", "*", 5 | kCountNot, 0},
      {"~ID", "*", 2, 1},
      {"\001NOPE", "*", kCountAny, 0},  // "*" still needs one line
      {"\001NOPE", "*", 0 | kCountNot, 0},
      {"\001FLAGS", "*", kCountAny, 1},
      {"\001FLAGS", "?*", kCountAny, 0},  // no value: only "*" matches it
      {"*", "*SULVEX*", 2, 1},
  };
  // Every mask also answers the same through one memo that they all joined (cases share
  // name patterns), and again when the lists outgrow the memo.
  MatchMemo memo;
  std::vector<std::unique_ptr<KludgeMask>> masks;
  for (const Case& c : kCases) {
    masks.emplace_back(new KludgeMask);
    masks.back()->name = c.name;
    masks.back()->value = c.value;
    masks.back()->count = c.count;
    masks.back()->JoinMemo(&memo);
  }
  memo.Forget();
  for (size_t i = 0; i < masks.size(); ++i) {
    const Case& c = kCases[i];
    // Steps over a leading byte 1, so that the trace text starts with a printable character.
    SCOPED_TRACE(std::string(c.name + (c.name[0] == 1)) + " " + c.value);
    // Three routes must agree: the plain Match, a match through the shared memo, and MatchWith
    // with a null memo.
    EXPECT_EQ(c.match, masks[i]->Match(msg_));
    EXPECT_EQ(c.match, masks[i]->MatchWith(msg_, &memo));
    EXPECT_EQ(c.match, masks[i]->MatchWith(msg_, nullptr));
  }
  // The bound is inclusive, so the list ends with one line more than kMaxLines and no longer fits
  // the memo. With the 2 trailing lines the total is kMaxLines + 3, which the exact count below
  // expects; one more must fail.
  for (size_t n = msg_.kludges.Count(); n <= MatchMemo::kMaxLines; ++n) {
    msg_.kludges.Add("\001X-LINE: " + std::to_string(n));
  }
  memo.Forget();
  KludgeMask many;
  many.name = "*";
  many.value = "*";
  many.count = MatchMemo::kMaxLines + 3;  // 65 control lines and 2 trailing ones
  many.JoinMemo(&memo);
  EXPECT_EQ(1, many.MatchWith(msg_, &memo));
  many.count = MatchMemo::kMaxLines + 4;
  EXPECT_EQ(0, many.MatchWith(msg_, &memo));
  EXPECT_EQ(1, masks[1]->MatchWith(msg_, &memo));  // "\001MSGID:" "*345/6*" 1
}

// Control-line masks that joined one memo answer as each does alone, also where the memo
// tells that no named line's value holds a byte the value pattern needs.
TEST_F(MaskTest, KludgeValuesThroughAMemoAnswerAsAlone) {
  // Each pair is one control line and one trailing line. Among them are lines without a value and
  // numbers that share a beginning, such as 5020/1 and 5020/1047.
  const char* const kLines[][2] = {{"\001MSGID: 2:5020/1 10000001", "SEEN-BY: 5020/1 2"},
                                   {"\001MSGID: 2:5020/1047 abcdef12", "\001Via 2:5020/1 Zed"},
                                   {"\001MSGID:", "\001Via"},
                                   {"\001PID: Sulvex 3", "SEEN-BY: 5020/1047"}};
  const char* const kNames[] = {"*MSGID*", "*", "*SEEN*", "*VIA*", "\001PID:"};
  const char* const kValues[] = {"*5020/1047 *", "*5020/1002 *", "2:5020/1*", "*12",
                                 "!*1047*",      "~zed",         "*",         "*abcdef*",
                                 "SULVEX*",      "*7",           "#*",        "?:5020/1*"};
  MatchMemo memo;
  std::vector<std::unique_ptr<KludgeMask>> masks;
  for (const char* n : kNames) {
    // Each name is combined with each value, 5 x 12 = 60 masks, so many share a name pattern and
    // differ only in the value. The name loop is the outer one, which makes masks[1] the first
    // name with the second value.
    for (const char* v : kValues) {
      masks.emplace_back(new KludgeMask);
      masks.back()->name = n;
      masks.back()->value = v;
      masks.back()->JoinMemo(&memo);
    }
  }
  for (const auto& lines : kLines) {
    msg_.Reset();
    msg_.kludges.Add(lines[0]);
    msg_.vias.Add(lines[1]);
    memo.Forget();
    for (const auto& m : masks) {
      SCOPED_TRACE(m->name + " " + m->value + " in " + lines[0] + " / " + lines[1]);
      // The expected answer comes from the mask's own Match, so the 60 masks and 4 messages need
      // no table.
      EXPECT_EQ(m->Match(msg_), m->MatchWith(msg_, &memo));
    }
  }
  // A value pattern changed after the mask joined is tested as it is now.
  KludgeMask& first = *masks[1];  // "*MSGID*" "*5020/1002 *"
  msg_.Reset();
  msg_.kludges.Add("\001MSGID: 2:5020/1002 1");
  memo.Forget();
  EXPECT_EQ(1, first.MatchWith(msg_, &memo));
  // Forget is not called between these changes, so the memo still carries what it learned for the
  // joined pattern. "1003" must fail on the line with "1002", and "100?" must match it again.
  first.value = "*5020/1003 *";
  EXPECT_EQ(0, first.MatchWith(msg_, &memo));
  first.value = "*5020/100? *";
  EXPECT_EQ(1, first.MatchWith(msg_, &memo));
}

// A mask whose pattern changed after it joined a memo, or whose memo dropped its slots, is
// tested against its pattern of now.
TEST_F(MaskTest, MemoNeverAnswersForAnotherPattern) {
  msg_.kludges.Add("\001MSGID: 2:345/6 12345678");
  msg_.kludges.Add("\001PID: Sulvex");
  MatchMemo memo;
  KludgeMask msgid;
  msgid.name = "*MSGID*";
  msgid.value = "*";
  msgid.JoinMemo(&memo);
  KludgeMask pid;
  pid.name = "*PID*";
  pid.value = "*";
  pid.JoinMemo(&memo);
  memo.Forget();
  EXPECT_EQ(1, msgid.MatchWith(msg_, &memo));
  // The name changes after a successful match on the same message, again without Forget. An answer
  // kept for "*MSGID*" would wrongly give 1 here.
  msgid.name = "*TZUTC*";
  EXPECT_EQ(0, msgid.MatchWith(msg_, &memo));
  // Clear drops the slots while pid still counts itself as joined, so the match must fall back to
  // the pattern itself.
  memo.Clear();
  EXPECT_EQ(1, pid.MatchWith(msg_, &memo));
  // pid never joined this memo, so whatever it keeps from the first one must not be used to look
  // up an answer here.
  MatchMemo other;
  pid.name = "*NONE*";
  EXPECT_EQ(0, pid.MatchWith(msg_, &other));
}

// Masks keep their patterns in prepared form; a pattern changed after a match must be the one
// used next.
TEST_F(MaskTest, PatternsChangedAfterAMatchAreUsed) {
  std::unique_ptr<NormalMask> h = Header("*smith", "sysop", "*", "");
  EXPECT_EQ(1, h->Match(msg_));
  // The prepared form from the match above belongs to the old text. Each step below changes a
  // pattern so that a stale form would give the opposite answer.
  h->fromName = "!*smith";
  EXPECT_EQ(0, h->Match(msg_));
  h->fromName = "*";
  h->toName = "Sys";
  EXPECT_EQ(0, h->Match(msg_));
  // The name patterns both match now, so the 0 that follows is due to the subject alone.
  h->toName = "Sys*";
  h->subject = "nothing";
  EXPECT_EQ(0, h->Match(msg_));

  msg_.kludges.Add("\001PID: Sulvex");
  KludgeMask k;
  k.name = "\001PID:";
  // Matches the whole value, so the blank after "PID:" is not part of what the value pattern sees.
  k.value = "sulvex";
  EXPECT_EQ(1, k.Match(msg_));
  k.value = "other";
  EXPECT_EQ(0, k.Match(msg_));
  k.value = "*";
  k.name = "~FLAGS";
  EXPECT_EQ(0, k.Match(msg_));

  msg_.SetBody("Hello\r", 6);
  BodyMask b;
  b.text = "~hello";
  EXPECT_EQ(1, b.Match(msg_));
  b.text = "!~hello";
  EXPECT_EQ(0, b.Match(msg_));
}

TEST_F(MaskTest, BodyMasks) {
  struct Case {
    const char* body;  // null: no body set
    const char* text;
    CountCond lines;
    CountCond size;
    int match;
  };
  // "Hello\rWorld\r" counts as 2 lines and 12 bytes, and a last line without its "\r" counts too,
  // so "A\rB" also has 2. With no body "*" matches but the negated "!x" does not, unlike a header
  // name that is empty.
  const Case kCases[] = {
      {nullptr, "*", kCountAny, kCountAny, 1},
      {nullptr, "!x", kCountAny, kCountAny, 0},
      {nullptr, "*", 3 | kCountNot, 0, 1},
      {"Hello\rWorld\r", "*WORLD*", kCountAny, kCountAny, 1},
      {"Hello\rWorld\r", "~lo\rwo", kCountAny, kCountAny, 1},
      {"Hello\rWorld\r", "hello*", 2, 12, 1},
      {"Hello\rWorld\r", "*", 3, kCountAny, 0},
      {"Hello\rWorld\r", "*", kCountAny, 13, 0},
      {"Hello\rWorld", "*", 2, kCountAny, 1},
      {"A\rB", "*", 2 | kCountNot, kCountAny, 0},
      {"A", "*", 3 | kCountNot, kCountAny, 1},
      {"A\rB\rC", "*", 3 | kCountNot, kCountAny, 0},
      {"A\rB\r", "*", 3 | kCountNot, 5 | kCountNot, 1},
      {"A\rB\r", "*", 3 | kCountNot, 4 | kCountNot, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body ? c.body : "(none)");
    msg_.Reset();
    if (c.body) msg_.SetBody(c.body, std::strlen(c.body));
    BodyMask m;
    m.text = c.text;
    m.lines = c.lines;
    m.size = c.size;
    EXPECT_EQ(c.match, m.Match(msg_));
  }
}

// Body masks that joined one memo answer as each does alone: the memo tells which texts lack
// a byte a pattern's run needs, shared by patterns that need the same byte.
TEST_F(MaskTest, BodyMasksThroughAMemoAnswerAsAlone) {
  const std::string long_text =
      std::string(70, '.') + "\rZebra crossing 13 at the Quux\r" + std::string(70, '-');
  const char* const kBodies[] = {"", "Hello\rWorld\r", "zebra13", "ZEBRA8 and quux",
                                 "no digits here\r", "a 3 and an 8"};
  const char* const kTexts[] = {"*zebra3*",  "*zebra8*", "*zebra13*", "~ebra1", "!*zebra8*",
                                "*quux*",    "*WORLD*",  "~lo\rwo",   "*-*",    "*",
                                "hello*",    "*3*",      "!~8",       "*the quux*"};
  std::vector<std::string> bodies(std::begin(kBodies), std::end(kBodies));
  bodies.push_back(long_text);
  // The length of 7 is needed: built from the literal alone, the string would end at its leading
  // NUL and add nothing.
  bodies.push_back(long_text + std::string("\0zebra3", 7));  // a NUL ends the text
  MatchMemo memo;
  std::vector<std::unique_ptr<BodyMask>> masks;
  for (const char* t : kTexts) {
    masks.emplace_back(new BodyMask);
    masks.back()->text = t;
    masks.back()->JoinMemo(&memo);
  }
  // Settling comes after all masks have joined, so that patterns needing the same byte can share
  // what the memo finds.
  for (auto& m : masks) m->SettleMemo(&memo);
  for (int no_body = 0; no_body < 2; ++no_body) {
    for (const std::string& body : bodies) {
      msg_.Reset();
      if (!no_body) msg_.SetBody(body.data(), body.size());
      memo.Forget();
      for (size_t i = 0; i < masks.size(); ++i) {
        SCOPED_TRACE(std::string(kTexts[i]) + " in " + (no_body ? "(none)" : body));
        // Match gives the expected answer, so patterns whose needed byte is present without the
        // rest, such as "*zebra3*" on "zebra13", are covered without a table.
        EXPECT_EQ(masks[i]->Match(msg_), masks[i]->MatchWith(msg_, &memo));
      }
    }
  }

  // A pattern changed after it settled, or a memo that dropped its slots, is not answered
  // for.
  msg_.Reset();
  msg_.SetBody("zebra8", 6);
  memo.Forget();
  EXPECT_EQ(0, masks[0]->MatchWith(msg_, &memo));  // "*zebra3*"
  // The body has an "8" but no "3". An answer still based on the byte needed by the old text would
  // reject the new one.
  masks[0]->text = "*zebra8*";
  EXPECT_EQ(1, masks[0]->MatchWith(msg_, &memo));
  memo.Clear();
  BodyMask other;
  other.text = "*8*";
  other.JoinMemo(&memo);
  other.SettleMemo(&memo);
  memo.Forget();
  EXPECT_EQ(1, masks[1]->MatchWith(msg_, &memo));  // "*zebra8*", slot now another's
  EXPECT_EQ(1, other.MatchWith(msg_, &memo));
}

// The order of printing is fixed and does not follow the configuration: "-S+p-12" comes out as
// "+p-S-12", with the loop count last. When no flag is set, a single "*" stands in their place.
TEST_F(MaskTest, Prints) {
  std::unique_ptr<NormalMask> all = Header("Joe", "*", "Subj", "+gxpcrsaioklhfqybudmetjnEAvLS");
  all->fromAddr = Addr("2:345/6");
  all->toAddr = Addr("!2:*/*.*");
  EXPECT_EQ("Mask: \"Joe\" 2:345/6 \"*\" !2:*/*.* \"Subj\" "
            "+g+x+p+c+r+s+a+i+o+k+l+h+f+q+y+b+u+d+m+e+t+j+n+E+A+v+L+S",
            Printed(*all));
  std::unique_ptr<NormalMask> m = Header("*", "*", "*", "-S+p-12");
  m->fromAddr = m->toAddr = kAny;
  m->group = kGroupStar;
  EXPECT_EQ("*Mask: \"*\" " + kAny.ToString() + " \"*\" " + kAny.ToString() +
                " \"*\" +p-S-12",
            Printed(*m));
  m->flags1 = m->flags2 = 0;
  m->loopCount = -1;
  m->group = kGroupPlus;
  EXPECT_EQ("+Mask: \"*\" " + kAny.ToString() + " \"*\" " + kAny.ToString() + " \"*\" *",
            Printed(*m));

  // No group is assigned yet, and the printed line shows that as an error prefix; once the group
  // is plain, the prefix is gone.
  KludgeMask k;
  k.name = "\001PID:";
  k.value = "*";
  k.count = 3 | kCountNot;
  EXPECT_EQ("--==(InternalError)==--KludgeMask: \"\001PID:\" \"*\" !3", Printed(k));
  k.group = kGroupPlain;
  k.count = kCountAny;
  EXPECT_EQ("KludgeMask: \"\001PID:\" \"*\" *", Printed(k));

  BodyMask b;
  b.group = kGroupStar;
  b.text = "~spam";
  b.lines = 0;
  b.size = 65535 | kCountNot;
  EXPECT_EQ("*BodyMask: \"~spam\" 0 !65535", Printed(b));
}

TEST_F(MaskTest, TraceLines) {
  std::unique_ptr<NormalMask> m = Header("*", "*", "*", "+p");
  m->fromAddr = m->toAddr = kAny;
  const std::string printed = Printed(*m);
  // Captures at level 5 while the setting log_level is still lower. The two are separate: the
  // capture decides what is shown, the setting decides whether MatchWith writes the compare line
  // at all.
  LogCapture trace(5);
  m->Match(msg_);
  EXPECT_EQ("Message is equal to mask.\n", trace.Screen());  // LogLevel: not 5: no compare line
  g_cfg.log_level = 5;
  trace.ClearScreen();
  m->Match(msg_);
  EXPECT_EQ("Compare message with mask '" + printed + "'\nMessage is equal to mask.\n",
            trace.Screen());
  trace.ClearScreen();
  msg_.kludges.Add("\001PID: x");
  msg_.kludges.Add("\001PID: y");
  KludgeMask k;
  k.group = kGroupPlain;
  k.name = "\001PID:";
  k.value = "*";
  // Two PID lines against a wanted count of 3: the mask fails and the trace reports the number
  // found instead of the line for a match.
  k.count = 3;
  EXPECT_EQ(0, k.Match(msg_));
  EXPECT_EQ("Compare message with mask 'KludgeMask: \"\001PID:\" \"*\" 3'\nMatches 2 times.\n",
            trace.Screen());
}

TEST(CountCondTest, Matches) {
  struct Case {
    CountCond cond;
    uint64_t value;
    bool match;
  };
  // 0 is a real condition that demands exactly zero, unlike kCountAny, which accepts every value.
  // With kCountNot the same number is the one value refused.
  const Case kCases[] = {
      {kCountAny, 0, true},  {kCountAny, 1u << 30, true}, {0, 0, true},
      {3, 2, false},         {3, 3, true},                {3 | kCountNot, 3, false},
      {3 | kCountNot, 2, true}, {0 | kCountNot, 0, false}, {65535, 65535, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.cond) + " " + std::to_string(c.value));
    EXPECT_EQ(c.match, CountMatches(c.cond, c.value));
  }
}

TEST(FlagFieldTest, Table) {
  // The order of the letters is the layout under test: two bits each, 16 letters to a word. "p" is
  // the eighth and starts at bit 14; "l" takes bits 30 and 31 of word 1, so "h" opens word 2 at
  // bit 0.
  const char kLetters[] = "gAEvLS#pcrsaioklhfqybudmnetjx";
  int word = 1, bit = 0;
  for (const char* l = kLetters; *l; ++l) {
    SCOPED_TRACE(*l);
    EXPECT_EQ(word, FlagFieldOf(*l).word);
    EXPECT_EQ(bit, FlagFieldOf(*l).bit);
    bit += 2;
    if (bit == 32) {
      word = 2;
      bit = 0;
    }
  }
  // Word 0 means that a letter has no field. Case counts: "p" is known, "P" is not.
  EXPECT_EQ(0, FlagFieldOf('z').word);
  EXPECT_EQ(0, FlagFieldOf('P').word);
}

}  // namespace

// A probe may only say "cannot match": every mask it turns away fails its full test, and a mask
// it calls sure passes it. The masks and messages are drawn from small pools of the shapes that
// matter (literal starts, wildcards, inversions, substrings, sets, marked and negated
// addresses, empty and full fields, attribute tests).
TEST_F(MaskTest, ProbesTurnAwayOnlyMessagesThatCannotMatch) {
  const char* const kPatterns[] = {"*",     "Sysop", "sys*",   "!sysop", "~op",  "S?sop",
                                   "[ST]*", "*op",   "\\*x*",  "#1",     "",     "A*",
                                   "a",     "!A*",   "~",      "5*",     "[!S]*"};
  const char* const kTexts[] = {"Sysop", "sysop", "Joe", "", "*x", "1", "A", "a", "Tom", "5"};
  const char* const kMasks[] = {"*",         "2:5020/*", "!2:5020/1", "2:*/*.*", "@2:*/*",
                                "3:1/1.1",   "*:*/1",    "!*"};
  const char* const kAddrs[] = {"2:5020/1", "2:5020/1.5", "3:1/1.1", "2:345/6"};
  MainAddress() = Addr("2:5020/1");
  // A fixed seed makes a failure repeatable with the same build. The multiplication wraps, which
  // is well defined for unsigned, and the draw uses the bits from 16 up.
  unsigned seed = 12345;
  auto pick = [&seed](size_t n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<size_t>((seed >> 16) % n);
  };
  const size_t np = sizeof kPatterns / sizeof kPatterns[0];
  const size_t nt = sizeof kTexts / sizeof kTexts[0];
  const size_t nm = sizeof kMasks / sizeof kMasks[0];
  const size_t na = sizeof kAddrs / sizeof kAddrs[0];
  // Three of five draws leave the attributes untested. Either of the others keeps Probe from
  // calling a mask sure; the message is private and has no body, so "+p" passes and "-e" fails in
  // the full test.
  const char* const kFlags[] = {"", "", "", "+p", "-e"};
  const size_t nf = sizeof kFlags / sizeof kFlags[0];
  int turned_away = 0, sure = 0;
  for (int round = 0; round < 4000; ++round) {
    std::unique_ptr<NormalMask> m =
        Header(kPatterns[pick(np)], kPatterns[pick(np)], kPatterns[pick(np)], kFlags[pick(nf)],
               Addr(kMasks[pick(nm)]), Addr(kMasks[pick(nm)]));
    // Random patterns would seldom all be "*", so every fifth round forces the names and often the
    // addresses to it. Without these rounds hardly any mask would be sure.
    if (round % 5 == 0) {
      m->fromName = m->toName = m->subject = "*";
      m->fromAddr = Addr(pick(2) ? "*" : "@2:*/*");
      m->toAddr = Addr(pick(3) ? "*" : "!*");
    }
    SetField(msg_.fromName, sizeof msg_.fromName, kTexts[pick(nt)]);
    SetField(msg_.toName, sizeof msg_.toName, kTexts[pick(nt)]);
    // Every seventh round fills the subject to its last byte, so the probe also meets a field
    // without a terminator.
    SetField(msg_.subject, sizeof msg_.subject,
             round % 7 == 0 ? std::string(72, 'S') : std::string(kTexts[pick(nt)]));
    msg_.fromAddr = Addr(kAddrs[pick(na)]);
    msg_.toAddr = Addr(kAddrs[pick(na)]);
    const MaskProbe probe = m->Probe();
    ASSERT_EQ(probe.MayMatch(msg_), probe.MayMatch(msg_, ProbeKey::Of(msg_)));
    if (probe.sure) {
      ++sure;
      ASSERT_TRUE(ProbeKey::Of(msg_).plain);
      ASSERT_EQ(1, m->Match(msg_)) << m->fromAddr.ToString() << " " << m->toAddr.ToString();
    }
    // A probe that lets the message through promises nothing, as the full test may still fail, so
    // the round ends here.
    if (probe.MayMatch(msg_)) continue;
    ++turned_away;
    // The message's names come from kTexts and are terminated, as joining them to a string
    // requires. Its subject may fill the field without a terminator and is not part of this text.
    SCOPED_TRACE(m->fromName + " | " + m->toName + " | " + m->subject + " | " +
                 m->fromAddr.ToString() + " | " + m->toAddr.ToString() + " vs " +
                 msg_.fromName + " | " + msg_.toName + " | " + msg_.fromAddr.ToString() +
                 " | " + msg_.toAddr.ToString());
    ASSERT_EQ(0, m->Match(msg_));
  }
  EXPECT_GT(turned_away, 1000);  // the probes do turn messages away
  EXPECT_GT(sure, 20);           // and some masks match everything
}

// The packed probes answer as the plain ones, also for a message whose addresses carry
// wildcards or a negation (which the packed compare cannot tell, so the message is read).
TEST_F(MaskTest, PackedProbesAnswerAsPlainOnes) {
  const char* const kMasks[] = {"*", "2:5020/*", "!2:5020/1", "2:*/*.*", "3:1/1.1",
                                "*:*/1", "!*", "2:5020/1.5", "!2:*/1"};
  const char* const kAddrs[] = {"2:5020/1", "2:5020/1.5", "3:1/1.1", "2:*/1", "!2:5020/1",
                                "*", "0:0/0"};
  int turned_away = 0;
  for (const char* mask : kMasks) {
    for (const char* addr : kAddrs) {
      // The side under test gets the mask and the address; the other has a mask of "*" and a plain
      // address, so it cannot be the reason for a refusal.
      for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(std::string(mask) + " vs " + addr + (side ? " (to)" : " (from)"));
        std::unique_ptr<NormalMask> m =
            Header("*", "*", "*", "", side ? kAny : Addr(mask), side ? Addr(mask) : kAny);
        msg_.fromAddr = Addr(side ? "2:5020/1" : addr);
        msg_.toAddr = Addr(side ? addr : "2:5020/1");
        const MaskProbe probe = m->Probe();
        const bool plain = probe.MayMatch(msg_);
        EXPECT_EQ(plain, probe.MayMatch(msg_, ProbeKey::Of(msg_)));
        if (!plain) {
          // An address identical to the mask must not be turned away, even when both carry "*" or
          // "!".
          EXPECT_FALSE((side ? msg_.toAddr : msg_.fromAddr) == Addr(mask));
        }
        turned_away += plain ? 0 : 1;
      }
    }
  }
  // Of the 9 x 7 x 2 = 126 combinations more than 20 must be refused; otherwise probes that let
  // everything through would pass the comparison above.
  EXPECT_GT(turned_away, 20);
}
