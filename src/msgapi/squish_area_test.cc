#include "msgapi/squish_area.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/coding.h"
#include "core/fault_platform.h"
#include "core/platform.h"
#include "core/test_util.h"
#include "msgapi/jam_test_util.h"
#include "msgapi/msgapi.h"
#include "msgapi/squish_check.h"
#include "msgapi/squish_format.h"

namespace {

struct Stored {
  XMSG x;
  std::string ctrl;
  std::string text;
};

XMSG Header(const std::string& from, const std::string& to, const std::string& subj) {
  XMSG x;
  std::strncpy(x.from, from.c_str(), sizeof x.from - 1);
  std::strncpy(x.to, to.c_str(), sizeof x.to - 1);
  std::strncpy(x.subj, subj.c_str(), sizeof x.subj - 1);
  x.orig = {2, 5020, 1, 0};
  x.dest = {2, 5030, 830, 57};
  x.date_written = {static_cast<uint16_t>((20 << 9) | (3 << 5) | 5),
                    static_cast<uint16_t>((14 << 11) | (7 << 5) | 4)};
  return x;
}

// Writes a new message; 0 on success as the library reports.
int Append(MsgArea* a, const XMSG& x, const std::string& ctrl, const std::string& text,
           uint32_t n = 0) {
  std::unique_ptr<MsgHandle> m = a->OpenMsg(MOPEN_CREATE, n);
  if (!m) return -1;
  int r = m->WriteMsg(0, &x, text.data(), static_cast<uint32_t>(text.size()),
                      static_cast<uint32_t>(text.size()), static_cast<uint32_t>(ctrl.size()),
                      ctrl.data());
  m->CloseMsg();
  return r;
}

// Reads message n whole; false on any failure.
bool Read(MsgArea* a, uint32_t n, Stored* out) {
  std::unique_ptr<MsgHandle> m = a->OpenMsg(MOPEN_READ, n);
  if (!m) return false;
  uint32_t tl = m->GetTextLen(), cl = m->GetCtrlLen();
  if (tl == static_cast<uint32_t>(-1) || cl == static_cast<uint32_t>(-1)) return false;
  std::string text(tl + 1, '\0'), ctrl(cl + 1, '\0');
  uint32_t got = m->ReadMsg(&out->x, 0, tl, &text[0], cl, &ctrl[0]);
  if (got != tl) return false;
  out->text.assign(text.data(), tl);
  out->ctrl.assign(ctrl.data(), cl);
  return m->CloseMsg() == 0;
}

std::string Check(const std::string& name) {
  std::string problem;
  return CheckSquishArea(name, &problem) ? "ok" : problem;
}

class SquishAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetSquishLockWait(0);
    name_ = dir_.File("net");
  }
  void TearDown() override { SetSquishLockWait(5); }

  std::unique_ptr<MsgArea> Create() {
    std::unique_ptr<MsgArea> a = MsgOpenArea(name_, MSGAREA_CRIFNEC, MSGTYPE_SQUISH);
    EXPECT_NE(nullptr, a) << MsgApiErr();
    return a;
  }
  std::unique_ptr<MsgArea> Reopen() { return MsgOpenArea(name_, MSGAREA_NORMAL, MSGTYPE_SQUISH); }
  // Fills the area with messages 1..n ("Message i", text of i lines).
  void Fill(MsgArea* a, int n) {
    for (int i = 1; i <= n; ++i) {
      std::string text;
      for (int j = 0; j < i; ++j) text += "Line " + std::to_string(j) + " of " + std::to_string(i) + "\r";
      ASSERT_EQ(0, Append(a, Header("Sender", "Receiver " + std::to_string(i),
                                    "Message " + std::to_string(i)),
                          "\x01MSGID: 2:5020/1 " + std::to_string(1000 + i), text));
    }
  }

  TempDir dir_;
  std::string name_;
};

TEST(SquishHashTest, KnownNames) {
  const struct {
    const char* name;
    uint32_t hash;
  } cases[] = {{"All", 0x0000682Cu}, {"Sysop", 0x007B0A60u}, {"Kostya Pakhomov", 0x70C08876u},
               {"", 0}, {"ALL", 0x0000682Cu}};
  for (const auto& c : cases) EXPECT_EQ(c.hash, sq::SquishHash(c.name, 36)) << c.name;
  // Bytes above 0x7F are taken unsigned and not folded.
  EXPECT_NE(sq::SquishHash("\x8a\xae", 36), sq::SquishHash("\xaa\xae", 36));
}

