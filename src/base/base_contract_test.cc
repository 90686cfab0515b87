// One suite of behaviour tests over every kind of base that can be written (*.MSG directories,
// Squish and JAM areas), through the MSGBASE interface only, so that the kinds cannot drift
// apart. A kind whose storage this build does not have is skipped with the reason.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "base/msg_base.h"
#include "core/coding.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "core/write_barrier.h"
#include "msg/cmsg.h"
#include "msg/msg_test_fixture.h"
#include "msg/own_addr.h"
#include "msgapi/msgapi.h"
#include "msgapi/squish_area.h"

namespace {

// One row of the suite's parameters: adding a row to kKinds puts a new kind of base through every
// test here.
struct BaseKind {
  // Ends up as the last part of each test's name, so gtest needs it unique and free of spaces and
  // punctuation.
  const char* label;
  // The whole base name for a base under dir.
  std::function<std::string(const std::string& dir)> name;
  // Damages message n (1-based, in scan order) of the base so that it cannot be read; false
  // when the test does not know how for this kind.
  std::function<bool(const std::string& dir, int n)> damage;
};

std::string MsgDirName(const std::string& dir) { return dir + "/netmail"; }
// The "$" makes MSGBASE::Create choose Squish; the rest is the path without extension, so the
// files damaged below are net.sqi and net.sqd.
std::string SquishName(const std::string& dir) { return "$" + dir + "/net"; }
std::string JamName(const std::string& dir) { return "@" + dir + "/net"; }

bool DamageMsgFile(const std::string& dir, int n) {
  // Message n of a directory written 1, 2, 3 ...: a file too short for a header.
  return WriteFile(dir + "/netmail/" + std::to_string(n) + ".msg", "short") == 1;
}

bool DamageSquishFrame(const std::string& dir, int n) {
  std::string sqi, sqd;
  if (!ReadFile(dir + "/net.sqi", &sqi) || !ReadFile(dir + "/net.sqd", &sqd)) return false;
  // Index entries are 12 bytes and begin with the frame's offset in net.sqd: for n = 2 the offset
  // is read from bytes 12 to 15.
  uint32_t ofs = DecodeFixed32(&sqi[(n - 1) * 12]);
  EncodeFixed32(&sqd[ofs], 0x12345678u);  // no frame id
  return WriteFile(dir + "/net.sqd", sqd) == 1;
}

bool DamageJamHeader(const std::string& dir, int n) {
  std::string jdx, jhr;
  if (!ReadFile(dir + "/net.jdx", &jdx) || !ReadFile(dir + "/net.jhr", &jhr)) return false;
  // Index records are 8 bytes with the header's offset in the second half: for n = 2 that is 1 * 8
  // + 4, byte 12.
  uint32_t ofs = DecodeFixed32(&jdx[(n - 1) * 8 + 4]);
  jhr[ofs] = 'X';  // no header signature
  return WriteFile(dir + "/net.jhr", jhr) == 1;
}

const BaseKind kKinds[] = {
    {"Msg", MsgDirName, DamageMsgFile},
    {"Squish", SquishName, DamageSquishFrame},
    {"Jam", JamName, DamageJamHeader},
};

// 5 March 2020 14:07:08 UTC (even seconds: packed dates keep seconds / 2).
constexpr int64_t kWritten = 1583417228;

class BaseContractTest : public ::testing::TestWithParam<BaseKind> {
 protected:
  void SetUp() override {
    ResetRun();
    MainAddress().Parse("2:5020/2");
    SetSquishLockWait(0);
    name_ = GetParam().name(dir_.path());
    if (name_[0] == '@') {
      // The probe has a name of its own, so the base under name_ still does not exist when the
      // test begins. Only MERR_BADA leads to a skip; after another error the test runs and shows
      // the failure.
      std::unique_ptr<MsgArea> probe =
          MsgOpenArea(dir_.File("probe"), MSGAREA_CRIFNEC, MSGTYPE_JAM);
      if (!probe && MsgApiErr() == MERR_BADA) {
        skip_ = true;
        return;
      }
    }
  }
  void TearDown() override {
    ResetRun();
    SetSquishLockWait(5);
  }

  // A base bound for writing (created) and opened.
  std::unique_ptr<MSGBASE> Bound() {
    // Creation is allowed for this Set alone and switched off again before Open.
    g_cfg.create_missing_base = true;
    std::unique_ptr<MSGBASE> b = MSGBASE::Create(name_);
    // EXPECT with a separate return, because gtest's ASSERT macros work only in functions
    // returning void.
    EXPECT_NE(nullptr, b);
    if (!b) return nullptr;
    EXPECT_EQ(1, b->Set(name_, kBaseWrite));
    g_cfg.create_missing_base = false;
    EXPECT_EQ(1, b->Open());
    return b;
  }

