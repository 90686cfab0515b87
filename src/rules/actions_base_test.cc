// Move, Copy, Rewrite and NewMsg on real *.MSG bases in temporary directories.

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/msg_dir_base.h"
#include "core/fault_platform.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "gtest/gtest.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "report/template.h"
#include "rules/action.h"
#include "rules/actions_test_util.h"
#include "rules/mask.h"

namespace {

// Runs Move, Copy, Rewrite and NewMsg against real message directories, "src" with one message and
// "dst" empty. Each test executes an action on the message that src_ stands on, then reads the
// directories back to see what was really stored. Errors come from a platform that fails chosen
// operations on chosen paths, or from a fake base where only the calls matter. Tests with several
// rows share the directories and msg_, so the order of their rows counts.
std::string Field(const char* f, size_t size) { return std::string(f, strnlen(f, size)); }

class ActionsBaseTest : public ::testing::Test {
 protected:
  // Writes one message, then rewinds and reads it back, which leaves src_ standing on it as
  // Execute requires. name_ is kept for the expected log lines.
  void SetUp() override {
    ResetRun();
    src_dir_ = dir_.File("src");
    dst_dir_ = dir_.File("dst");
    ASSERT_TRUE(Os().MakeDir(src_dir_, nullptr));
    ASSERT_TRUE(Os().MakeDir(dst_dir_, nullptr));
    ASSERT_TRUE(src_.Set(src_dir_, kBaseWrite));
    // The directory is still empty, so there is no message to find and the result is not checked.
    src_.Rewind();
    auto m = MakeMsg("Line one\rLine two\r");
    // Both flags are set so that later tests can tell Rewrite, which keeps them, from NewMsg,
    // which must not carry them over.
    m->flags |= kMsgPvt | kMsgKs;
    ASSERT_TRUE(src_.WriteNewMsg(m.get()));
    ASSERT_TRUE(src_.Rewind());
    ASSERT_TRUE(src_.ReadMsg(&msg_, nullptr));
    name_ = src_.MsgName();
  }
  // Drops the platform and settings a test has put in place, since both are global.
  void TearDown() override {
    SetOs(nullptr);
    ResetRun();
  }

  // An action writing to the destination directory.
  std::unique_ptr<Action> ToDest(uint8_t kind) {
    auto a = std::make_unique<Action>();
    a->kind = kind;
    auto dest = std::make_unique<MSGASMSG>();
    EXPECT_TRUE(dest->Set(dst_dir_, kBaseWrite));
    dest->Rewind();
    // The action owns the base from here on; tests reach it through a->destination.
    a->destination = std::move(dest);
    return a;
  }

  // The messages of a directory, read back.
  std::vector<std::unique_ptr<cMSG>> Messages(const std::string& dir) {
    std::vector<std::unique_ptr<cMSG>> out;
    // A base object of its own reads what is on the disk and leaves the position of src_ alone.
    MSGASMSG base;
    EXPECT_TRUE(base.Set(dir, kBaseScan));
    for (int more = base.Rewind(); more; more = base.Next()) {
      auto m = std::make_unique<cMSG>();
      EXPECT_TRUE(base.ReadMsg(m.get(), nullptr));
      out.push_back(std::move(m));
    }
    return out;
  }