TEST_F(SquishAreaTest, NewAreaHasTheEmptyHeader) {
  auto a = Create();
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(0u, a->NumMsg());
  EXPECT_EQ(0, a->CloseArea());
  std::string sqd = ReadFileOrMissing(name_ + ".sqd");
  ASSERT_EQ(256u, sqd.size());
  EXPECT_EQ(256, DecodeFixed16(&sqd[0]));
  EXPECT_EQ(1u, DecodeFixed32(&sqd[20]));    // next id
  EXPECT_EQ(256u, DecodeFixed32(&sqd[120]));  // end of data
  EXPECT_EQ(28, DecodeFixed16(&sqd[130]));
  EXPECT_EQ("", ReadFileOrMissing(name_ + ".sqi"));
  EXPECT_EQ(1, MsgValidate(MSGTYPE_SQUISH, name_));
  EXPECT_EQ("ok", Check(name_));
  // Creating again never replaces the area.
  EXPECT_EQ(nullptr, MsgOpenArea(name_, MSGAREA_CREATE, MSGTYPE_SQUISH));
}

TEST_F(SquishAreaTest, CreatedWhereTheFileSystemHasNoHardLinks) {
  FaultPlatform fault(PosixOs());
  fault.FailOp(FaultPlatform::Op::kLink, "", EPERM);
  ScopedPlatform swap_os(&fault);
  auto a = Create();
  swap_os.Restore();
  ASSERT_NE(nullptr, a);
  ASSERT_EQ(0, Append(a.get(), Header("a", "b", "c"), "", "x\r"));
  ASSERT_EQ(0, a->CloseArea());
  EXPECT_EQ("ok", Check(name_));
  EXPECT_EQ(1, MsgValidate(MSGTYPE_SQUISH, name_));
}

TEST_F(SquishAreaTest, MissingAreaIsNoEntry) {
  SetMsgApiErr(MERR_NONE);
  EXPECT_EQ(nullptr, Reopen());
  EXPECT_EQ(MERR_NOENT, MsgApiErr());
  EXPECT_EQ(0, MsgValidate(MSGTYPE_SQUISH, name_));
}

TEST_F(SquishAreaTest, WriteReadKillReplaceKeepTheAreaValid) {
  auto a = Create();
  ASSERT_NE(nullptr, a);
  Fill(a.get(), 5);
  EXPECT_EQ(5u, a->NumMsg());
  EXPECT_EQ(5u, a->HighMsg());
  EXPECT_EQ("ok", Check(name_));

  Stored s;
  ASSERT_TRUE(Read(a.get(), 3, &s));
  EXPECT_STREQ("Message 3", s.x.subj);
  EXPECT_STREQ("Receiver 3", s.x.to);
  EXPECT_EQ(3u, s.x.umsgid);
  EXPECT_TRUE(s.x.attr & MSGUID);
  EXPECT_EQ(5030, s.x.dest.net);
  EXPECT_EQ(57, s.x.dest.point);
  EXPECT_EQ("\x01MSGID: 2:5020/1 1003", s.ctrl);
  EXPECT_EQ("Line 0 of 3\rLine 1 of 3\rLine 2 of 3\r", s.text);

  // Kill 3 of 5: 4 and 5 become 3 and 4 and keep their ids.
  ASSERT_EQ(0, a->KillMsg(3));
  EXPECT_EQ(4u, a->NumMsg());
  ASSERT_TRUE(Read(a.get(), 3, &s));
  EXPECT_STREQ("Message 4", s.x.subj);
  EXPECT_EQ(4u, s.x.umsgid);
  EXPECT_EQ("ok", Check(name_));
  std::string sqd = ReadFileOrMissing(name_ + ".sqd");
  const uint32_t freed = DecodeFixed32(&sqd[112]);
  EXPECT_NE(0u, freed);
  EXPECT_EQ(48u, ReadFileOrMissing(name_ + ".sqi").size());

  // A small new message takes the freed frame; the id counter goes on.
  ASSERT_EQ(0, Append(a.get(), Header("A", "All", "small"), "", "x\r"));
  sqd = ReadFileOrMissing(name_ + ".sqd");
  EXPECT_EQ(0u, DecodeFixed32(&sqd[112]));
  ASSERT_TRUE(Read(a.get(), 5, &s));
  EXPECT_EQ(6u, s.x.umsgid);
  EXPECT_EQ("x\r", s.text);
  EXPECT_EQ("ok", Check(name_));

  // Replacing message 2 keeps its number and id; the old frame is freed.
  std::string big(5000, 'b');
  ASSERT_EQ(0, Append(a.get(), Header("B", "Sysop", "replaced"), "\x01PID: t", big, 2));
  ASSERT_TRUE(Read(a.get(), 2, &s));
  EXPECT_STREQ("replaced", s.x.subj);
  EXPECT_EQ(2u, s.x.umsgid);
  EXPECT_EQ(big, s.text);
  EXPECT_EQ(5u, a->NumMsg());
  EXPECT_EQ("ok", Check(name_));

  // What was written survives reopening.
  ASSERT_EQ(0, a->CloseArea());
  a = Reopen();
  ASSERT_NE(nullptr, a);
  ASSERT_TRUE(Read(a.get(), 1, &s));
  EXPECT_STREQ("Message 1", s.x.subj);
  for (uint32_t n = 5; n >= 1; --n) ASSERT_EQ(0, a->KillMsg(n)) << n;
  EXPECT_EQ(0u, a->NumMsg());
  EXPECT_EQ("ok", Check(name_));
}

