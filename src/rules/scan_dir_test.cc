/*
 * Drives ScanDir through Scan, DoWithRoute and Print against an in-memory base, and checks what
 * was done and what was logged. The fake base appends its operations to one string, so a single
 * comparison covers which calls were made and in what order. Messages are told apart by the
 * letters of their subjects: a mask picks a letter, and Delete actions leave the trace that shows
 * which DoList ran. The fixture owns the ScanDir under test and the log capture, and the helpers
 * fill that ScanDir before a test calls Scan. DoList::Match is tested on its own as well, and
 * serves as the reference for the planned walk inside Scan.
 */
#include "rules/scan_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/test_util.h"
#include "core/timestamp_file.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "rules/mask.h"
#include "rules/action.h"

namespace {

// A base of messages named by their subjects; records the operations it receives.
class FakeBase final : public MSGBASE {
 public:
  struct Msg {
    std::string subject;
    int read_err = 0;  // non-zero: ReadMsg fails with this error number
  };
  explicit FakeBase(std::vector<Msg> msgs) : msgs_(std::move(msgs)) {}

  // Returns 0 for an empty vector, which Scan takes as an empty base as long as FailureReason
  // gives no text.
  int Rewind() override {
    cur_ = 0;
    return msgs_.empty() ? 0 : 1;
  }
  int Set(const std::string&, int) override { return 1; }
  // Steps first, then tests: with three messages it returns 1, 1, 0. After the 0, cur_ is past the
  // end, so no read may follow without a Rewind.
  int Next() override { return ++cur_ < msgs_.size() ? 1 : 0; }
  int ReadMsg(cMSG* msg, int* err_no) override {
    // Scan reuses one cMSG for every message, so what the last one left is cleared even when this
    // read then fails.
    msg->Reset();
    if (msgs_[cur_].read_err) {
      *err_no = msgs_[cur_].read_err;
      return 0;
    }
    // Cuts a long subject to the field and always ends it with a zero, which the strlen in
    // LetterMask needs.
    std::snprintf(msg->subject, sizeof msg->subject, "%s", msgs_[cur_].subject.c_str());
    return 1;
  }
  // With `deferring`, the subject is filled at Settle, which the operations record.
  int ReadMsgDeferred(cMSG* msg, int* err_no) override {
    if (!deferring) return ReadMsg(msg, err_no);
    msg->Reset();
    // The index is handed over now, so Fill takes the message that was current at the read and not
    // the one cur_ points to later.
    msg->Defer(&FakeBase::Fill, this, cur_);
    return 1;
  }
  static void Fill(cMSG* msg, void* self, size_t n) {
    FakeBase* base = static_cast<FakeBase*>(self);
    // Recorded at the moment of filling; a message that no rule looks at leaves no Settle entry.
    base->ops += "Settle(" + base->msgs_[n].subject + ") ";
    std::snprintf(msg->subject, sizeof msg->subject, "%s", base->msgs_[n].subject.c_str());
  }
  bool deferring = false;
  int WriteOneMsg(cMSG*) override { return 1; }
  int DeleteMsg() override {
    // Only records the call: the message stays in msgs_, so two DoLists that act on one message
    // give two equal entries.
    ops += "Delete(" + msgs_[cur_].subject + ") ";
    return delete_result;
  }
  int WriteNewMsg(cMSG*) override { return 1; }
  void Reset() override {}
  std::unique_ptr<RawMsg> ReadRaw() override { return nullptr; }
  int WriteRaw(const RawMsg&) override { return 0; }
  int DeleteNewMsg() override { return 0; }
  // Counts from one: the message at index 0 is "m1".
  std::string MsgName() override { return "m" + std::to_string(cur_ + 1); }
  std::string BaseName() override { return "/fake/"; }
  int Renumber() override {
    // Recorded before the result is returned, so a failing operation shows up in ops too.
    ops += "Renumber ";
    return renumber_result;
  }
  int CanWrite() override { return 1; }
  int CanScan() override { return 1; }
  int Open() override {
    ops += "Open ";
    return open_result;
  }
  int Close() override {
    // Has no blank after it, unlike the other entries, as it is the last operation of a scan.
    ops += "Close";
    return 1;
  }