  TempDir dir_;
  std::string src_dir_;
  std::string dst_dir_;
  MSGASMSG src_;
  cMSG msg_;
  std::string name_;
};

TEST_F(ActionsBaseTest, MoveAndCopy) {
  struct Case {
    uint8_t kind;
    const char* verb;
    size_t left_in_source;
  };
  // Copy has to come first, because it leaves the original for Move to take. After Move the source
  // directory is empty.
  const Case kCases[] = {{kActCopy, "Copy msg ", 1}, {kActMove, "Move msg ", 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.verb);
    auto a = ToDest(c.kind);
    const std::string dest_name = a->destination->BaseName();
    LogCapture log;
    EXPECT_EQ(1, a->Execute(&src_, &msg_));
    EXPECT_EQ(c.verb + name_ + " to " + dest_name + "\n", log.Screen());
    EXPECT_EQ(c.left_in_source, Messages(src_dir_).size());
  }
  auto copies = Messages(dst_dir_);
  // Both rows write to the same directory, one message each.
  ASSERT_EQ(2u, copies.size());
  for (const auto& m : copies) {
    EXPECT_EQ("Line one\rLine two\r", m->body);
    EXPECT_EQ("Joe Sender", Field(m->fromName, 36));
  }
}

TEST_F(ActionsBaseTest, MoveToUnwritableBaseLeavesTheOriginal) {
  auto a = ToDest(kActMove);
  const std::string dest_name = a->destination->BaseName();
  FaultPlatform fault(PosixOs());
  // Opening and creating both fail, so the write fails whichever way the base makes its file.
  // Error 28 is the one whose text, "No space left on device", is expected below.
  fault.FailOp(FaultPlatform::Op::kOpenWrite, "/dst/", 28);
  fault.FailOp(FaultPlatform::Op::kCreateExclusive, "/dst/", 28);
  ScopedPlatform swap_os(&fault);
  LogCapture log;
  EXPECT_EQ(0, a->Execute(&src_, &msg_));
  swap_os.Restore();
  const std::string& screen = log.Screen();
  // Position 0 means that the screen starts with this line. Only the start and the end are
  // compared, so other lines may stand between them.
  EXPECT_EQ(0u, screen.find("Move msg " + name_ + " to " + dest_name + "\n"));
  const std::string last =
      "Error writing message " + name_ + " to " + dest_name + ": No space left on device\n";
  ASSERT_GE(screen.size(), last.size());
  EXPECT_EQ(last, screen.substr(screen.size() - last.size()));
  EXPECT_EQ(1u, Messages(src_dir_).size());
  EXPECT_EQ(0u, Messages(dst_dir_).size());
}

// The copy is taken back, so that the message stays once, where it was (else every later run
// would add one more copy); when even that fails, the line says so.
TEST_F(ActionsBaseTest, MoveWhoseOriginalCannotBeDeletedTakesTheCopyBack) {
  struct Case {
    const char* name;
    bool copy_removable;
    size_t copies_left;
    std::string tail;  // the last lines on the screen; $N the message, $D the destination
  };
  // The row that leaves a copy behind comes last; in the other order that copy would be counted in
  // the row that expects none.
  const Case kCases[] = {
      {"copy removed", true, 0, "Error deleting message $N: Permission denied\n"},
      {"copy stays", false, 1,
       "Error deleting message $N: Permission denied\n"
       "Unable to remove the copy of message $N from $D: Read-only file system\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto a = ToDest(kActMove);
    const std::string dest_name = a->destination->BaseName();
    FaultPlatform fault(PosixOs());
    // Only removals under /src/ fail, so in the first row the copy under /dst/ can still be taken
    // back.
    fault.FailOp(FaultPlatform::Op::kRemove, "/src/", EACCES);
    if (!c.copy_removable) fault.FailOp(FaultPlatform::Op::kRemove, "/dst/", EROFS);
    ScopedPlatform swap_os(&fault);
    LogCapture log;
    EXPECT_EQ(0, a->Execute(&src_, &msg_));
    swap_os.Restore();
    std::string tail = c.tail;
    // Replaces every "$N", two characters at a time. The search starts from the beginning each
    // time, so it ends only because the name itself does not contain "$N".
    for (size_t p; (p = tail.find("$N")) != std::string::npos;) tail.replace(p, 2, name_);
    for (size_t p; (p = tail.find("$D")) != std::string::npos;) tail.replace(p, 2, dest_name);
    const std::string& screen = log.Screen();
    ASSERT_GE(screen.size(), tail.size());
    EXPECT_EQ(tail, screen.substr(screen.size() - tail.size()));
    // The original must survive in both rows, whether or not the copy could be removed.
    EXPECT_EQ(1u, Messages(src_dir_).size());
    EXPECT_EQ(c.copies_left, Messages(dst_dir_).size());
  }
}

TEST_F(ActionsBaseTest, MoveToBaseThatCannotOpen) {
  auto a = ToDest(kActMove);
  auto fake = std::make_unique<FakeBase>();
  fake->fail_open = true;
  // The raw pointer stays valid after the move below, as the action keeps the fake alive until the
  // end of the test.
  FakeBase* f = fake.get();
  a->destination = std::move(fake);
  LogCapture log;
  EXPECT_EQ(0, a->Execute(&src_, &msg_));
  EXPECT_EQ("Move msg " + name_ + " to fake/\nError opening base 'fake/'\n", log.Screen());
  // A base that did not open must not be closed.
  EXPECT_EQ(0, f->closes);
  EXPECT_EQ(1u, Messages(src_dir_).size());
}

TEST_F(ActionsBaseTest, RewriteInPlaceWithViaOnlyWhenAsked) {
  // The run without Via comes first. The rewritten message stays in the directory and in msg_, so
  // a Via added earlier would be counted here too.
  for (bool via : {false, true}) {
    SCOPED_TRACE(via);
    g_cfg.set_via_always = via;
    Action a;
    a.kind = kActRewrite;
    a.header = std::make_unique<NormalMask>();
    a.header->fromName = "*";
    // The only field with a value of its own; the others are given as wildcards.
    a.header->toName = "New Name";
    a.header->subject = "*";
    a.header->fromAddr = FtnAddr(kAddrWildcard, kAddrWildcard, kAddrWildcard, kAddrWildcard);
    a.header->toAddr = a.header->fromAddr;
    LogCapture log;
    EXPECT_EQ(1, a.Execute(&src_, &msg_));
    EXPECT_EQ("Rewrite msg " + name_ + "\n", log.Screen());
    auto back = Messages(src_dir_);
    ASSERT_EQ(1u, back.size());
    EXPECT_EQ("New Name", Field(back[0]->toName, 36));
    EXPECT_EQ("Line one\rLine two\r", back[0]->body);
    EXPECT_NE(0u, back[0]->flags & kMsgKs);  // Rewrite keeps attributes not given
    size_t vias = 0;
    for (const Kludge& k : back[0]->vias) {
      // Any of the three spellings counts, since the test is about how many lines were added and
      // not how they are written.
      if (k.name == "\001Via" || k.name == "\001VIA" || k.name == "\001via") ++vias;
    }
    EXPECT_EQ(via ? 1u : 0u, vias);
  }
}

TEST_F(ActionsBaseTest, NewMsgFromTemplate) {
  // The address that the kAddrOwn parts of the header resolve to. Its point is 0 and so is not
  // printed: "2:5020/1000".
  MainAddress() = FtnAddr(2, 5020, 1000, 0);
  auto a = ToDest(kActNewMsg);
  ASSERT_TRUE(WriteFile(dir_.File("reply.tpl"), "Dear @FromName,\nyour @Subject\n"));
  a->tmpl = std::make_unique<Template>();
  ASSERT_TRUE(a->tmpl->Load(dir_.File("reply.tpl")));
  a->header = std::make_unique<NormalMask>();
  a->header->fromName = "Robot";
  // Resolves to the sender of the source message, so the reply goes to "Joe Sender". In the same
  // way "Re: @Subject" becomes "Re: Hi".
  a->header->toName = "$";
  a->header->subject = "Re: @Subject";
  a->header->fromAddr = FtnAddr(kAddrOwn, kAddrOwn, kAddrOwn, kAddrOwn);
  a->header->toAddr = FtnAddr(kAddrFrom, kAddrFrom, kAddrFrom, kAddrFrom);
  const std::string dest_name = a->destination->BaseName();
  LogCapture log;
  EXPECT_EQ(1, a->Execute(&src_, &msg_));
  EXPECT_EQ("Create new msg in " + dest_name + "\n", log.Screen());
  auto made = Messages(dst_dir_);
  ASSERT_EQ(1u, made.size());
  const cMSG& m = *made[0];
  EXPECT_EQ("Robot", Field(m.fromName, 36));
  EXPECT_EQ("Joe Sender", Field(m.toName, 36));
  EXPECT_EQ("Re: Hi", Field(m.subject, 72));
  EXPECT_EQ("2:5020/1000", m.fromAddr.ToString());
  EXPECT_EQ("2:5020/1", m.toAddr.ToString());
  // The line feeds of the template file have become carriage returns in the body.
  EXPECT_EQ("Dear Joe Sender,\ryour Hi\r", m.body);
  EXPECT_EQ(0u, m.flags & (kMsgPvt | kMsgKs));  // NewMsg clears what the header leaves unset
  // The action can run again for another message, so no text of this one may stay in the template.
  EXPECT_TRUE(a->tmpl->Output().empty());
  EXPECT_EQ(1u, Messages(src_dir_).size());
}

TEST_F(ActionsBaseTest, NewMsgFailures) {
  auto a = ToDest(kActNewMsg);
  ASSERT_TRUE(WriteFile(dir_.File("reply.tpl"), "x\n"));
  a->tmpl = std::make_unique<Template>();
  ASSERT_TRUE(a->tmpl->Load(dir_.File("reply.tpl")));
  a->header = std::make_unique<NormalMask>();
  a->header->fromName = a->header->toName = a->header->subject = "*";
  auto fake = std::make_unique<FakeBase>();
  FakeBase* f = fake.get();
  a->destination = std::move(fake);
  {
    f->fail_new = true;
    LogCapture log;
    EXPECT_EQ(0, a->Execute(&src_, &msg_));
    EXPECT_EQ("Create new msg in fake/\nError writing new message fake/7.msg\n", log.Screen());
    // Compares the two counters instead of fixed numbers, so the same check works again in the
    // next block, where they have counted on.
    EXPECT_EQ(f->opens, f->closes);
  }
  {
    // Load has already succeeded, yet the action must fail once the file is gone, so the template
    // is read when the action runs. fail_new is switched off to leave this as the only cause.
    ASSERT_EQ(1, RemoveTree(dir_.File("reply.tpl")));  // the template engine says why
    f->fail_new = false;
    LogCapture log;
    EXPECT_EQ(0, a->Execute(&src_, &msg_));
    EXPECT_TRUE(f->added.empty());
    EXPECT_EQ(f->opens, f->closes);
  }
}

}  // namespace