TEST_F(SquishAreaTest, NumbersOutOfRangeAndModes) {
  auto a = Create();
  Fill(a.get(), 2);
  const struct {
    int mode;
    uint32_t n;
    uint16_t err;
  } cases[] = {{MOPEN_READ, 0, MERR_NOENT}, {MOPEN_READ, 3, MERR_NOENT},
               {MOPEN_RW, 9, MERR_NOENT}, {7, 1, MERR_BADA}};
  for (const auto& c : cases) {
    SetMsgApiErr(MERR_NONE);
    EXPECT_EQ(nullptr, a->OpenMsg(c.mode, c.n));
    EXPECT_EQ(c.err, MsgApiErr());
  }
  EXPECT_EQ(-1, a->KillMsg(3));
  EXPECT_EQ(MERR_NOENT, MsgApiErr());
  // A read handle cannot write; a message still open keeps the area from closing.
  auto m = a->OpenMsg(MOPEN_READ, 1);
  ASSERT_NE(nullptr, m);
  XMSG x = Header("a", "b", "c");
  EXPECT_EQ(-1, m->WriteMsg(0, &x, "t", 1, 1, 0, nullptr));
  EXPECT_EQ(MERR_EACCES, MsgApiErr());
  EXPECT_EQ(-1, a->CloseArea());
  EXPECT_EQ(MERR_EOPEN, MsgApiErr());
  m.reset();
  // The first write of a new message needs a header; text beyond the total is refused.
  auto c = a->OpenMsg(MOPEN_CREATE, 0);
  EXPECT_EQ(-1, c->WriteMsg(0, nullptr, "t", 1, 1, 0, nullptr));
  EXPECT_EQ(MERR_BADA, MsgApiErr());
  {
    LogCapture log(100);
    EXPECT_EQ(-1, c->WriteMsg(0, &x, "toolong", 7, 3, 0, nullptr));
    EXPECT_EQ(MERR_TOOBIG, MsgApiErr());
    EXPECT_NE(std::string::npos, log.Screen().find("is longer than the total length"));
  }
  // Pieces appended after the first write.
  ASSERT_EQ(0, c->WriteMsg(0, &x, "abc", 3, 6, 0, nullptr));
  ASSERT_EQ(0, c->WriteMsg(1, nullptr, "def", 3, 6, 0, nullptr));
  EXPECT_EQ(-1, c->WriteMsg(1, nullptr, "g", 1, 6, 0, nullptr));
  c.reset();
  Stored s;
  ASSERT_TRUE(Read(a.get(), 3, &s));
  EXPECT_EQ("abcdef", s.text);
  EXPECT_EQ(0, a->CloseArea());
}

TEST_F(SquishAreaTest, ChangesWaitForTheLockOfAnotherHolder) {
  auto a = Create();
  Fill(a.get(), 1);
  std::unique_ptr<File> other;
  ASSERT_TRUE(Os().Open(name_ + ".sqd", OpenMode::kReadWrite, &other, nullptr));
  ASSERT_TRUE(other->TryLock(0, 1, nullptr));
  LogCapture log(100);
  EXPECT_EQ(-1, Append(a.get(), Header("a", "b", "c"), "", "x"));
  EXPECT_EQ(MERR_SHARE, MsgApiErr());
  EXPECT_EQ(-1, a->KillMsg(1));
  EXPECT_EQ(MERR_SHARE, MsgApiErr());
  EXPECT_NE(std::string::npos, log.Screen().find("locked by another process"));
  // Reading needs no lock.
  Stored s;
  EXPECT_TRUE(Read(a.get(), 1, &s));
  ASSERT_TRUE(other->Unlock(0, 1, nullptr));
  EXPECT_EQ(0, Append(a.get(), Header("a", "b", "c"), "", "x"));
  EXPECT_EQ(2u, a->NumMsg());
}

TEST_F(SquishAreaTest, TwoHandlesOnOneAreaSeeEachOthersChanges) {
  auto a = Create();
  Fill(a.get(), 3);
  auto b = Reopen();
  ASSERT_NE(nullptr, b);
  ASSERT_EQ(0, a->KillMsg(1));
  ASSERT_EQ(0, Append(b.get(), Header("x", "y", "from b"), "", "b\r"));
  EXPECT_EQ(3u, b->NumMsg());
  ASSERT_EQ(0, Append(a.get(), Header("x", "y", "from a"), "", "a\r"));
  EXPECT_EQ(4u, a->NumMsg());
  EXPECT_EQ("ok", Check(name_));
  Stored s;
  ASSERT_TRUE(Read(a.get(), 3, &s));
  EXPECT_STREQ("from b", s.x.subj);
  ASSERT_TRUE(Read(a.get(), 4, &s));
  EXPECT_STREQ("from a", s.x.subj);
  EXPECT_EQ(5u, s.x.umsgid);
}