  // The operations in call order, each but Close followed by a blank.
  std::string ops;
  // The three results are 1 for success; a test sets one to 0 to make that operation fail.
  int open_result = 1;
  int renumber_result = 1;
  int delete_result = 1;

 private:
  std::vector<Msg> msgs_;
  size_t cur_ = 0;
};

// Matches the messages whose subject contains `letter`.
class LetterMask final : public Mask {
 public:
  LetterMask(uint8_t g, char letter) : letter_(letter) { group = g; }
  void Print() const override { Mask::Print(); }
  int Match(const cMSG& msg) const override {
    // The search is case-sensitive and stops at the end of the subject, so an empty subject
    // matches no letter.
    return std::memchr(msg.subject, letter_, std::strlen(msg.subject)) != nullptr;
  }
  const char* Name() const override { return "Mask"; }

 private:
  char letter_;
};

class ScanDirTest : public ::testing::Test {
 protected:
  // The tests change globals such as g_cfg and g_last_time, so ResetRun is called both before and
  // after each one.
  ScanDirTest() : log_(5) { ResetRun(); }
  ~ScanDirTest() override { ResetRun(); }

  // Gives the base to sd_ and returns a plain pointer for setting results and reading ops. The
  // pointer dies with the next UseBase, which replaces the base.
  FakeBase* UseBase(std::vector<FakeBase::Msg> msgs) {
    auto b = std::make_unique<FakeBase>(std::move(msgs));
    // Taken before the move, after which b is null.
    FakeBase* raw = b.get();
    sd_.base = std::move(b);
    return raw;
  }
  // A DoList of masks "g:letter" (g one of "+", "*", " ") and Delete actions.
  DoList* AddDoList(const std::vector<std::string>& masks, int deletes = 1) {
    auto* d = new DoList;
    for (const std::string& m : masks) {
      // The first character is the group mark and the second the letter, so each string needs
      // both: "+b" continues a group with letter b, " a" heads a plain one.
      uint8_t g = m[0] == '+' ? kGroupPlus : m[0] == '*' ? kGroupStar : kGroupPlain;
      d->masks.Append(new LetterMask(g, m[1]));
    }
    for (int i = 0; i < deletes; ++i) {
      auto* a = new Action;
      a->kind = kActDelete;
      d->actions.Append(a);
    }
    sd_.doLists.Append(d);
    return d;
  }
  // The screen text with the 105 rule and the message separators removed, for short checks.
  std::string Lines() const {
    std::string out;
    std::string s = log_.Screen();
    size_t pos = 0;
    while (pos < s.size()) {
      size_t nl = s.find('\n', pos);
      // On a last line without a newline nl is npos; the length is then huge and substr cuts it to
      // what is left.
      std::string line = s.substr(pos, nl - pos);
      pos = nl == std::string::npos ? s.size() : nl + 1;
      // Drops only the 38-dash rule of Scan; the 36-dash rule of Print would stay.
      if (line.empty() || line == std::string(38, '-')) continue;
      out += line + "\n";
    }
    return out;
  }