  // Message i of the test set.
  static void Make(int i, cMSG* m) {
    m->Reset();
    // The literal is split before FMPT because F is a hex digit: unsplit, the escape would read as
    // \x01F.
    const std::string text = "\x01INTL 2:5021/1 2:5020/2\r\x01" "FMPT 3\r\x01MSGID: 2:5020/2.3 " +
                             std::to_string(10000 + i) + "\rBody of message " +
                             std::to_string(i) + "\rsecond line\r--- test\r * Origin: here (2:5020/2.3)\r";
    m->ParseText(text.data(), text.size());
    std::snprintf(m->fromName, sizeof m->fromName, "Sender %d", i);
    std::snprintf(m->toName, sizeof m->toName, "Receiver %d", i);
    std::snprintf(m->subject, sizeof m->subject, "Subject %d", i);
    // Steps of two seconds keep the time even, so a packed date loses nothing: message 1 is
    // written at 14:07:10.
    m->written = kWritten + 2 * i;
    m->SetStoredAttr(0x0101);  // Pvt Loc
    m->fromAddr.Parse("2:5020/2.3");
    m->toAddr.Parse("2:5021/1");
  }

  void WriteSet(MSGBASE* b, int count) {
    cMSG m;
    for (int i = 1; i <= count; ++i) {
      Make(i, &m);
      // A failure here ends WriteSet but not the test that called it, which goes on with fewer
      // messages.
      ASSERT_EQ(1, b->WriteNewMsg(&m)) << i;
    }
  }

  // The subjects met by a whole scan.
  std::vector<std::string> Scan(MSGBASE* b) {
    std::vector<std::string> out;
    cMSG m;
    for (int more = b->Rewind(); more; more = b->Next()) {
      // An unreadable message still takes its place in the list, so the expected lists check
      // position as well as content.
      if (b->ReadMsg(&m, nullptr)) out.emplace_back(m.subject);
      else out.emplace_back("<bad>");
    }
    return out;
  }