// Messages stored together leave the files byte for byte as storing them one by one does,
// also where some of them go into free frames, and get the same ids.
TEST_F(SquishAreaTest, MessagesStoredTogetherLeaveTheBytesOfSingleStores) {
  auto msg = [](const std::string& subj, size_t text_bytes) {
    NewMsg m;
    m.xmsg = Header("Sender", "Receiver", subj);
    m.ctrl = "\x01MSGID: 2:5020/1 " + subj;
    m.text = std::string(text_bytes, 't') + '\0';
    return m;
  };
  struct Case {
    const char* what;
    int filled;    // messages in the area first
    int killed;    // then this one killed (0: none)
    std::vector<size_t> texts;  // the new messages' text sizes
  };
  const Case cases[] = {
      {"into an empty area", 0, 0, {100, 2000, 10}},
      {"after messages", 3, 0, {100, 2000, 10, 7}},
      {"one of them into a free frame", 3, 2, {3000, 5, 3000, 4000}},
      {"the first into a free frame", 3, 2, {5, 3000, 3000}},
      {"a free frame too small for all", 3, 1, {300, 400, 500}},
      {"one message", 2, 0, {50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string ref = dir_.File("ref");
    for (const std::string& n : {name_, ref}) {
      Os().Remove(n + ".sqd", nullptr);
      Os().Remove(n + ".sqi", nullptr);
    }
    {
      auto a = Create();
      ASSERT_NE(nullptr, a);
      Fill(a.get(), c.filled);
      if (c.killed != 0) {
        ASSERT_EQ(0, a->KillMsg(static_cast<uint32_t>(c.killed)));
      }
    }
    for (const char* ext : {".sqd", ".sqi"}) {
      ASSERT_EQ(1, WriteFile(ref + ext, ReadFileOrMissing(name_ + ext)));
    }
    std::vector<NewMsg> msgs;
    for (size_t i = 0; i < c.texts.size(); ++i) {
      msgs.push_back(msg("new " + std::to_string(i), c.texts[i]));
    }
    std::vector<uint32_t> uids(msgs.size(), 0), ref_uids;
    {
      auto a = Reopen();
      ASSERT_NE(nullptr, a);
      ASSERT_EQ(msgs.size(), a->StoreNewMsgs(msgs.data(), msgs.size(), uids.data()));
      EXPECT_EQ(static_cast<uint32_t>(c.filled - (c.killed != 0) + msgs.size()), a->NumMsg());
    }
    {
      auto b = MsgOpenArea(ref, MSGAREA_NORMAL, MSGTYPE_SQUISH);
      ASSERT_NE(nullptr, b);
      for (const NewMsg& m : msgs) {
        ASSERT_EQ(0, Append(b.get(), m.xmsg, m.ctrl, m.text));
        Stored s;
        ASSERT_TRUE(Read(b.get(), b->NumMsg(), &s));
        ref_uids.push_back(s.x.umsgid);
      }
    }
    EXPECT_EQ(ref_uids, uids);
    EXPECT_TRUE(ReadFileOrMissing(ref + ".sqd") == ReadFileOrMissing(name_ + ".sqd"));
    EXPECT_TRUE(ReadFileOrMissing(ref + ".sqi") == ReadFileOrMissing(name_ + ".sqi"));
    EXPECT_EQ("ok", Check(name_));
  }
}

// Messages stored together wait for another holder's lock as one does, and then store nothing;
// the default of other storages (one by one) keeps its contract too.
TEST_F(SquishAreaTest, MessagesStoredTogetherWaitForTheLock) {
  auto a = Create();
  Fill(a.get(), 1);
  std::unique_ptr<File> other;
  ASSERT_TRUE(Os().Open(name_ + ".sqd", OpenMode::kReadWrite, &other, nullptr));
  ASSERT_TRUE(other->TryLock(0, 1, nullptr));
  NewMsg m;
  m.xmsg = Header("a", "b", "c");
  m.text = "x";
  const std::vector<NewMsg> two(2, m);
  LogCapture log(100);
  EXPECT_EQ(0u, a->StoreNewMsgs(two.data(), two.size(), nullptr));
  EXPECT_EQ(MERR_SHARE, MsgApiErr());
  EXPECT_EQ(1u, a->NumMsg());
  ASSERT_TRUE(other->Unlock(0, 1, nullptr));
  uint32_t uids[2] = {};
  EXPECT_EQ(2u, a->StoreNewMsgs(two.data(), two.size(), uids));
  EXPECT_EQ(2u, uids[0]);
  EXPECT_EQ(3u, uids[1]);
  EXPECT_EQ("ok", Check(name_));
}

// Messages stored together are one run: a disk that fills up at any byte of them, or a run
// killed after any whole write, leaves the area as it was or with all of them, every message
// readable. Only a run killed between the link from the old last frame and the header leaves
// an area our check finds fault with (the link to the end of data), so that moment is made as
// short as can be: nothing but the sync of that link lies between the two writes. The next
// change sets the area right.
TEST_F(SquishAreaTest, MessagesStoredTogetherStoppedAnywhereLoseNothing) {
  {
    auto a = Create();
    Fill(a.get(), 2);
  }
  const std::string sqd0 = ReadFileOrMissing(name_ + ".sqd");
  const std::string sqi0 = ReadFileOrMissing(name_ + ".sqi");
  std::vector<NewMsg> msgs(3);
  for (size_t i = 0; i < msgs.size(); ++i) {
    msgs[i].xmsg = Header("F", "G", "new " + std::to_string(i));
    msgs[i].text = std::string(100 + 50 * i, 'n');
  }
  FaultPlatform fault(PosixOs());
  ScopedPlatform swap_os(&fault);
  for (const bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "killed after a write" : "disk full at a byte");
    std::vector<int64_t> faulty;  // the stopping points where the check found fault
    for (int64_t budget = 0;; ++budget) {
      ASSERT_EQ(1, WriteFile(name_ + ".sqd", sqd0));
      ASSERT_EQ(1, WriteFile(name_ + ".sqi", sqi0));
      auto a = Reopen();
      ASSERT_NE(nullptr, a);
      if (killed) {
        fault.SetWriteCallLimit(budget);
      } else {
        fault.SetGrowthLimit(budget);
      }
      const size_t stored = a->StoreNewMsgs(msgs.data(), msgs.size(), nullptr);
      if (killed) a.reset();  // the run stops here: nothing more is written
      fault.ClearFaults();
      a.reset();
      if (Check(name_) != "ok") faulty.push_back(budget);
      a = Reopen();
      ASSERT_NE(nullptr, a) << budget;
      ASSERT_TRUE(a->NumMsg() == 2 || a->NumMsg() == 5) << budget;
      Stored s;
      for (uint32_t n = 1; n <= a->NumMsg(); ++n) {
        ASSERT_TRUE(Read(a.get(), n, &s)) << budget << " " << n;
        if (n > 2) {
          EXPECT_EQ(msgs[n - 3].text, s.text) << budget;
        }
      }
      ASSERT_EQ(0, Append(a.get(), Header("F", "G", "after"), "", "x\r")) << budget;
      EXPECT_EQ("ok", Check(name_)) << budget;
      if (stored == msgs.size()) break;
      EXPECT_EQ(0u, stored);
      ASSERT_LT(budget, 8192);
    }
    // Killed after the frames, the index records, then the link: only the last is faulty.
    EXPECT_EQ(killed ? std::vector<int64_t>{3} : std::vector<int64_t>{}, faulty);
  }
}

// A disk that fills up at any byte of a new message leaves every earlier message readable, and
// the old area or the area with the whole new message; the next change sets the links right.
TEST_F(SquishAreaTest, FailedWritesAtEveryOffsetLoseNothing) {
  {
    auto a = Create();
    Fill(a.get(), 3);
    ASSERT_EQ(0, a->KillMsg(2));  // a free frame to reuse
  }
  std::string sqd0 = ReadFileOrMissing(name_ + ".sqd");
  std::string sqi0 = ReadFileOrMissing(name_ + ".sqi");
  FaultPlatform fault(PosixOs());
  ScopedPlatform swap_os(&fault);
  const std::string text = "Short\r";
  for (int64_t budget = 0;; ++budget) {
    ASSERT_EQ(1, WriteFile(name_ + ".sqd", sqd0));
    ASSERT_EQ(1, WriteFile(name_ + ".sqi", sqi0));
    auto a = Reopen();
    ASSERT_NE(nullptr, a);
    fault.SetGrowthLimit(budget);
    int r = Append(a.get(), Header("F", "G", "new"), "\x01PID: f", text);
    fault.ClearFaults();
    a.reset();
    a = Reopen();
    ASSERT_NE(nullptr, a) << budget;
    ASSERT_TRUE(a->NumMsg() == 2 || a->NumMsg() == 3) << budget;
    Stored s;
    ASSERT_TRUE(Read(a.get(), 1, &s)) << budget;
    EXPECT_STREQ("Message 1", s.x.subj);
    ASSERT_TRUE(Read(a.get(), 2, &s)) << budget;
    EXPECT_STREQ("Message 3", s.x.subj);
    if (a->NumMsg() == 3) {
      ASSERT_TRUE(Read(a.get(), 3, &s)) << budget;
      EXPECT_EQ(text, s.text);
    }
    EXPECT_EQ("ok", Check(name_)) << budget;
    if (r == 0) break;
    ASSERT_LT(budget, 4096);
  }
}

// A run that dies between any two writes of a deletion, or inside the shift of the index, leaves every other message readable exactly once
// (the deleted one at most once more), and the next deletion after it works.
TEST_F(SquishAreaTest, DeletionStoppedAtEveryOffsetShowsEachMessageOnce) {
  {
    auto a = Create();
    Fill(a.get(), 5);
    ASSERT_EQ(0, a->KillMsg(1));  // a free chain to append to
  }
  const std::string sqd0 = ReadFileOrMissing(name_ + ".sqd");
  const std::string sqi0 = ReadFileOrMissing(name_ + ".sqi");
  FaultPlatform fault(PosixOs());
  ScopedPlatform swap_os(&fault);
  // The first, a middle and the last message of the chain.
  const uint32_t kKilled[] = {1, 2, 4};
  for (uint32_t killed : kKilled) {
    SCOPED_TRACE(killed);
    // First stopped after each whole write; then inside the first, the shift of the index
    // (up to three records), after each of its 4-byte fields.
    const int kShiftFields = 9;
    for (int64_t budget = -kShiftFields;; ++budget) {
      ASSERT_EQ(1, WriteFile(name_ + ".sqd", sqd0));
      ASSERT_EQ(1, WriteFile(name_ + ".sqi", sqi0));
      auto a = Reopen();
      ASSERT_NE(nullptr, a);
      if (budget < 0) {
        fault.SetWriteLimit(4 * (budget + kShiftFields));
      } else {
        fault.SetWriteCallLimit(budget);
      }
      int r = a->KillMsg(killed);
      a.reset();  // the run stops here: nothing more is written
      fault.ClearFaults();
      a = Reopen();
      ASSERT_NE(nullptr, a) << budget;
      std::vector<std::string> seen;
      for (uint32_t n = 1; n <= a->NumMsg(); ++n) {
        Stored s;
        ASSERT_TRUE(Read(a.get(), n, &s)) << budget << " message " << n;
        seen.push_back(s.x.subj);
      }
      std::vector<std::string> want = {"Message 2", "Message 3", "Message 4", "Message 5"};
      if (seen.size() != 4) want.erase(want.begin() + (killed - 1));
      EXPECT_EQ(want, seen) << budget;
      // The next change finds the area whole, both chains included.
      ASSERT_EQ(0, Append(a.get(), Header("A", "All", "after"), "", "x\r")) << budget;
      EXPECT_EQ("ok", Check(name_)) << budget;
      // Taking the messages out one by one, as a Move does, reaches every one of them.
      while (a->NumMsg() > 0) {
        Stored s;
        ASSERT_TRUE(Read(a.get(), a->NumMsg(), &s)) << budget;
        ASSERT_EQ(0, a->KillMsg(a->NumMsg())) << budget;
      }
      EXPECT_EQ("ok", Check(name_)) << budget;
      if (r == 0 && budget >= 0) break;
      ASSERT_LT(budget, 64);
    }
  }
}

// A rewritten message that takes a frame at either end of a free chain of two leaves the
// other free frame as the chain's whole: no link to the taken frame stays behind, and the
// freed old frame joins the same chain.
TEST_F(SquishAreaTest, RewriteIntoAFreeChainEndKeepsTheChainWhole) {
  struct Case {
    const char* name;
    size_t text;  // bytes of the new text: 2 fits the head (message 1's frame), 18 only the tail
  };
  const Case cases[] = {{"head", 2}, {"tail", 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    name_ = dir.File("net");
    auto a = Create();
    ASSERT_NE(nullptr, a);
    Fill(a.get(), 4);
    ASSERT_EQ(0, a->KillMsg(1));  // the head of the free chain: 1 line
    ASSERT_EQ(0, a->KillMsg(1));  // its tail: 2 lines
    const std::string text(c.text - 1, 'n');
    ASSERT_EQ(0, Append(a.get(), Header("S", "R", "new"), "\x01MSGID: 2:5020/1 1003",
                        text + "\r", 1));
    EXPECT_EQ("ok", Check(name_));
    // The untaken frame and the old one are free, in one chain: the next two small stores
    // take them, and the data file does not grow.
    std::string sqd = ReadFileOrMissing(name_ + ".sqd");
    int free_frames = 0;
    for (uint32_t f = DecodeFixed32(&sqd[112]); f != 0 && free_frames < 10;
         f = DecodeFixed32(&sqd[f + 4])) {
      ++free_frames;
    }
    EXPECT_EQ(2, free_frames);
    const size_t size = sqd.size();
    ASSERT_EQ(0, Append(a.get(), Header("S", "R", "x"), "", "x\r"));
    ASSERT_EQ(0, Append(a.get(), Header("S", "R", "y"), "", "y\r"));
    EXPECT_EQ("ok", Check(name_));
    sqd = ReadFileOrMissing(name_ + ".sqd");
    EXPECT_EQ(0u, DecodeFixed32(&sqd[112]));
    EXPECT_EQ(size, sqd.size());
    Stored s;
    ASSERT_TRUE(Read(a.get(), 1, &s));
    EXPECT_EQ(text + "\r", s.text);
    ASSERT_TRUE(Read(a.get(), 2, &s));
    EXPECT_STREQ("Message 4", s.x.subj);
    ASSERT_EQ(0, a->CloseArea());
  }
}

TEST_F(SquishAreaTest, LoopingFreeChainIsNotFollowed) {
  auto a = Create();
  Fill(a.get(), 3);
  ASSERT_EQ(0, a->KillMsg(1));
  ASSERT_EQ(0, a->CloseArea());
  // The free frame points at itself.
  std::string sqd = ReadFileOrMissing(name_ + ".sqd");
  uint32_t free_ofs = DecodeFixed32(&sqd[112]);
  EncodeFixed32(&sqd[free_ofs + 4], free_ofs);
  ASSERT_EQ(1, WriteFile(name_ + ".sqd", sqd));
  EXPECT_NE("ok", Check(name_));
  a = Reopen();
  ASSERT_NE(nullptr, a);
  ASSERT_EQ(0, Append(a.get(), Header("a", "b", "c"), "", "x\r"));
  Stored s;
  ASSERT_TRUE(Read(a.get(), 3, &s));
  EXPECT_EQ("x\r", s.text);
}

// A message that cannot be opened (its index record points past the data) leaves the count
// of open messages as it was: the area stays busy while another message is open.
TEST_F(SquishAreaTest, MessageThatFailsToOpenLeavesTheOpenCount) {
  {
    auto a = Create();
    Fill(a.get(), 3);
  }
  std::string sqi = ReadFileOrMissing(name_ + ".sqi");
  EncodeFixed32(&sqi[12], 0xFFFFFF00u);  // message 2
  ASSERT_EQ(1, WriteFile(name_ + ".sqi", sqi));
  auto a = Reopen();
  ASSERT_NE(nullptr, a);
  LogCapture quiet(0);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(nullptr, a->OpenMsg(MOPEN_READ, 2));
  std::unique_ptr<MsgHandle> m = a->OpenMsg(MOPEN_READ, 1);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(-1, a->CloseArea());
  EXPECT_EQ(MERR_EOPEN, MsgApiErr());
  EXPECT_EQ(0, m->CloseMsg());
  EXPECT_EQ(0, a->CloseArea());
}

// Damaged areas give failures, never a crash or a read outside the files.
TEST_F(SquishAreaTest, RandomlyDamagedAreasFailCleanly) {
  {
    auto a = Create();
    Fill(a.get(), 12);
    ASSERT_EQ(0, a->KillMsg(4));
    ASSERT_EQ(0, a->KillMsg(7));
  }
  const std::string sqd0 = ReadFileOrMissing(name_ + ".sqd");
  const std::string sqi0 = ReadFileOrMissing(name_ + ".sqi");
  std::mt19937 rng(15);
  LogCapture quiet(0);
  for (int round = 0; round < 400; ++round) {
    std::string sqd = sqd0, sqi = sqi0;
    switch (round % 5) {
      case 0:  // truncated data file
        sqd.resize(rng() % sqd.size());
        break;
      case 1:  // random bytes in the base header
        for (int i = 0; i < 4; ++i) sqd[rng() % 256] = static_cast<char>(rng());
        break;
      case 2:  // an index record pointing past the end, or anywhere
        EncodeFixed32(&sqi[(rng() % 10) * 12], round % 2 ? 0xFFFFFF00u : rng() % sqd.size());
        break;
      case 3:  // random bytes in frame headers and lengths
        for (int i = 0; i < 8; ++i) sqd[256 + rng() % (sqd.size() - 256)] = static_cast<char>(rng());
        break;
      case 4:  // a truncated index
        sqi.resize(rng() % sqi.size());
        break;
    }
    ASSERT_EQ(1, WriteFile(name_ + ".sqd", sqd));
    ASSERT_EQ(1, WriteFile(name_ + ".sqi", sqi));
    auto a = Reopen();
    if (!a) continue;
    for (uint32_t n = 1; n <= a->NumMsg(); ++n) {
      Stored s;
      Read(a.get(), n, &s);
      EXPECT_TRUE(jamtest::ViewAgrees(a.get(), n)) << n;
    }
    Append(a.get(), Header("a", "b", "c"), "\x01X", "y\r");
    if (a->NumMsg() > 2) a->KillMsg(2);
    for (uint32_t n = 1; n <= a->NumMsg(); ++n) {
      Stored s;
      Read(a.get(), n, &s);
    }
  }
}

// The real area: every message reads; the first one as the format notes give it.
TEST(SquishRealAreaTest, SampleReadsCompletelyAndStaysValidAfterChanges) {
  TempDir dir;
  const std::string name = dir.File("chainik");
  ASSERT_EQ(1, WriteFile(name + ".sqd", ReadFileOrMissing(FixturePath("squish/chainik40.sqd"))));
  ASSERT_EQ(1, WriteFile(name + ".sqi", ReadFileOrMissing(FixturePath("squish/chainik40.sqi"))));
  EXPECT_EQ("ok", Check(name));
  SetSquishLockWait(0);
  auto a = MsgOpenArea(name, MSGAREA_NORMAL, MSGTYPE_SQUISH | MSGTYPE_ECHO);
  ASSERT_NE(nullptr, a);
  ASSERT_EQ(40u, a->NumMsg());
  Stored s;
  ASSERT_TRUE(Read(a.get(), 1, &s));
  EXPECT_STREQ("Kostya Pakhomov", s.x.to);
  EXPECT_EQ(0x4093, s.x.date_written.date);
  EXPECT_EQ(0x9E61, s.x.date_written.time);
  EXPECT_STREQ("19 Apr 12  19:51:02", s.x.ftsc_date);
  EXPECT_EQ(5030, s.x.orig.net);
  EXPECT_EQ(57, s.x.orig.point);
  EXPECT_EQ(0, s.ctrl.compare(0, 8, "\x01REPLY: "));
  for (uint32_t n = 1; n <= 40; ++n) {
    ASSERT_TRUE(Read(a.get(), n, &s)) << n;
    EXPECT_EQ(n, s.x.umsgid);
    EXPECT_NE(std::string::npos, s.text.find("SEEN-BY:")) << n;
  }
  ASSERT_EQ(0, a->KillMsg(10));
  ASSERT_EQ(0, a->KillMsg(1));
  ASSERT_EQ(0, Append(a.get(), Header("Sulvex", "All", "appended"), "\x01MSGID: 2:5020/1 1", "hi\r"));
  ASSERT_EQ(0, Append(a.get(), Header("Sulvex", "All", "appended 2"), "", std::string(3000, 'z')));
  EXPECT_EQ(40u, a->NumMsg());
  ASSERT_EQ(0, a->CloseArea());
  EXPECT_EQ("ok", Check(name));
}

// The whole shared area, when the shared fixtures are present.
TEST(SquishRealAreaTest, WholeSharedAreaReads) {
  std::string base;
  for (const char* dir : {SULVEX_SOURCE_DIR "/../shared", "/work/shared"}) {
    std::string p = std::string(dir) + "/fixtures/squish/ru.linux.chainik";
    if (FileExists(p + ".sqd")) {
      base = p;
      break;
    }
  }
  if (base.empty()) GTEST_SKIP() << "the shared fixtures (../shared/fixtures/squish) are absent";
  TempDir dir;
  const std::string name = dir.File("chainik");
  ASSERT_EQ(1, WriteFile(name + ".sqd", ReadFileOrMissing(base + ".sqd")));
  ASSERT_EQ(1, WriteFile(name + ".sqi", ReadFileOrMissing(base + ".sqi")));
  EXPECT_EQ("ok", Check(name));
  SetSquishLockWait(0);
  auto a = MsgOpenArea(name, MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_NE(nullptr, a);
  ASSERT_EQ(1834u, a->NumMsg());
  Stored s;
  for (uint32_t n = 1; n <= 1834; ++n) {
    ASSERT_TRUE(Read(a.get(), n, &s)) << n;
    ASSERT_FALSE(s.ctrl.empty()) << n;
    ASSERT_NE(std::string::npos, s.text.find("\x01PATH:")) << n;
  }
  for (uint32_t n : {1834u, 900u, 1u}) ASSERT_EQ(0, a->KillMsg(n));
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(0, Append(a.get(), Header("Sulvex", "All", "appended"), "", std::string(100 + 900 * i, 'q')));
  }
  ASSERT_EQ(0, a->CloseArea());
  EXPECT_EQ("ok", Check(name));
  a = MsgOpenArea(name, MSGAREA_NORMAL, MSGTYPE_SQUISH);
  ASSERT_EQ(1836u, a->NumMsg());
  ASSERT_TRUE(Read(a.get(), 1836, &s));
  EXPECT_EQ(1839u, s.x.umsgid);
}

}  // namespace
