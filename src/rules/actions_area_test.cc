// Move and Copy into Squish and JAM areas: the destination area stays open from one message
// to the next, and ends as storing each message at once leaves it.

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/msg_dir_base.h"
#include "base/squish_base.h"
#include "core/fault_platform.h"
#include "core/forwarding_platform.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "core/write_barrier.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "msgapi/msgapi.h"
#include "msgapi/squish_area.h"
#include "msgapi/squish_check.h"
#include "rules/action.h"
#include "rules/actions_test_util.h"

#include "gtest/gtest.h"

namespace {

// Counts the opens of the files whose path ends in `suffix`.
class CountingOs final : public ForwardingPlatform {
 public:
  CountingOs(Platform& base, std::string suffix)
      : ForwardingPlatform(base), suffix_(std::move(suffix)) {}
  int Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file,
           int* err_no) override {
    if (path.size() >= suffix_.size() &&
        path.compare(path.size() - suffix_.size(), suffix_.size(), suffix_) == 0) {
      ++opens;
    }
    return ForwardingPlatform::Open(path, mode, file, err_no);
  }
  int opens = 0;

 private:
  std::string suffix_;
};

struct Kind {
  char prefix;
  int type;
  std::vector<std::string> exts;  // the area's files, the one opened first first
};
const Kind kKinds[] = {{'$', MSGTYPE_SQUISH, {".sqd", ".sqi"}},
                       {'@', MSGTYPE_JAM, {".jhr", ".jdt", ".jdx", ".jlr"}}};

class ActionsAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRun();
    MainAddress().Parse("2:5020/2");
    SetSquishLockWait(0);
    g_cfg.create_missing_base = true;
    fault_.SetNow(1700000000);
    src_dir_ = dir_.File("src");
    ASSERT_TRUE(Os().MakeDir(src_dir_, nullptr));
    ASSERT_TRUE(src_.Set(src_dir_, kBaseWrite));
  }
  void TearDown() override {
    ResetRun();
    SetSquishLockWait(5);
  }

  // Messages "Message 1".."Message n" in the source directory.
  void WriteSource(int n) {
    src_.Rewind();
    for (int i = 1; i <= n; ++i) {
      auto m = MakeMsg("Text of message " + std::to_string(i) + "\r", Subject(i));
      ASSERT_TRUE(src_.WriteNewMsg(m.get()));
    }
    ASSERT_EQ(1, WriteBarrier());
  }
  static std::string Subject(int i) { return "Message " + std::to_string(i); }

  std::unique_ptr<Action> ToArea(uint8_t act, const Kind& k, const std::string& file) {
    auto a = std::make_unique<Action>();
    a->kind = act;
    auto dest = std::make_unique<SQUISH>(k.prefix);
    EXPECT_EQ(1, dest->Set(k.prefix + dir_.File(file), kBaseWrite));
    a->destination = std::move(dest);
    return a;
  }

  // Runs `each` for every message of the source, as a scan does; the number of messages.
  int ScanSource(const std::function<void(cMSG*)>& each) {
    int n = 0;
    for (int more = src_.Rewind(); more; more = src_.Next()) {
      cMSG m;
      EXPECT_EQ(1, src_.ReadMsg(&m, nullptr));
      each(&m);
      ++n;
    }
    return n;
  }

  // The subjects of the area's messages, in order; "<none>" when it cannot be opened.
  std::vector<std::string> Subjects(const Kind& k, const std::string& file) {
    std::vector<std::string> out;
    auto a = MsgOpenArea(dir_.File(file), MSGAREA_NORMAL, k.type);
    if (!a) return {"<none>"};
    for (uint32_t n = 1; n <= a->NumMsg(); ++n) {
      auto m = a->OpenMsg(MOPEN_READ, n);
      XMSG x;
      if (!m || m->ReadMsg(&x, 0, 0, nullptr, 0, nullptr) == static_cast<uint32_t>(-1)) {
        out.push_back("<bad>");
        continue;
      }
      out.push_back(x.subj);
    }
    return out;
  }

  std::string AreaBytes(const Kind& k, const std::string& file) {
    std::string all;
    for (const std::string& e : k.exts) {
      std::string bytes;
      EXPECT_TRUE(ReadFile(dir_.File(file + e), &bytes));
      all += e + ":" + bytes + "\n";
    }
    return all;
  }

  // Another program stores a message with this subject.
  void StoreElsewhere(const Kind& k, const std::string& file, const std::string& subject) {
    auto a = MsgOpenArea(dir_.File(file), MSGAREA_CRIFNEC, k.type);
    ASSERT_NE(nullptr, a);
    NewMsg m;
    std::snprintf(m.xmsg.subj, sizeof m.xmsg.subj, "%s", subject.c_str());
    m.ctrl = std::string("\x01MSGID: 2:5020/9 1", 18) + '\0';
    m.text = std::string("Other\r") + '\0';
    ASSERT_EQ(1u, a->StoreNewMsgs(&m, 1, nullptr));
    ASSERT_EQ(0, a->CloseArea());
  }

  TempDir dir_;
  FaultPlatform fault_{PosixOs()};
  std::string src_dir_;
  MSGASMSG src_;
};