  ScopedTimeZone tz_{"UTC"};
  // Outlives the bases, which the tests hold as locals, so the directory is still there when they
  // close.
  TempDir dir_;
  std::string name_;
  bool skip_ = false;
};

// A macro and not a function, since GTEST_SKIP returns only from the function it stands in; it
// comes first in each test body.
#define SKIP_WITHOUT_STORAGE() \
  if (skip_) GTEST_SKIP() << "the JAM storage is not in this build"

TEST_P(BaseContractTest, WrittenMessageReadsBackWhole) {
  SKIP_WITHOUT_STORAGE();
  auto b = Bound();
  ASSERT_NE(nullptr, b);
  WriteSet(b.get(), 1);
  ASSERT_EQ(1, b->Rewind());
  cMSG got, want;
  Make(1, &want);
  want.PrepareKludges();
  ASSERT_EQ(1, b->ReadMsg(&got, nullptr));
  EXPECT_STREQ(want.fromName, got.fromName);
  EXPECT_STREQ(want.toName, got.toName);
  EXPECT_STREQ(want.subject, got.subject);
  EXPECT_EQ(want.written, got.written);
  EXPECT_EQ("2:5020/2.3", got.fromAddr.ToString());
  EXPECT_EQ("2:5021/1", got.toAddr.ToString());
  EXPECT_EQ(want.AttrText(), got.AttrText());
  EXPECT_EQ(want.body, got.body);
  // ASSERT, because with unequal counts the loop below could index past the end of got's list.
  ASSERT_EQ(want.kludges.Count(), got.kludges.Count());
  for (size_t i = 0; i < want.kludges.Count(); ++i) {
    EXPECT_EQ(want.kludges[i].name, got.kludges[i].name);
    EXPECT_EQ(want.kludges[i].value, got.kludges[i].value);
  }
  ASSERT_EQ(want.vias.Count(), got.vias.Count());
  for (size_t i = 0; i < want.vias.Count(); ++i) {
    EXPECT_EQ(want.vias[i].name, got.vias[i].name);
    EXPECT_EQ(want.vias[i].value, got.vias[i].value);
  }
  EXPECT_EQ(0, b->Next());
  EXPECT_EQ(1, b->Close());
}

TEST_P(BaseContractTest, RewriteReplacesTheCurrentMessage) {
  SKIP_WITHOUT_STORAGE();
  auto b = Bound();
  WriteSet(b.get(), 3);
  ASSERT_EQ(1, b->Rewind());
  ASSERT_EQ(1, b->Next());
  cMSG m;
  ASSERT_EQ(1, b->ReadMsg(&m, nullptr));
  std::snprintf(m.subject, sizeof m.subject, "Rewritten");
  // The 4001 added characters make the message outgrow its old space; the scan then shows that it
  // kept its place and its neighbours are intact.
  m.body += std::string(4000, 'x') + "\r";  // bigger than before
  ASSERT_EQ(1, b->WriteOneMsg(&m));
  EXPECT_EQ((std::vector<std::string>{"Subject 1", "Rewritten", "Subject 3"}), Scan(b.get()));
}

TEST_P(BaseContractTest, NextAfterDeleteGivesTheFollowingMessage) {
  SKIP_WITHOUT_STORAGE();
  auto b = Bound();
  WriteSet(b.get(), 5);
  ASSERT_EQ(1, b->Rewind());
  cMSG m;
  std::vector<std::string> seen;
  // Starts at 1 because Rewind has already made the first message current.
  for (int more = 1; more; more = b->Next()) {
    ASSERT_EQ(1, b->ReadMsg(&m, nullptr));
    seen.emplace_back(m.subject);
    // Deletes the third message, where Next must go on to the fourth, and the fifth, where Next
    // must report the end.
    if (seen.size() == 3 || seen.size() == 5) {
      ASSERT_EQ(1, b->DeleteMsg());
    }
  }
  EXPECT_EQ((std::vector<std::string>{"Subject 1", "Subject 2", "Subject 3", "Subject 4",
                                      "Subject 5"}),
            seen);
  ASSERT_EQ(1, b->Renumber());
  EXPECT_EQ((std::vector<std::string>{"Subject 1", "Subject 2", "Subject 4"}), Scan(b.get()));
  // Deleting everything leaves an empty base.
  for (int more = b->Rewind(); more; more = b->Next()) ASSERT_EQ(1, b->DeleteMsg());
  EXPECT_EQ(0, b->Rewind());
}

TEST_P(BaseContractTest, DeleteNewMsgTakesBackTheLastNewMessage) {
  SKIP_WITHOUT_STORAGE();
  auto b = Bound();
  EXPECT_EQ(0, b->DeleteNewMsg());  // nothing written yet
  WriteSet(b.get(), 3);
  ASSERT_EQ(1, b->DeleteNewMsg());
  // Only the last write can be taken back: a second call returns 0 although messages 1 and 2 came
  // from the same object.
  EXPECT_EQ(0, b->DeleteNewMsg());
  EXPECT_EQ((std::vector<std::string>{"Subject 1", "Subject 2"}), Scan(b.get()));
}

TEST_P(BaseContractTest, EmptyBaseHasNoFirstMessage) {
  SKIP_WITHOUT_STORAGE();
  auto b = Bound();
  EXPECT_EQ(0, b->Rewind());
  // A new message after that is the first one.
  WriteSet(b.get(), 1);
  EXPECT_EQ((std::vector<std::string>{"Subject 1"}), Scan(b.get()));
}

TEST_P(BaseContractTest, MissingBaseIsCreatedOnlyWhenAsked) {
  SKIP_WITHOUT_STORAGE();
  std::unique_ptr<MSGBASE> b = MSGBASE::Create(name_);
  ASSERT_NE(nullptr, b);
  g_cfg.create_missing_base = false;
  EXPECT_EQ(0, b->Set(name_, kBaseScan));
  // After a failed Set the object is bound to nothing, so there is no first message either.
  EXPECT_EQ(0, b->Rewind());
  g_cfg.create_missing_base = true;
  EXPECT_EQ(1, b->Set(name_, kBaseScan));
  g_cfg.create_missing_base = false;
  EXPECT_EQ(1, b->Set(name_, kBaseScan));  // it exists now
  // Compares only the beginning, since a *.MSG base adds a final "/" to the name it was given.
  EXPECT_EQ(0u, b->BaseName().find(name_));
}

TEST_P(BaseContractTest, BadMessageFailsAloneAndNotAsLocked) {
  SKIP_WITHOUT_STORAGE();
  if (!GetParam().damage) GTEST_SKIP() << "no way to damage a message of this kind here";
  auto b = Bound();
  WriteSet(b.get(), 3);
  b->Close();
  ASSERT_EQ(1, WriteBarrier());  // an area's new messages wait for it, also past Close
  ASSERT_TRUE(GetParam().damage(dir_.path(), 2));
  ASSERT_EQ(1, b->Open());
  std::vector<std::string> seen;
  cMSG m;
  for (int more = b->Rewind(); more; more = b->Next()) {
    int err = -1;
    if (seen.empty()) {
      // A raw form exists only for *.MSG directories.
      EXPECT_EQ(name_[0] != '$' && name_[0] != '@', b->ReadRaw() != nullptr);
    }
    if (b->ReadMsg(&m, &err)) {
      seen.emplace_back(m.subject);
    } else {
      EXPECT_NE(EACCES, err);
      seen.emplace_back("<bad>");
    }
  }
  EXPECT_EQ((std::vector<std::string>{"Subject 1", "<bad>", "Subject 3"}), seen);
}

// A read in two steps, settled at once, fills the record as a whole read does (as the read with
// the trace on, which never waits, shows it): echomail, a message without zones, an empty
// body, one too big for a view in place, a damaged message. A record settled after the base
// moved on is refused with an error line and left as it was.
TEST_P(BaseContractTest, DeferredReadSettlesAsAWholeRead) {
  SKIP_WITHOUT_STORAGE();
  g_cfg.use_own_zone = true;
  auto b = Bound();
  ASSERT_NE(nullptr, b);
  const std::string kTexts[] = {
      "AREA:FIDOTEST\r\x01MSGID: 2:5020/2 1234abcd\rHello all\r--- x\r * Origin: o (2:5020/2)\r"
      "SEEN-BY: 5020/1 2\r\x01PATH: 5020/2\r",
      "\x01MSGID: 5020/2 0abc\rNo zones here\r\x01Via 2:5020/2 @20260101.000000\r",
      "",
      "Big\r" + std::string(300 * 1024, 'b') + "\r",
  };
  cMSG m;
  int i = 0;
  for (const std::string& text : kTexts) {
    Make(++i, &m);
    m.kludges.Clear();
    m.vias.Clear();
    m.body.clear();
    m.ParseText(text.data(), text.size());
    if (i == 2) m.fromAddr.zone = m.toAddr.zone = 0;
    ASSERT_EQ(1, b->WriteNewMsg(&m)) << i;
  }
  WriteSet(b.get(), 2);
  b->Close();
  ASSERT_EQ(1, WriteBarrier());
  if (GetParam().damage) {
    ASSERT_TRUE(GetParam().damage(dir_.path(), 6));
  }
  ASSERT_EQ(1, b->Open());
  std::vector<int> eager_ok;
  std::vector<std::unique_ptr<cMSG>> eager;
  {
    LogCapture trace(5);  // the trace on: every read is whole
    for (int more = b->Rewind(); more; more = b->Next()) {
      eager.push_back(std::make_unique<cMSG>());
      eager_ok.push_back(b->ReadMsg(eager.back().get(), nullptr));
      eager.back()->body.Own();
    }
  }
  ASSERT_EQ(6u, eager.size());
  LogCapture log(2);
  size_t n = 0;
  int pending = 0;
  for (int more = b->Rewind(); more; more = b->Next(), ++n) {
    SCOPED_TRACE("message " + std::to_string(n + 1));
    cMSG got;
    ASSERT_LT(n, eager.size());
    ASSERT_EQ(eager_ok[n], b->ReadMsgDeferred(&got, nullptr));
    if (!eager_ok[n]) continue;
    pending += got.Pending();
    got.Settle();
    EXPECT_FALSE(got.Pending());
    ExpectSameRecord(*eager[n], got);
  }
  EXPECT_EQ(eager.size(), n);
  // A base that waits does so for the messages it can show in place.
  EXPECT_EQ(name_[0] == '$' || name_[0] == '@' ? 4 : 0, pending);
  ASSERT_EQ(1, b->Rewind());
  m.Reset();
  std::snprintf(m.subject, sizeof m.subject, "untouched");
  ASSERT_EQ(1, b->ReadMsgDeferred(&m, nullptr));
  if (m.Pending()) {
    ASSERT_EQ(1, b->Next());
    m.Settle();
    EXPECT_NE(std::string::npos, log.Screen().find("Internal error.")) << log.Screen();
    EXPECT_STREQ("untouched", m.subject);
    EXPECT_TRUE(m.kludges.Empty());
  }
}

INSTANTIATE_TEST_SUITE_P(AllKinds, BaseContractTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<BaseKind>& p) {
                           return std::string(p.param.label);
                         });

}  // namespace