  // Members are destroyed in reverse order, so the ScanDir and its base go while the directory and
  // the log capture still exist.
  LogCapture log_;
  TempDir dir_;
  ScanDir sd_;
};

TEST_F(ScanDirTest, ScansEveryMessageAndClosesTheBase) {
  FakeBase* b = UseBase({{"a"}, {"b"}, {"ab"}});
  AddDoList({" a"});
  sd_.renumber = 1;
  EXPECT_EQ(1, sd_.Scan());
  // "b" lacks the letter and is left alone. Renumber comes after the last message but before
  // Close, which a guard in Scan calls on leaving.
  EXPECT_EQ("Open Delete(a) Delete(ab) Renumber Close", b->ops);
  EXPECT_EQ(
      "Scanning message base /fake/\n"
      "Current message: m1\nDelete msg m1\n"
      "Current message: m2\n"
      "Current message: m3\nDelete msg m3\n"
      "No more messages.\n"
      "Renumber message base /fake/\n",
      Lines());
  // Lines() hides blank lines and the rule, so the raw start of the screen is compared here.
  const std::string head =
      "\nScanning message base /fake/\n" + std::string(38, '-') + "\n\nCurrent message: m1\n";
  EXPECT_EQ(head, log_.Screen().substr(0, head.size()));
}

TEST_F(ScanDirTest, WaysOutOfAScan) {
  // The first three numbers are what the fake base returns; ops and last_line show how far the
  // scan got.
  struct Case {
    const char* name;
    int open_result, renumber_result, delete_result;
    bool empty, no_masks;
    int result;
    const char* ops;
    const char* last_line;
  };
  const Case kCases[] = {
      {"open fails", 0, 1, 1, false, false, 0, "Open ", ""},
      {"empty base", 1, 1, 1, true, false, 1, "Open Close", "Base is empty.\n"},
      {"no masks", 1, 1, 1, false, true, 1, "Open Renumber Close",
       "Renumber message base /fake/\n"},
      {"action fails", 1, 1, 0, false, false, 0, "Open Delete(x) Close",
       "Error deleting message m1\n"},
      {"renumber fails", 1, 0, 1, false, false, 0, "Open Delete(x) Renumber Close",
       "Renumber message base /fake/\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    log_.ClearScreen();
    // One ScanDir serves all the cases, so the rules of the previous case must go first.
    sd_.doLists.Clear();
    FakeBase* b =
        UseBase(c.empty ? std::vector<FakeBase::Msg>{} : std::vector<FakeBase::Msg>{{"x"}, {"y"}});
    b->open_result = c.open_result;
    b->renumber_result = c.renumber_result;
    b->delete_result = c.delete_result;
    sd_.renumber = 1;
    // Only "x" matches, and it comes first: when its Delete fails the scan stops there, without
    // Renumber but with Close.
    if (!c.no_masks) AddDoList({" x"});
    EXPECT_EQ(c.result, sd_.Scan());
    EXPECT_EQ(c.ops, b->ops);
    std::string lines = Lines();
    // Picks the last line by searching back from before the final newline: for "A\nB\n" rfind
    // starts at 2, finds 1, and substr(2) is "B\n". With one line, or none when Open failed, rfind
    // gives npos, and npos + 1 is 0: the whole text.
    EXPECT_EQ(c.last_line, lines.substr(lines.rfind('\n', lines.size() - 2) + 1));
    if (c.no_masks) {
      // Without DoLists the scan reads no message at all, yet it still renumbers.
      EXPECT_EQ(std::string::npos, lines.find("Current message"));
    }
  }
}

TEST_F(ScanDirTest, LockedMessageIsSkippedAndBadOneHandled) {
  // HandleBadMessage may end the process under another setting, and the test with it.
  g_cfg.bad_messages = kBadSkip;
  // The mask would match all three subjects, so the single Delete proves that a failed read offers
  // nothing to the DoLists and does not stop the scan.
  FakeBase* b = UseBase({{"x", EACCES}, {"x", EIO}, {"x"}});
  AddDoList({" x"});
  EXPECT_EQ(1, sd_.Scan());
  EXPECT_EQ("Open Delete(x) Close", b->ops);
  EXPECT_EQ(
      "Scanning message base /fake/\n"
      "Current message: m1\nMessage m1 Locked by another process.\n"
      "Current message: m2\nSkip bad message m2\n"
      "Current message: m3\nDelete msg m3\n"
      "No more messages.\n",
      Lines());
}

TEST_F(ScanDirTest, FlagFileGatesTheScan) {
  const std::string flag = dir_.File("flag");
  // A plain name and "#" need the file to exist, "!" needs it missing; only "#" removes it after
  // the scan.
  struct Case {
    const char* prefix;
    bool exists;
    bool scanned;
    bool exists_after;
  };
  const Case kCases[] = {
      {"", true, true, true},    {"", false, false, false}, {"!", true, false, true},
      {"!", false, true, false}, {"#", true, true, false},  {"#", false, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.prefix) + (c.exists ? " exists" : " missing"));
    log_.ClearScreen();
    if (c.exists)
      WriteFile(flag, "");
    else
      RemoveTree(flag);
    FakeBase* b = UseBase({{"x"}});
    sd_.hasFlagFile = true;
    sd_.flagFile = c.prefix + flag;
    EXPECT_EQ(1, sd_.Scan());
    // There are no DoLists, so the operations are the same whether the gate opens or not. The log
    // lines below tell the two apart.
    EXPECT_EQ("Open Close", b->ops);
    EXPECT_EQ(c.scanned, Lines().find("Scanning message base /fake/") != std::string::npos);
    if (!c.scanned) {
      EXPECT_EQ("Skip base '/fake/' by Flag.\n", Lines());
    }
    EXPECT_EQ(c.exists_after, FileExists(flag));
  }
}

// An empty base leaves Scan at Rewind, before the step that removes a "#" flag file, so the flag
// stays for a later scan.
TEST_F(ScanDirTest, HashFlagStaysAfterAnEmptyScan) {
  const std::string flag = dir_.File("flag");
  WriteFile(flag, "");
  UseBase({});
  sd_.hasFlagFile = true;
  sd_.flagFile = "#" + flag;
  EXPECT_EQ(1, sd_.Scan());
  EXPECT_TRUE(FileExists(flag));
}

TEST_F(ScanDirTest, ScheduleGatesTheScan) {
  log_.FixClock(1000000);
  g_last_time = 0;
  sd_.times.Append(new tTimes{2000000, 0});  // a moment still to come
  FakeBase* b = UseBase({{"x"}});
  EXPECT_EQ(1, sd_.Scan());
  // The base is opened before the schedule is looked at, and so must be closed on this way out as
  // well.
  EXPECT_EQ("Open Close", b->ops);
  EXPECT_EQ(
      "CTime == 1000000 STime == 2000000 ETime == 0 LastTime == 0\n"
      "Skip base '/fake/' by Time.\n",
      Lines());
}

// The log order shows the unpacking after the scan has been announced and before the DoLists are
// looked at.
TEST_F(ScanDirTest, UnpackRunsBeforeTheScan) {
  FakeBase* b = UseBase({{"x"}});
  sd_.unpack = 1;
  EXPECT_EQ(1, sd_.Scan());
  EXPECT_EQ("Open Close", b->ops);
  EXPECT_EQ(
      "Scanning message base /fake/\nUnpack outbound to /fake/\n--==( DoRepack )==--\n"
      "DoRepack started. Outbound directory: ''.\n--==( End DoRepack )==--\n"
      "No masks in scandir.\n",
      Lines());
}

TEST_F(ScanDirTest, StarGroupsLetLaterDoListsRun) {
  FakeBase* b = UseBase({{"s"}, {"p"}, {"sp"}, {"q"}});
  AddDoList({"*s"});
  AddDoList({" p"});
  AddDoList({" s", " q"});  // seen by "s" (after the star group) and by "q"
  EXPECT_EQ(1, sd_.Scan());
  // "s" is deleted by the star list and, as that lets the offer go on, by the third list. "sp" is
  // deleted by the first two; the plain match in the second ends its offer, so the third never
  // sees it.
  EXPECT_EQ("Open Delete(s) Delete(s) Delete(p) Delete(sp) Delete(sp) Delete(q) Close", b->ops);
}

// The scan offers each message to the DoLists as DoList::Match tells, in order: a plain match
// ends the offer, a "*" one lets the later DoLists try. DoList k has k + 1 Delete actions, so
// the operations tell which DoLists ran.
TEST_F(ScanDirTest, OffersFollowTheGroupsOfEveryDoList) {
  // Includes an empty DoList and lists that begin with "+", where a group must not run over from
  // the list before.
  const std::vector<std::vector<std::string>> kLists = {
      {" a", "+b", " c"}, {"*a", "+b", " c"}, {"+a", "*b"}, {},           {" x"},
      {"*c", "+a", "+b"}, {" a", "+b", "*c"}, {"*b"},       {"+c", "+a"}, {" a"}};
  const char* const kSubjects[] = {"a", "ab", "abc", "ac", "b", "bc", "c", "x", "xa", ""};
  std::vector<FakeBase::Msg> msgs;
  for (const char* s : kSubjects) msgs.push_back({s});
  FakeBase* b = UseBase(msgs);
  std::vector<DoList*> lists;
  for (size_t k = 0; k < kLists.size(); ++k) {
    lists.push_back(AddDoList(kLists[k], static_cast<int>(k) + 1));
  }
  std::string expected = "Open";
  for (const char* s : kSubjects) {
    cMSG msg;
    std::snprintf(msg.subject, sizeof msg.subject, "%s", s);
    for (size_t k = 0; k < lists.size(); ++k) {
      // DoList::Match walks the list itself, without the plan that Scan makes, so the two ways are
      // checked against each other.
      const GroupMatch m = lists[k]->Match(msg);
      if (m == GroupMatch::kNone) continue;
      // List k adds k + 1 entries. For "b" the star groups of lists 2 and 7 match and nothing else
      // does: 3 + 8 = 11 deletes.
      for (size_t i = 0; i <= k; ++i) expected += std::string(" Delete(") + s + ")";
      if (m == GroupMatch::kPlain) break;
    }
  }
  expected += " Close";
  EXPECT_EQ(1, sd_.Scan());
  EXPECT_EQ(expected, b->ops);
}

// A DoList of nothing but unlogged Ignore actions is not run (it could change nothing), yet its
// group decides as any other: a plain match ends the offer, a "*" match lets later DoLists try.
TEST_F(ScanDirTest, IgnoreOnlyDoListsDecideAsAnyOther) {
  // The loop does not clear the screen, so the round that must show no Ignore line comes first.
  for (const bool logged : {false, true}) {
    SCOPED_TRACE(logged ? "logged" : "not logged");
    ResetRun();
    sd_.doLists.Clear();
    // This setting decides whether the plan marks the Ignore lists as inert; the deletes must be
    // the same either way.
    g_cfg.no_log_ignore = !logged;
    FakeBase* b = UseBase({{"a"}, {"b"}});
    for (const char* m : {"*a", " b"}) {
      // "*a" lets the offer reach the Delete list for "a", while " b" ends it, so the Delete list
      // for "b" never runs.
      DoList* d = AddDoList({m}, 0);
      auto* ignore = new Action;
      ignore->kind = kActIgnore;
      d->actions.Append(ignore);
    }
    AddDoList({" a"});
    AddDoList({" b"});
    EXPECT_EQ(1, sd_.Scan());
    EXPECT_EQ("Open Delete(a) Close", b->ops);
    EXPECT_EQ(logged, Lines().find("Ignore msg m1\n") != std::string::npos) << Lines();
  }
}

// Without the trace a message is filled only when the rules look at it: a catch-all mask
// heading a DoList of unlogged Ignore actions looks at nothing; any other mask, and the
// actions of any other DoList, see the whole message. With an own address that carries a
// wildcard, the catch-all mask is tested in full as well.
TEST_F(ScanDirTest, MessagesAreFilledWhenTheRulesFirstLookAtThem) {
  const FtnAddr any(kAddrWildcard, kAddrWildcard, kAddrWildcard, kAddrWildcard);
  auto catch_all = [&any](uint8_t group) {
    auto* m = new NormalMask;
    m->group = group;
    m->fromName = m->toName = m->subject = "*";
    m->fromAddr = m->toAddr = any;
    // The test rests on this: only a sure probe lets the walk accept a mask without filling the
    // message.
    EXPECT_TRUE(m->Probe().sure);
    return m;
  };
  auto add_list = [this](std::vector<Mask*> masks, ActionKind kind) {
    auto* d = new DoList;
    for (Mask* m : masks) d->masks.Append(m);
    auto* a = new Action;
    a->kind = kind;
    d->actions.Append(a);
    sd_.doLists.Append(d);
  };
  struct Case {
    const char* name;
    // 0: none, 1: a letter mask with Delete, 2: a catch-all mask with Delete.
    int lists;  // which DoLists follow the star group of Ignore
    bool own_wildcard;
    std::vector<FakeBase::Msg> msgs;
    const char* ops;
  };
  const Case kCases[] = {
      {"ignored only", 0, false, {{"a"}, {"b"}}, "Open Close"},
      {"a letter mask", 1, false, {{"a"}, {"b"}, {"ab"}},
       "Open Settle(a) Delete(a) Settle(b) Settle(ab) Delete(ab) Close"},
      {"a DoList that acts", 2, false, {{"a"}, {"b"}},
       "Open Settle(a) Delete(a) Settle(b) Delete(b) Close"},
      {"own wildcard", 0, true, {{"a"}, {"b"}}, "Open Settle(a) Settle(b) Close"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetRun();
    g_cfg.no_log_ignore = true;
    log_.ClearScreen();
    sd_.doLists.Clear();
    FakeBase* b = UseBase(c.msgs);
    // Takes effect only while g_cfg.log_level is below 5; from 5 on Scan calls ReadMsg, and no
    // Settle would be recorded.
    b->deferring = true;
    // Set before Scan, since the plan notes once whether the own addresses are plain. When they
    // are not, a sure probe is not enough and the mask is tested in full, which fills the message.
    if (c.own_wildcard) MainAddress() = any;
    add_list({catch_all(kGroupStar)}, kActIgnore);
    if (c.lists == 1) add_list({new LetterMask(kGroupPlain, 'a')}, kActDelete);
    if (c.lists == 2) add_list({catch_all(kGroupPlain)}, kActDelete);
    // Ends the offer for messages that nothing before it took, such as "b" in the letter mask
    // case, which was filled by then and is not filled again.
    add_list({catch_all(kGroupPlain)}, kActIgnore);
    EXPECT_EQ(1, sd_.Scan());
    EXPECT_EQ(c.ops, b->ops);
    EXPECT_EQ(std::string::npos, log_.Screen().find("Internal error")) << log_.Screen();
  }
}

TEST(DoListTest, GroupsOfMasks) {
  // The caller owns the list; the temporary made in the check below lives until Match has
  // returned.
  auto list = [](const std::vector<std::string>& masks) {
    auto d = std::make_unique<DoList>();
    for (const std::string& m : masks) {
      uint8_t g = m[0] == '+' ? kGroupPlus : m[0] == '*' ? kGroupStar : kGroupPlain;
      d->masks.Append(new LetterMask(g, m[1]));
    }
    return d;
  };
  struct Case {
    std::vector<std::string> masks;
    const char* subject;
    // Plain or star comes from the head of the group that matched, not from the first mask of the
    // list.
    GroupMatch result;
  };
  const Case kCases[] = {
      // M1, +M2, M3: a message matching M1 and M3 but not M2 matches through M3's group.
      {{" a", "+b", " c"}, "ac", GroupMatch::kPlain},
      {{" a", "+b", "*c"}, "ac", GroupMatch::kStar},
      {{"*a", "+b", " c"}, "ab", GroupMatch::kStar},
      {{" a", "+b", " c"}, "a", GroupMatch::kNone},
      {{" a", "+b", "+c"}, "ab", GroupMatch::kNone},
      {{" a", "+b", "+c"}, "abc", GroupMatch::kPlain},
      {{"+a", "*b"}, "a", GroupMatch::kPlain},  // a leading "+" heads a plain group
      {{"+a", "+b"}, "ab", GroupMatch::kPlain},
      {{}, "a", GroupMatch::kNone},
  };
  for (const Case& c : kCases) {
    cMSG msg;
    std::snprintf(msg.subject, sizeof msg.subject, "%s", c.subject);
    std::string trace;
    for (const std::string& m : c.masks) trace += m + " ";
    SCOPED_TRACE(trace + "vs " + c.subject);
    EXPECT_EQ(c.result, list(c.masks)->Match(msg));
  }
}

TEST_F(ScanDirTest, ActionsRunOnlyWhenDue) {
  log_.FixClock(1000000);
  g_last_time = 0;
  FakeBase* b = UseBase({{"x"}});
  DoList* d = AddDoList({" x"}, 2);
  // Only the first of the two Delete actions gets the future time. One Delete in ops shows that it
  // was passed over without failing the run or holding back the second.
  d->actions.First()->times.Append(new tTimes{2000000, 0});  // not due yet
  EXPECT_EQ(1, sd_.Scan());
  EXPECT_EQ("Open Delete(x) Close", b->ops);
}

TEST_F(ScanDirTest, DoWithRouteBorrowsTheBase) {
  FakeBase route_base({{"x"}});
  route_base.Rewind();
  cMSG msg;
  std::strncpy(msg.subject, "x", sizeof msg.subject);
  AddDoList({" x"});
  const std::string flag = dir_.File("flag");
  WriteFile(flag, "");
  sd_.hasFlagFile = true;
  sd_.flagFile = "#" + flag;
  EXPECT_EQ(1, sd_.DoWithRoute(&route_base, &msg));
  // No Open or Close: the borrowed base belongs to the caller, who keeps it open.
  EXPECT_EQ("Delete(x) ", route_base.ops);
  EXPECT_EQ(nullptr, sd_.Base());
  EXPECT_FALSE(FileExists(flag));
  EXPECT_EQ("\n----- ScanDir::DoWithRoute -----\n\nDelete msg m1\n", log_.Screen());

  log_.ClearScreen();  // the flag file is gone now
  // A closed flag gate is no failure: the result is 1 and the message is not touched.
  EXPECT_EQ(1, sd_.DoWithRoute(&route_base, &msg));
  EXPECT_EQ("\n----- ScanDir::DoWithRoute -----\nWrong flag for this base.\n", log_.Screen());

  log_.ClearScreen();
  // With the flag still set, the gate would return 1 before the failing Delete was reached.
  sd_.hasFlagFile = false;
  route_base.delete_result = 0;
  EXPECT_EQ(0, sd_.DoWithRoute(&route_base, &msg));
  // The borrowed base is let go after a failed action too, so no pointer to it outlives the call.
  EXPECT_EQ(nullptr, sd_.Base());

  log_.ClearScreen();
  // A ScanDir with a base of its own refuses to be routed through, before it looks at the flag or
  // the rules.
  UseBase({});
  EXPECT_EQ(0, sd_.DoWithRoute(&route_base, &msg));
  EXPECT_EQ("Internal error. ScanDir::DoWithRoute _Base != NULL\n", log_.Screen());
}

TEST_F(ScanDirTest, PrintListsSettingsAndRules) {
  UseBase({});
  sd_.renumber = 1;
  sd_.own.max_age = 30;
  sd_.own.has_loop_str = true;
  sd_.own.loop_str = "2:5020/1";
  sd_.hasFlagFile = true;
  sd_.flagFile = "!/tmp/f";
  sd_.Print();
  const std::string rule(36, '-');
  EXPECT_EQ(rule +
                "\nScanDir.Print()\nBase: '/fake/'\nRenumber: YES\nUnpack: NO\n"
                "MaxAge: 30\nMaxAttachSize: 0\nLoopStr: '2:5020/1'\nFileInbound: '--NONE--'\n"
                "FlagFile: '!/tmp/f'\nTimes: Always\n--\nScanDir without masks and actions\n" +
                rule + "\n",
            log_.Screen());

  log_.ClearScreen();
  // Has no base, as a ScanDir used for routing, so Print must not ask it for a name.
  ScanDir routed;
  routed.times.Append(new tTimes{1, 0});
  routed.Print();
  EXPECT_NE(std::string::npos, log_.Screen().find("Base: '--NONE--'\n"));
  EXPECT_NE(std::string::npos, log_.Screen().find("Times: #"));
  // Each time entry is followed by a blank, the last one included.
  EXPECT_NE(std::string::npos, log_.Screen().find("# \n--\n"));
}

TEST_F(ScanDirTest, EffectiveSettingsPreferTheScanDir) {
  g_cfg.max_age = 10;
  g_cfg.has_loop_str = true;
  g_cfg.loop_str = "global";
  // The ScanDir's own value is still 0 here, which counts as not set, so the global 10 holds.
  EXPECT_EQ(10, EffectiveMaxAge(&sd_.own));
  EXPECT_EQ("global", *EffectiveLoopStr(nullptr));
  // A string set in neither place gives a null pointer, so a caller must test it before use.
  EXPECT_EQ(nullptr, EffectiveFileInbound(&sd_.own));
  sd_.own.max_age = 3;
  sd_.own.has_loop_str = true;
  sd_.own.loop_str = "own";
  sd_.own.has_file_inbound = true;
  sd_.own.file_inbound = "/in/";
  // The ScanDir's own value replaces the global one; the two are not combined.
  EXPECT_EQ(3, EffectiveMaxAge(&sd_.own));
  EXPECT_EQ("own", *EffectiveLoopStr(&sd_.own));
  EXPECT_EQ("/in/", *EffectiveFileInbound(&sd_.own));
  EXPECT_EQ(0, EffectiveMaxAttachSize(&sd_.own));
}

}  // namespace