// A Move of several messages opens the area once, stores them at the barrier, and leaves the
// files as a store of each message at once (the area closed after each) does.
TEST_F(ActionsAreaTest, MoveKeepsTheAreaOpenAndEndsAsBefore) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.prefix);
    ScopedPlatform swap(&fault_);
    WriteSource(5);
    std::string one_by_one;
    {
      // As before: each message stored when the destination was closed, the area closed.
      auto a = ToArea(kActCopy, k, "area");
      EXPECT_EQ(5, ScanSource([&](cMSG* m) {
                  EXPECT_EQ(1, a->Execute(&src_, m));
                  a->destination->Reset();
                  ASSERT_EQ(1, a->destination->Set(k.prefix + dir_.File("area"), kBaseWrite));
                }));
      a.reset();
      one_by_one = AreaBytes(k, "area");
      for (const std::string& e : k.exts) ASSERT_TRUE(Os().Remove(dir_.File("area" + e), nullptr));
    }
    CountingOs counting(fault_, "area" + k.exts[0]);
    ScopedPlatform swap_counting(&counting);
    auto a = ToArea(kActMove, k, "area");
    counting.opens = 0;
    EXPECT_EQ(5, ScanSource([&](cMSG* m) { EXPECT_EQ(1, a->Execute(&src_, m)); }));
    EXPECT_EQ(1, counting.opens);
    const int opened = counting.opens;
    EXPECT_EQ(0u, Subjects(k, "area").size());  // all of them wait for the barrier
    counting.opens = opened;
    ASSERT_EQ(1, WriteBarrier());
    EXPECT_EQ(1, counting.opens);
    EXPECT_EQ(0, src_.Rewind());  // moved: the originals are gone
    EXPECT_EQ(one_by_one, AreaBytes(k, "area"));
    EXPECT_EQ(
        (std::vector<std::string>{Subject(1), Subject(2), Subject(3), Subject(4), Subject(5)}),
        Subjects(k, "area"));
  }
}

// Between two messages of ours: a packer put new files in place by rename (the next Open sees
// them), or another program stored a message (kept, ours after it, and seen by a scan of the
// base opened again).
TEST_F(ActionsAreaTest, ReplacedOrChangedMeanwhile) {
  for (const Kind& k : kKinds) {
    for (int replace = 0; replace < 2; ++replace) {
      SCOPED_TRACE(std::string(1, k.prefix) + (replace ? " replaced" : " changed"));
      ScopedPlatform swap(&fault_);
      WriteSource(2);
      CountingOs counting(fault_, "area" + k.exts[0]);
      ScopedPlatform swap_counting(&counting);
      auto a = ToArea(kActMove, k, "area");
      counting.opens = 0;
      int n = 0;
      ScanSource([&](cMSG* m) {
        if (++n == 2) {
          ASSERT_EQ(1, WriteBarrier());  // the first one stored
          if (replace) {
            StoreElsewhere(k, "packed", "Packed");
            StoreElsewhere(k, "packed", "Packed");
            for (const std::string& e : k.exts) {
              ASSERT_TRUE(Os().Rename(dir_.File("packed" + e), dir_.File("area" + e), nullptr));
            }
          } else {
            const int opened = counting.opens;  // not ours
            StoreElsewhere(k, "area", "Other");
            counting.opens = opened;
          }
          // A scan of the base, opened again, sees what is in the area now.
          MSGBASE* d = a->destination.get();
          ASSERT_EQ(1, d->Open());
          int seen = 0;
          for (int more = d->Rewind(); more; more = d->Next()) ++seen;
          EXPECT_EQ(2, seen);
          d->Close();
        }
        EXPECT_EQ(1, a->Execute(&src_, m));
      });
      ASSERT_EQ(1, WriteBarrier());
      EXPECT_EQ(1 + replace, counting.opens);
      EXPECT_EQ(0, src_.Rewind());
      const std::vector<std::string> want =
          replace ? std::vector<std::string>{"Packed", "Packed", Subject(2)}
                  : std::vector<std::string>{Subject(1), "Other", Subject(2)};
      EXPECT_EQ(want, Subjects(k, "area"));
      std::string problem;
      if (k.prefix == '$') {
        EXPECT_EQ(1, CheckSquishArea(dir_.File("area"), &problem)) << problem;
      }
      a.reset();
      for (const std::string& e : k.exts) Os().Remove(dir_.File("area" + e), nullptr);
    }
  }
}

// When the area cannot be opened again (replaced by files that cannot be opened), or the store
// at the barrier fails, the barrier fails and every original stays.
TEST_F(ActionsAreaTest, FailuresKeepTheOriginals) {
  for (const Kind& k : kKinds) {
    for (int reopen = 0; reopen < 2; ++reopen) {
      SCOPED_TRACE(std::string(1, k.prefix) + (reopen ? " reopen" : " store"));
      ScopedPlatform swap(&fault_);
      WriteSource(3);
      auto a = ToArea(kActMove, k, "area");
      LogCapture log(100);
      int n = 0;
      ScanSource([&](cMSG* m) {
        if (++n == 3) {
          if (reopen) {
            StoreElsewhere(k, "packed", "Packed");
            for (const std::string& e : k.exts) {
              ASSERT_TRUE(Os().Rename(dir_.File("packed" + e), dir_.File("area" + e), nullptr));
            }
            fault_.FailOp(FaultPlatform::Op::kOpenWrite, "/area.", 13);
            fault_.FailOp(FaultPlatform::Op::kOpenRead, "/area.", 13);
          } else {
            fault_.FailOp(FaultPlatform::Op::kSync, "/area.", 5);
          }
        }
        EXPECT_EQ(reopen && n == 3 ? 0 : 1, a->Execute(&src_, m));
      });
      EXPECT_EQ(0, WriteBarrier());
      fault_.ClearFaults();
      const std::string screen = log.Screen();
      if (reopen) {
        EXPECT_NE(std::string::npos, screen.find("SQUISH.Open: Unable to open message base '" +
                                                 std::string(1, k.prefix) + dir_.File("area")));
        EXPECT_NE(std::string::npos, screen.find("Error opening base '"));
      }
      EXPECT_NE(std::string::npos, screen.find(reopen ? "Unable to store 2 of 2 messages"
                                                      : "Unable to store 3 of 3 messages"));
      EXPECT_EQ(3, ScanSource([](cMSG*) {}));  // every original stays
      EXPECT_EQ(reopen ? std::vector<std::string>{"Packed"} : std::vector<std::string>{},
                Subjects(k, "area"));
      a.reset();
      for (int i = 1; i <= 3; ++i) {
        src_.Rewind();
        src_.DeleteMsg();
      }
      ASSERT_EQ(1, WriteBarrier());
      for (const std::string& e : k.exts) Os().Remove(dir_.File("area" + e), nullptr);
    }
  }
}

// Two destinations of the same area take turns: each Open lets the other's kept area go, its
// messages stored first, so that the area holds them in the order they were written. Of more
// than kSquishKeptAreas kept areas, the one kept longest is closed (what waited stored).
TEST_F(ActionsAreaTest, SharedAreaAndTheBoundOnKeptAreas) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.prefix);
    ScopedPlatform swap(&fault_);
    WriteSource(4);
    auto a = ToArea(kActCopy, k, "area");
    auto b = ToArea(kActCopy, k, "area");
    int n = 0;
    ScanSource([&](cMSG* m) { EXPECT_EQ(1, (++n % 2 ? a : b)->Execute(&src_, m)); });
    ASSERT_EQ(1, WriteBarrier());
    EXPECT_EQ((std::vector<std::string>{Subject(1), Subject(2), Subject(3), Subject(4)}),
              Subjects(k, "area"));
    a.reset();
    b.reset();

    std::vector<std::unique_ptr<Action>> many;
    const size_t count = kSquishKeptAreas + 2;
    for (size_t i = 0; i < count; ++i) many.push_back(ToArea(kActCopy, k, "a" + std::to_string(i)));
    src_.Rewind();
    cMSG m;
    ASSERT_EQ(1, src_.ReadMsg(&m, nullptr));
    for (auto& act : many) EXPECT_EQ(1, act->Execute(&src_, &m));
    for (size_t i = 0; i < count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(i < 2 ? 1u : 0u, Subjects(k, "a" + std::to_string(i)).size());
    }
    ASSERT_EQ(1, WriteBarrier());
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(1u, Subjects(k, "a" + std::to_string(i)).size());
    many.clear();
    for (int i = 1; i <= 4; ++i) {
      src_.Rewind();
      src_.DeleteMsg();
    }
    ASSERT_EQ(1, WriteBarrier());
  }
}

}  // namespace
