// Route and Poll into a real outbound in a temporary directory, on a base held in memory.

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/msg_dir_base.h"
#include "core/fault_platform.h"
#include "core/forwarding_platform.h"
#include "core/held_flags.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "core/write_barrier.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "outbound/flow_file.h"
#include "outbound/pkt.h"
#include "rules/action.h"
#include "rules/actions_test_util.h"
#include "rules/scan_dir.h"

#include "gtest/gtest.h"
#include "pkt/pkt_reader.h"

namespace {

class RouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRun();
    out_ = dir_.File("out");
    ASSERT_TRUE(Os().MakeDir(out_, nullptr));
    ASSERT_TRUE(Os().MakeDir(dir_.File("in"), nullptr));
    g_cfg.has_outbound = true;
    g_cfg.outbound = out_ + "/";
    // The main address is in zone 2, so packets for zone 2 lie directly in the outbound; those for
    // zone 1 go to a sibling directory, out.001.
    MainAddress() = FtnAddr(2, 5020, 1, 0);
    g_cfg.has_file_inbound = true;
    g_cfg.file_inbound = dir_.File("in") + "/";
    msg_ = MakeMsg("Text\r", "Subject");
  }
  void TearDown() override {
    // Must come before the flag count below: a Route that succeeds without attached files leaves
    // its destination held on purpose.
    ReleaseHeldRoute();
    SetOs(nullptr);
    LoList::Drop();
    ResetRun();
    EXPECT_EQ(0u, HeldFlagCount());
  }

  // An action of kind with flavour and address (text form; "%" and "%.0" as configured).
  std::unique_ptr<Action> Make(uint8_t kind, uint8_t flavour, const std::string& address) {
    auto a = std::make_unique<Action>();
    a->kind = kind;
    a->flavour = flavour;
    if (address == "%") {
      a->address = FtnAddr(kAddrTo, kAddrTo, kAddrTo, kAddrTo);
    } else if (address == "%.0") {
      a->address = FtnAddr(kAddrTo, kAddrTo, kAddrTo, 0);
    } else {
      a->address.Parse(address.c_str());
    }
    a->owner = &owner_;
    return a;
  }
  // Makes the *.MSG base "net" with n copies of msg_, durable, and rewinds it.
  void FillNetBase(MSGASMSG* base, int n) {
    ASSERT_TRUE(Os().MakeDir(dir_.File("net"), nullptr));
    ASSERT_TRUE(base->Set(dir_.File("net"), kBaseWrite));
    base->Rewind();
    for (int i = 0; i < n; ++i) ASSERT_TRUE(base->WriteNewMsg(msg_.get()));
    ASSERT_TRUE(WriteBarrier());
    ASSERT_TRUE(base->Rewind());
  }
  // Subjects and texts of the messages of a packet file; "!..." entries for trouble.
  std::vector<std::string> Packet(const std::string& name) {
    std::string bytes;
    if (!ReadFile(out_ + "/" + name, &bytes)) return {"!missing"};
    PktReader r(bytes);
    std::vector<std::string> out;
    if (!r.HeaderValid()) out.push_back("!header");
    cMSG m;
    for (;;) {
      const PktRead got = r.Next(&m, PktLongField::kSkipRest);
      if (got == PktRead::kEnd) break;
      if (got == PktRead::kDamaged) {
        out.push_back("!damaged");
        break;
      }
      out.push_back(std::string(m.subject) + "|" + m.toAddr.ToString() + "|" + m.body.str());
    }
    return out;
  }

  TempDir dir_;
  std::string out_;
  ScanDir owner_;
  // It is no MSGASMSG, so RemovalsWait is false for it: the packet is synced before Save returns
  // and the delete follows at once, without the group commit. It counts the deletes, and fails
  // them when fail_delete is set.
  FakeBase base_;
  std::unique_ptr<cMSG> msg_;
};

TEST_F(RouteTest, ViaAddresses) {
  struct Case {
    std::string configured;
    std::string to;
    std::string via;
  };
  // An address without the mark is used as it stands, point included. With "%.0" the to-address
  // 2:5020/2.5 loses its point and mail goes via the boss node 2:5020/2; for 1:100/7, whose point
  // is already 0, both forms give the same.
  const Case kCases[] = {
      {"2:5020/99", "2:5020/2.5", "2:5020/99"},
      {"2:5020/99.3", "2:5020/2.5", "2:5020/99.3"},
      {"%", "2:5020/2.5", "2:5020/2.5"},
      {"%.0", "2:5020/2.5", "2:5020/2"},
      {"%", "1:100/7", "1:100/7"},
      {"%.0", "1:100/7", "1:100/7"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.configured + " for " + c.to);
    msg_->toAddr.Parse(c.to.c_str());
    EXPECT_EQ(c.via, ViaAddress(*Make(kActRoute, kFlavourNormal, c.configured), *msg_).ToString());
  }
}

TEST_F(RouteTest, RoutedMessagesGoIntoTheViaNodesPacketOfTheFlavour) {
  struct Case {
    uint8_t flavour;
    std::string address;
    std::string packet;  // below the outbound
    std::string via;
  };
  // Packet names are net and node as four hex digits each: 5020 is 139c and 99 is 0063. A point
  // has its own file in the node's .pnt directory, named by the point number. The first letter of
  // the extension gives the flavour: o normal, c crash, h hold, d direct.
  const Case kCases[] = {
      {kFlavourNormal, "2:5020/99", "139c0063.out", "2:5020/99"},
      {kFlavourCrash, "%", "139c0002.pnt/00000005.cut", "2:5020/2.5"},
      {kFlavourHold, "%.0", "139c0002.hut", "2:5020/2"},
      {kFlavourDirect, "1:100/7", "../out.001/00640007.dut", "1:100/7"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.packet);
    // Routing changes the message it is given, by the Via line and routedVia, so each case starts
    // from a fresh one.
    msg_ = MakeMsg("Text\r", "Subject");
    base_.deletes = 0;
    LogCapture log;
    EXPECT_EQ(1, Make(kActRoute, c.flavour, c.address)->Execute(&base_, msg_.get()));
    EXPECT_EQ("Route message from 2:5020/1 to 2:5020/2.5 via " + c.via + "\n", log.Screen());
    const std::vector<std::string> got = Packet(c.packet);
    ASSERT_EQ(1u, got.size()) << got[0];
    // Compared from the start only, since AddVia has put a Via line into the message before it was
    // saved.
    EXPECT_EQ(0u, got[0].find("Subject|2:5020/2.5|Text\r")) << got[0];
    EXPECT_EQ(1, base_.deletes);  // KillRoutedMessage: Always
    // Still set after the action, because ExecuteRoute clears routedVia only when a BeforeRoute or
    // AfterRoute ScanDir is configured.
    EXPECT_EQ(c.via, std::string(msg_->routedVia));
  }
  // The second message to a node is appended to its packet.
  msg_ = MakeMsg("Again\r", "Second");
  LogCapture log;
  EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
  const std::vector<std::string> got = Packet("139c0063.out");
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(0u, got[1].find("Second|2:5020/2.5|Again\r")) << got[1];
}

TEST_F(RouteTest, KillRoutedMessage) {
  struct Case {
    int mode;
    uint32_t flags;
    int deletes;
  };
  // Never wins over the message's own kMsgKs, Always ignores it, and the Flag mode alone depends
  // on it.
  const Case kCases[] = {
      {kKillRoutedAlways, 0, 1},
      {kKillRoutedNever, kMsgKs, 0},
      {kKillRoutedFlag, 0, 0},
      {kKillRoutedFlag, kMsgKs, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode * 10 + (c.flags != 0));
    g_cfg.kill_routed_message = c.mode;
    msg_->flags = c.flags;
    base_.deletes = 0;
    LogCapture log;
    EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
    EXPECT_EQ(c.deletes, base_.deletes);
  }
  // Never: routing the same message again writes it a second time.
  EXPECT_EQ(4u, Packet("139c0063.out").size());
  {
    g_cfg.kill_routed_message = kKillRoutedAlways;
    // The delete comes after Save, so by the time it fails the packet already holds the message.
    // The action still returns 0, with a line naming the message.
    base_.fail_delete = true;
    LogCapture log;
    EXPECT_EQ(0, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
    EXPECT_EQ(
        "Route message from 2:5020/1 to 2:5020/2.5 via 2:5020/99\n"
        "Error deleting message fake/7.msg\n",
        log.Screen());
  }
}

// Results that leave the message in its base: each case prepares the outbound.
TEST_F(RouteTest, BusyNullAndInvalidPacketsKeepTheMessage) {
  struct Case {
    const char* name;
    std::string file;  // made in the outbound before the run
    std::string bytes;
    std::string line;
    int result;
  };
  // A flag in upper case counts as well, though the file system may tell the two names apart. An
  // empty packet file and one of 30 bytes, too short for the 58-byte packet header, take different
  // results: NullSize and Invalid. All of them return 1, so processing goes on and the message
  // waits in its base.
  const Case kCases[] = {
      {"busy", "139c0063.bsy", "", "2:5020/99 is Busy now.", 1},
      {"busy, upper case", "139C0063.BSY", "", "2:5020/99 is Busy now.", 1},
      {"null packet", "139c0063.out", "",
       "?UT file for address 2:5020/99 is null size. Message fake/7.msg skipped.", 1},
      {"short packet", "139c0063.out", std::string(30, 'x'),
       "?LO file for address 2:5020/99 is invalid. Message fake/7.msg skipped.", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh outbound for each case: the busy flag of one would otherwise decide the result of
    // the next.
    ASSERT_TRUE(RemoveTree(out_));
    ASSERT_TRUE(Os().MakeDir(out_, nullptr));
    ASSERT_TRUE(WriteFile(out_ + "/" + c.file, c.bytes));
    // Switched on so that the missing log file at the end proves something: these results return
    // before WriteTrafficLog is reached.
    g_cfg.has_traffic_log = true;
    g_cfg.traffic_log = dir_.File("traffic.log");
    base_.deletes = 0;
    LogCapture log;
    EXPECT_EQ(c.result, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
    EXPECT_EQ("Route message from 2:5020/1 to 2:5020/2.5 via 2:5020/99\n" + c.line + "\n",
              log.Screen());
    EXPECT_EQ(0, base_.deletes);
    // ReadFileOrMissing answers "<missing>" for a file that is not there, so an empty flag or
    // packet that was removed would not pass as untouched.
    EXPECT_EQ(c.bytes, ReadFileOrMissing(out_ + "/" + c.file));  // untouched
    EXPECT_FALSE(FileExists(dir_.File("traffic.log")));
  }
}

TEST_F(RouteTest, WriteFailuresFailTheActionAndKeepTheMessage) {
  {
    SCOPED_TRACE("a full disk");
    FaultPlatform fault(Os());
    // The packet header and the message together need more than 100 bytes, so the write breaks off
    // part way.
    fault.SetWriteLimit(100);
    ScopedPlatform swap_os(&fault);
    LogCapture log;
    EXPECT_EQ(0, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
    // The real platform is put back before the checks, so the fault cannot influence what they
    // find on disk.
    swap_os.Restore();
    EXPECT_EQ(
        "Route message from 2:5020/1 to 2:5020/2.5 via 2:5020/99\n"
        "Error routing message fake/7.msg to 2:5020/99: No space left on device\n",
        log.Screen());
    EXPECT_EQ(0, base_.deletes);
    // A new packet is built under a temporary name, so a write that fails leaves nothing under the
    // name the mailer looks for.
    EXPECT_FALSE(FileExists(out_ + "/139c0063.out"));
  }
  {
    SCOPED_TRACE("a flow file that cannot be written");
    ASSERT_TRUE(WriteFile(dir_.File("in/a.zip"), "zip"));
    SetField(msg_->subject, sizeof msg_->subject, "a.zip");
    msg_->flags |= kMsgAtt;
    FaultPlatform fault(Os());
    // The flow file is written as 139c0063.flo.tmp and renamed into place, so failing the rename
    // stops it at the last step, after its contents were written.
    fault.FailOp(FaultPlatform::Op::kRename, ".flo", EIO);
    ScopedPlatform swap_os2(&fault);
    LogCapture log;
    EXPECT_EQ(0, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
    swap_os2.Restore();
    // (The flow list does not tell the reason of its failure.)
    EXPECT_EQ(0u, log.Screen().find("Route message from 2:5020/1 to 2:5020/2.5 via 2:5020/99\n"
                                    "Error routing files attached to message fake/7.msg to "
                                    "2:5020/99"))
        << log.Screen();
    EXPECT_EQ(0, base_.deletes);
    // The packet must go too. The message stays in its base and will be routed again, so a packet
    // left here would send it twice, the first time without its file.
    EXPECT_FALSE(FileExists(out_ + "/139c0063.out"));
    EXPECT_FALSE(FileExists(out_ + "/139c0063.flo"));
  }
}

TEST_F(RouteTest, AttachedFilesAreListedByThePathPolicy) {
  const std::string in = dir_.File("in") + "/";
  struct Case {
    uint32_t flags;
    std::string subject;
    std::string flow;  // the flow file afterwards
  };
  // The marks before a path tell the mailer what to do after sending: "^" deletes the file, "#"
  // truncates it. With both kMsgKfs and kMsgTfs set, deletion wins. Without kMsgLoc only the last
  // part of the path is kept and put below the inbound; with it the path is listed as given.
  const Case kCases[] = {
      {kMsgAtt, "a.zip", in + "a.zip\n"},
      {kMsgAtt | kMsgKfs, "a.zip b.zip", "^" + in + "a.zip\n^" + in + "b.zip\n"},
      {kMsgAtt | kMsgTfs, "a.zip", "#" + in + "a.zip\n"},
      {kMsgAtt | kMsgKfs | kMsgTfs, "a.zip", "^" + in + "a.zip\n"},
      // From elsewhere: nothing outside the inbound reaches the mailer.
      {kMsgAtt, "/etc/passwd ../../x", in + "passwd\n" + in + "x\n"},
      {kMsgAtt | kMsgLoc, "/srv/f.zip", "/srv/f.zip\n"},
      {0, "a.zip", "<missing>"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.subject);
    // Starts each case without a flow file; lines of the case before would otherwise mix with the
    // expected ones, and the last case expects no file at all.
    RemoveTree(out_ + "/139c0063.flo");
    msg_ = MakeMsg("Text\r", c.subject);
    msg_->flags = c.flags;
    LogCapture log;
    EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
    EXPECT_EQ(c.flow, ReadFileOrMissing(out_ + "/139c0063.flo"));
  }
  // A ScanDir's own FileInbound while the action runs.
  owner_.own.has_file_inbound = true;
  // ScopedFileInbound in ExecuteRoute puts this in place of g_cfg.file_inbound for the length of
  // the action. The directory does not exist here, which shows that a path is listed without a
  // look at the file.
  owner_.own.file_inbound = "/own/";
  RemoveTree(out_ + "/139c0063.flo");
  msg_ = MakeMsg("Text\r", "a.zip");
  msg_->flags = kMsgAtt;
  LogCapture log;
  EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
  EXPECT_EQ("/own/a.zip\n", ReadFileOrMissing(out_ + "/139c0063.flo"));
}

TEST_F(RouteTest, TrafficLogEntryForEveryRoutedMessage) {
  g_cfg.has_traffic_log = true;
  g_cfg.traffic_log = dir_.File("traffic.log");
  g_cfg.has_traffic_log_template = true;
  g_cfg.traffic_log_template = dir_.File("t.tpl");
  // The template prints routedVia, so the log shows what that field held at the moment
  // WriteTrafficLog ran.
  ASSERT_TRUE(WriteFile(dir_.File("t.tpl"), "@Subject via @MsgRoutedVia\n"));
  LogCapture log;
  EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
  // The same message goes out again with the old via still in routedVia. SetRoutedVia zeroes the
  // field first; without that, the 8 characters of "2:5020/2" written over "2:5020/99" would read
  // 2:5020/29.
  EXPECT_EQ(1, Make(kActRoute, kFlavourHold, "%.0")->Execute(&base_, msg_.get()));
  EXPECT_EQ("Subject via 2:5020/99\nSubject via 2:5020/2\n",
            ReadFileOrMissing(dir_.File("traffic.log")));
}

TEST_F(RouteTest, Poll) {
  struct Case {
    uint8_t flavour;
    std::string address;
    std::string flow;
    std::string text;
  };
  const Case kCases[] = {
      {kFlavourCrash, "2:5020/99", "139c0063.clo", "2:5020/99"},
      {kFlavourNormal, "%", "139c0002.pnt/00000005.flo", "2:5020/2.5"},
      {kFlavourHold, "%.0", "139c0002.hlo", "2:5020/2"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.flow);
    LogCapture log;
    EXPECT_EQ(1, Make(kActPoll, c.flavour, c.address)->Execute(&base_, msg_.get()));
    EXPECT_EQ("Poll " + c.text + "\n", log.Screen());
    // A poll is an empty flow file: the mailer calls because the file exists. An empty result here
    // means present and empty, since a missing file reads as "<missing>".
    EXPECT_EQ("", ReadFileOrMissing(out_ + "/" + c.flow));
  }
  EXPECT_EQ(0, base_.deletes);
  {
    ASSERT_TRUE(WriteFile(out_ + "/139c0063.bsy", ""));
    LogCapture log;
    EXPECT_EQ(1, Make(kActPoll, kFlavourCrash, "2:5020/99")->Execute(&base_, msg_.get()));
    EXPECT_EQ("Poll 2:5020/99\n2:5020/99 is Busy now.\n", log.Screen());
    // The flag belongs to somebody else. ExecutePoll closes its PKT also on a Busy result, and
    // that must not remove a flag it did not take.
    EXPECT_TRUE(FileExists(out_ + "/139c0063.bsy"));
  }
  {
    FaultPlatform fault(Os());
    // ExecutePoll asks for the error number after it has closed the PKT, so the reason in the
    // expected line also checks that Close keeps it.
    fault.FailOp(FaultPlatform::Op::kOpenWrite, ".dlo", EACCES);
    ScopedPlatform swap_os(&fault);
    LogCapture log;
    // Node 98, because the foreign flag of node 99 is still in the outbound and would give Busy
    // before the flow file is opened.
    EXPECT_EQ(0, Make(kActPoll, kFlavourDirect, "2:5020/98")->Execute(&base_, msg_.get()));
    swap_os.Restore();
    EXPECT_EQ("Poll 2:5020/98\nError generating poll to 2:5020/98: Permission denied\n",
              log.Screen());
  }
}

}  // namespace

namespace {

// Records the order of syncs and removals, passing everything on.
class OrderPlatform final : public ForwardingPlatform {
 public:
  explicit OrderPlatform(Platform& base) : ForwardingPlatform(base) {}

  // Wraps a file only once it is open, so a failure passes through unchanged. The Recording holds
  // a pointer to events and must not be synced after this platform is gone.
  int Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* file,
           int* err_no) override {
    if (!ForwardingPlatform::Open(path, mode, file, err_no)) return 0;
    *file = std::make_unique<Recording>(std::move(*file), path, &events);
    return 1;
  }
  int CreateExclusive(const std::string& path, std::unique_ptr<File>* file, int* err_no) override {
    if (!ForwardingPlatform::CreateExclusive(path, file, err_no)) return 0;
    // A caller that only wants the name to exist may pass no file pointer; there is then nothing
    // to wrap.
    if (file) *file = std::make_unique<Recording>(std::move(*file), path, &events);
    return 1;
  }
  int Remove(const std::string& path, int* err_no) override {
    // Noted before the call is passed on, as in Rename and Link, so the list holds attempts,
    // failed ones included.
    events.push_back("remove " + Base(path));
    return ForwardingPlatform::Remove(path, err_no);
  }
  int Rename(const std::string& from, const std::string& to, int* err_no) override {
    events.push_back("rename " + Base(to));
    return ForwardingPlatform::Rename(from, to, err_no);
  }
  int Link(const std::string& from, const std::string& to, int* err_no) override {
    events.push_back("link " + Base(to));
    return ForwardingPlatform::Link(from, to, err_no);
  }

  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare name comes back whole.
  static std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }
  // The sync events so far, each followed by "; ".
  std::string Syncs() const {
    std::string out;
    for (const std::string& e : events) {
      // rfind with position 0 can only match at the start, which makes it a test for the prefix.
      if (e.rfind("sync ", 0) == 0) out += e + "; ";
    }
    return out;
  }

  std::vector<std::string> events;

 private:
  // Passes every call to the wrapped file and notes the syncs. It keeps the path it was opened by,
  // so a file linked to another name later is still reported under the first.
  class Recording final : public File {
   public:
    Recording(std::unique_ptr<File> f, std::string path, std::vector<std::string>* events)
        : f_(std::move(f)), path_(std::move(path)), events_(events) {}
    long Read(void* buf, size_t n, int* e) override { return f_->Read(buf, n, e); }
    int Write(const void* buf, size_t n, int* e) override { return f_->Write(buf, n, e); }
    int Seek(int64_t o, Whence w, int* e) override { return f_->Seek(o, w, e); }
    int64_t Tell() override { return f_->Tell(); }
    int Truncate(uint64_t s, int* e) override { return f_->Truncate(s, e); }
    int Sync(int* e) override {
      events_->push_back("sync " + OrderPlatform::Base(path_));
      return f_->Sync(e);
    }
    int Close(int* e) override { return f_->Close(e); }
    int TryLock(uint64_t o, uint64_t l, int* e) override { return f_->TryLock(o, l, e); }
    int Unlock(uint64_t o, uint64_t l, int* e) override { return f_->Unlock(o, l, e); }

   private:
    std::unique_ptr<File> f_;
    std::string path_;
    std::vector<std::string>* events_;
  };
};

// The routed message leaves its base only after the packet holding it (and the flow file of
// its attached files) is durable. A base that deletes at once (here one in memory) gets a
// packet synced before Save returns.
TEST_F(RouteTest, TheMessageIsDeletedOnlyAfterItsPacketIsDurable) {
  ASSERT_TRUE(WriteFile(dir_.File("in/a.zip"), "zip"));
  // With kMsgLoc the subject is taken as the path itself. The file's place does not matter here;
  // the message has to have an attachment so that a flow file is written too.
  msg_->flags |= kMsgAtt | kMsgLoc;
  SetField(msg_->subject, sizeof msg_->subject, "a.zip");
  OrderPlatform order(Os());
  ScopedPlatform swap_os(&order);
  LogCapture log;
  EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
  swap_os.Restore();
  std::string seen;
  // Other events, such as those of the busy flag, are dropped. What is left shows the order of the
  // five steps that make the packet and the flow file durable.
  for (const std::string& e : order.events) {
    if (e == "sync .139c0063.out.tmp" || e == "link 139c0063.out" || e == "sync 139c0063.flo.tmp" ||
        e == "rename 139c0063.flo") {
      seen += e + "; ";
    }
  }
  // The new packet is written and synced under its temporary name, named and synced again (for
  // the name), then the flow file is replaced; the delete comes after all of it.
  EXPECT_EQ(
      "sync .139c0063.out.tmp; link 139c0063.out; sync .139c0063.out.tmp; "
      "sync 139c0063.flo.tmp; rename 139c0063.flo; ",
      seen);
  EXPECT_EQ(1, base_.deletes);
}

// In a *.MSG base routed messages are made durable in groups: the packet is written unsynced,
// the message steps aside under a hidden name, and the barrier syncs the packets before the
// messages go. A crash before the barrier leaves the message to come back: never a loss.
TEST_F(RouteTest, InAMsgBaseThePacketsAreSyncedInGroupsBeforeTheMessagesGo) {
  MSGASMSG base;
  ASSERT_NO_FATAL_FAILURE(FillNetBase(&base, 3));
  OrderPlatform order(Os());
  ScopedPlatform swap_os(&order);
  LogCapture log;
  cMSG msg;
  int routed = 0;
  do {
    ASSERT_TRUE(base.ReadMsg(&msg, nullptr));
    EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base, &msg));
    ++routed;
  } while (base.Next());
  ASSERT_EQ(3, routed);
  EXPECT_EQ("", order.Syncs());  // nothing synced yet, and no message gone for good:
  std::vector<DirEntry> kept;
  ASSERT_TRUE(Os().ListDir(dir_.File("net"), &kept, nullptr));
  ASSERT_EQ(3u, kept.size());
  for (const DirEntry& e : kept) EXPECT_EQ('.', e.name[0]) << e.name;
  // The packet is whole on disk with the first message; the two after it are gathered, to be
  // written by the barrier before its sync.
  EXPECT_EQ(1u, Packet("139c0063.out").size());
  ASSERT_TRUE(WriteBarrier());
  swap_os.Restore();
  EXPECT_EQ(3u, Packet("139c0063.out").size());
  EXPECT_EQ("sync 139c0063.out; ", order.Syncs());
  kept.clear();
  ASSERT_TRUE(Os().ListDir(dir_.File("net"), &kept, nullptr));
  EXPECT_EQ(0u, kept.size());
}

// Many packets in one group are made durable with one barrier per directory, not a sync each.
TEST_F(RouteTest, ManyPacketsInAGroupAreSyncedByDirectory) {
  MSGASMSG base;
  ASSERT_NO_FATAL_FAILURE(FillNetBase(&base, 12));
  OrderPlatform order(Os());
  ScopedPlatform swap_os(&order);
  LogCapture log;
  cMSG msg;
  // Counts up with each message, so twelve messages make twelve packets, for the nodes 100 to 111;
  // node 111 is 6f in hex.
  int node = 100;
  do {
    ASSERT_TRUE(base.ReadMsg(&msg, nullptr));
    EXPECT_EQ(
        1,
        Make(kActRoute, kFlavourNormal, "2:5020/" + std::to_string(node++))->Execute(&base, &msg));
  } while (base.Next());
  // Closes the packets before the barrier. They must stay on the list of packets to sync even
  // though no destination is held any more.
  ReleaseHeldRoute();
  ASSERT_TRUE(WriteBarrier());
  swap_os.Restore();
  // A sync of any single file would show here. The directory barrier is a different platform call,
  // which OrderPlatform passes on without noting it as a sync.
  for (const std::string& e : order.events) EXPECT_NE(0u, e.rfind("sync ", 0)) << e;
  std::vector<DirEntry> left;
  ASSERT_TRUE(Os().ListDir(dir_.File("net"), &left, nullptr));
  EXPECT_EQ(0u, left.size());
  EXPECT_EQ(1u, Packet("139c006f.out").size());  // node 111, the last
}

TEST_F(RouteTest, APacketThatCannotBeSyncedGivesTheMessagesBack) {
  MSGASMSG base;
  ASSERT_NO_FATAL_FAILURE(FillNetBase(&base, 2));
  FaultPlatform fault(Os());
  ScopedPlatform swap_os(&fault);
  LogCapture log;
  cMSG msg;
  do {
    ASSERT_TRUE(base.ReadMsg(&msg, nullptr));
    EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base, &msg));
  } while (base.Next());
  ReleaseHeldRoute();
  // Set after all the routes have succeeded, so it strikes the barrier, which opens the packet by
  // name to sync it.
  fault.FailOp(FaultPlatform::Op::kOpenRead, "139c0063.out", EIO);
  EXPECT_EQ(0, WriteBarrier());
  swap_os.Restore();
  EXPECT_NE(std::string::npos,
            log.Screen().find("Error syncing routed packets: Input/output error\n"))
      << log.Screen();
  // The messages had stepped aside under hidden names. When SyncWrites returns 0 they get their
  // old names back, so the next scan finds and routes them again.
  EXPECT_TRUE(FileExists(dir_.File("net/1.msg")));
  EXPECT_TRUE(FileExists(dir_.File("net/2.msg")));
}

}  // namespace

namespace {

// Consecutive messages to one node are written into its packet without opening it and taking
// the busy flag for each; the packet ends byte for byte as with one opening per message.
TEST_F(RouteTest, ConsecutiveMessagesToOneNodeKeepItsPacketOpen) {
  const std::string flag = out_ + "/139c0063.bsy";
  LogCapture log;
  // Packets and Via lines carry the time. With a running clock the two passes would differ in
  // bytes for that reason alone.
  log.FixClock(1700000000);
  std::string per_message;
  // The pass that releases after each message must come first: it yields the bytes to compare
  // with, and it leaves nothing held, so the packet can be removed before the second pass begins.
  for (bool release_each : {true, false}) {
    SCOPED_TRACE(release_each);
    RemoveTree(out_ + "/139c0063.out");
    for (int i = 0; i < 3; ++i) {
      msg_ = MakeMsg("Text " + std::to_string(i) + "\r", "S" + std::to_string(i));
      // The ids are the same in both passes, so they add no difference to the compared bytes.
      msg_->kludges.Add("\001MSGID: 2:5020/1 1234567" + std::to_string(i));
      EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
      // Read while the packet may still be open: after each Save the file has to be a valid
      // packet, end included, not just once it is closed.
      EXPECT_EQ(static_cast<size_t>(i + 1), Packet("139c0063.out").size());  // whole each time
      EXPECT_TRUE(FileExists(flag));
      if (release_each) {
        ReleaseHeldRoute();
        EXPECT_FALSE(FileExists(flag));
      }
    }
    const std::string bytes = ReadFileOrMissing(out_ + "/139c0063.out");
    if (release_each) {
      per_message = bytes;
    } else {
      EXPECT_EQ(per_message, bytes);
    }
  }
  // Another destination is kept beside the first.
  EXPECT_EQ(1, Make(kActRoute, kFlavourCrash, "2:5020/98")->Execute(&base_, msg_.get()));
  EXPECT_TRUE(FileExists(flag));
  EXPECT_TRUE(FileExists(out_ + "/139c0062.bsy"));
  // One flag each for the nodes 99 and 98 (62 in hex).
  EXPECT_EQ(2u, HeldFlagCount());
  EXPECT_EQ(1u, Packet("139c0062.cut").size());
  // Another flavour of the same node takes the node's flag over (the packet is another).
  EXPECT_EQ(1, Make(kActRoute, kFlavourHold, "2:5020/98")->Execute(&base_, msg_.get()));
  // Flags belong to a node, packets to a node and flavour. The crash and the hold packet of node
  // 98 share 139c0062.bsy, so the count stays at 2.
  EXPECT_EQ(2u, HeldFlagCount());
  EXPECT_EQ(1u, Packet("139c0062.cut").size());
  EXPECT_EQ(1u, Packet("139c0062.hut").size());
  // The first is still held: its next message goes straight in.
  EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
  // Three messages from the second pass and this one.
  EXPECT_EQ(4u, Packet("139c0063.out").size());
  ReleaseHeldRoute();
  EXPECT_FALSE(FileExists(flag));
  EXPECT_FALSE(FileExists(out_ + "/139c0062.bsy"));
  EXPECT_EQ(0u, HeldFlagCount());
}

TEST_F(RouteTest, OtherActionsFindTheKeptDestinationsReleased) {
  const std::string flag = out_ + "/139c0063.bsy";
  const std::string other = out_ + "/139c0062.bsy";
  LogCapture log;
  EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
  EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/98")->Execute(&base_, msg_.get()));
  ASSERT_TRUE(FileExists(flag));
  ASSERT_TRUE(FileExists(other));
  {
    SCOPED_TRACE("a poll of that node");
    log.ClearScreen();
    EXPECT_EQ(1, Make(kActPoll, kFlavourCrash, "2:5020/99")->Execute(&base_, msg_.get()));
    // The exact text matters: a flag still held by Route would turn up here as a Busy line.
    EXPECT_EQ("Poll 2:5020/99\n", log.Screen());
  }
  // Not the polled node, yet let go as well: another action releases everything that is kept, not
  // just the destination it needs.
  EXPECT_FALSE(FileExists(other));
  EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
  EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/98")->Execute(&base_, msg_.get()));
  ASSERT_TRUE(FileExists(flag));
  ASSERT_TRUE(FileExists(other));
  {
    SCOPED_TRACE("a program called");
    log.ClearScreen();
    Action call;
    call.kind = kActCall;
    // The program itself looks for the flags while it runs and exits with 0 only if both are gone.
    // Checking after the action could not tell whether they were released before the program
    // started or after it.
    call.text = "test ! -e " + flag + " -a ! -e " + other;
    EXPECT_EQ(1, call.Execute(&base_, msg_.get()));
    EXPECT_NE(std::string::npos, log.Screen().find("Done execution. Error code == 0\n"))
        << log.Screen();
  }
  // Two rounds of routing: a packet that was released in between is opened again and appended to,
  // not begun anew.
  EXPECT_EQ(2u, Packet("139c0063.out").size());
  EXPECT_EQ(2u, Packet("139c0062.out").size());
  EXPECT_EQ(0u, HeldFlagCount());
}

TEST_F(RouteTest, AFailureWithTheKeptPacketTakesItBackAndReleasesIt) {
  LogCapture log;
  FaultPlatform fault(Os());
  ScopedPlatform swap_os(&fault);  // the kept packets are files of this platform
  EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
  EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/98")->Execute(&base_, msg_.get()));
  const std::string one = ReadFileOrMissing(out_ + "/139c0063.out");
  // Set only now, so the first two messages are written whole and the third breaks off inside a
  // packet that is already open.
  fault.SetWriteLimit(10);
  EXPECT_EQ(0, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
  swap_os.Restore();
  // The part of the third message that was written is cut off again; otherwise the packet would
  // end in a damaged message.
  EXPECT_EQ(one, ReadFileOrMissing(out_ + "/139c0063.out"));
  // Every kept destination is let go, the one that did not fail too.
  EXPECT_FALSE(FileExists(out_ + "/139c0063.bsy"));
  EXPECT_FALSE(FileExists(out_ + "/139c0062.bsy"));
  EXPECT_EQ(0u, HeldFlagCount());
  EXPECT_EQ(1u, Packet("139c0062.out").size());
  // The two that succeeded. The message of the failed write was never deleted.
  EXPECT_EQ(2, base_.deletes);
  // A message with attached files takes the ordinary way and leaves nothing held.
  ASSERT_TRUE(WriteFile(dir_.File("in/a.zip"), "zip"));
  // Holds node 99 again, so that the message with the attachment meets a kept destination and has
  // to release it.
  EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
  msg_ = MakeMsg("Text\r", "a.zip");
  msg_->flags |= kMsgAtt;
  EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
  EXPECT_EQ(0u, HeldFlagCount());
  // The first message, the one just before the attachment and the one with it; the failed one left
  // no trace.
  EXPECT_EQ(3u, Packet("139c0063.out").size());
  EXPECT_EQ(dir_.File("in/a.zip") + "\n", ReadFileOrMissing(out_ + "/139c0063.flo"));
}

}  // namespace

namespace {

// Every way a Route fails lets every kept destination go, and so does the end of the ScanDir;
// a destination that is busy is tried and reported for each message again.
TEST_F(RouteTest, FailuresAndTheEndOfTheScanDirReleaseEveryKeptDestination) {
  enum class Fault { kDelete, kWrite, kEndOfScanDir };
  const std::pair<Fault, const char*> kCases[] = {
      {Fault::kDelete, "Error deleting message"},
      {Fault::kWrite, "Error routing message"},
      {Fault::kEndOfScanDir, ""},
  };
  for (const auto& [fault_kind, line] : kCases) {
    SCOPED_TRACE(line);
    LogCapture log;
    FaultPlatform fault(Os());
    ScopedPlatform platform(&fault);
    // The delete case leaves this set, and the two routes below must succeed in the following
    // cases.
    base_.fail_delete = false;
    EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/97")->Execute(&base_, msg_.get()));
    EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/98")->Execute(&base_, msg_.get()));
    EXPECT_EQ(2u, HeldFlagCount());
    switch (fault_kind) {
      case Fault::kDelete:
        base_.fail_delete = true;
        // A third node, so three destinations are held when the delete fails, including the one
        // whose packet was just written.
        EXPECT_EQ(0, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base_, msg_.get()));
        break;
      case Fault::kWrite:
        // Here the failure strikes a destination that is already kept, while node 97 has no part
        // in it and must be released all the same.
        fault.SetWriteLimit(10);
        EXPECT_EQ(0, Make(kActRoute, kFlavourNormal, "2:5020/98")->Execute(&base_, msg_.get()));
        break;
      // Shows that the release does not depend on a Route in the scan: this one has no messages
      // and no actions.
      case Fault::kEndOfScanDir: {
        // The ScanDir's base is empty: its scan ends at once, and lets them go on the way out.
        ScanDir scan;
        ASSERT_TRUE(Os().MakeDir(dir_.File("empty"), nullptr));
        auto base = std::make_unique<MSGASMSG>();
        ASSERT_TRUE(base->Set(dir_.File("empty"), kBaseWrite));
        scan.base = std::move(base);
        EXPECT_EQ(1, scan.Scan());
        break;
      }
    }
    EXPECT_NE(std::string::npos, log.Screen().find(line)) << log.Screen();
    EXPECT_EQ(0u, HeldFlagCount());
    std::vector<DirEntry> left;
    // Looks on the disk as well as at the count, since a flag could be forgotten by the process
    // and still stand in the outbound.
    ASSERT_TRUE(Os().ListDir(out_, &left, nullptr));
    for (const DirEntry& e : left) EXPECT_EQ(std::string::npos, e.name.find(".bsy")) << e.name;
  }
  base_.fail_delete = false;
  // A busy destination is reported for every message, also between kept ones.
  ASSERT_TRUE(WriteFile(out_ + "/139C0060.BSY", ""));
  LogCapture log;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/97")->Execute(&base_, msg_.get()));
    // Node 96 is 60 in hex, whose upper-case flag was made above. Busy returns 1 without releasing
    // anything, so node 97 stays held across both rounds.
    EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/96")->Execute(&base_, msg_.get()));
  }
  // Node 97 alone: the flag of node 96 was not taken by this process and does not count.
  EXPECT_EQ(1u, HeldFlagCount());
  size_t busy = 0;
  // Moving on by one character after a match keeps find from giving the same line again. Two
  // matches mean that the busy node was tried for each message and not remembered as busy.
  for (size_t at = 0; (at = log.Screen().find("2:5020/96 is Busy now.\n", at)) != std::string::npos;
       ++at) {
    ++busy;
  }
  EXPECT_EQ(2u, busy) << log.Screen();
}

}  // namespace

namespace {

// In a *.MSG base the messages to a kept destination are gathered and written together. When
// that write fails, wherever it comes (the barrier before its sync, the release of the
// destinations, another action), its line names the first message it held, the packet is what
// it was before it, every destination is let go and no message leaves its base.
TEST_F(RouteTest, AFailedGatheredWriteKeepsItsMessagesInTheirBase) {
  enum class Point { kBarrier, kRelease, kOtherAction };
  const std::pair<Point, const char*> kCases[] = {
      {Point::kBarrier, "barrier"},
      {Point::kRelease, "release"},
      {Point::kOtherAction, "poll"},
  };
  for (const auto& [point, label] : kCases) {
    SCOPED_TRACE(label);
    RemoveTree(dir_.File("net"));
    RemoveTree(out_ + "/139c0063.out");
    MSGASMSG base;
    ASSERT_NO_FATAL_FAILURE(FillNetBase(&base, 3));
    FaultPlatform fault(Os());
    ScopedPlatform swap_os(&fault);
    LogCapture log;
    cMSG msg;
    std::string one;  // the packet with the first message
    do {
      ASSERT_TRUE(base.ReadMsg(&msg, nullptr));
      EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base, &msg));
      if (one.empty()) one = ReadFileOrMissing(out_ + "/139c0063.out");
    } while (base.Next());
    EXPECT_EQ(one, ReadFileOrMissing(out_ + "/139c0063.out"));  // the others gathered
    log.ClearScreen();
    fault.SetGrowthLimit(10);
    switch (point) {
      case Point::kBarrier:
        EXPECT_EQ(0, WriteBarrier());
        break;
      case Point::kRelease:
        EXPECT_EQ(0, ReleaseHeldRoute());
        EXPECT_EQ(0, WriteBarrier());  // the barrier knows: the messages come back
        break;
      case Point::kOtherAction:
        EXPECT_EQ(0, Make(kActPoll, kFlavourCrash, "2:5020/98")->Execute(&base, &msg));
        EXPECT_EQ(0, WriteBarrier());
        break;
    }
    fault.ClearFaults();
    swap_os.Restore();
    EXPECT_EQ("Error routing message " + dir_.File("net") +
                  "/2.msg to 2:5020/99: No space left on device\n",
              log.Screen());
    EXPECT_EQ(one, ReadFileOrMissing(out_ + "/139c0063.out"));
    EXPECT_EQ(0u, HeldFlagCount());
    EXPECT_FALSE(FileExists(out_ + "/139c0063.bsy"));
    for (const char* name : {"1.msg", "2.msg", "3.msg"}) {
      EXPECT_TRUE(FileExists(dir_.File("net") + "/" + name)) << name;
    }
    EXPECT_FALSE(GatheredWriteFailed());
  }
}

// Once one destination's gathered write failed, the messages gathered for the others go back
// to their base with it: their packets are not written (no copies in the outbound, one line).
TEST_F(RouteTest, AFailedGatheredWriteLeavesTheOtherDestinationsUnwritten) {
  MSGASMSG base;
  ASSERT_NO_FATAL_FAILURE(FillNetBase(&base, 6));
  FaultPlatform fault(Os());
  ScopedPlatform swap_os(&fault);
  LogCapture log;
  cMSG msg;
  const char* const kVia[] = {"2:5020/99", "2:5020/98"};
  const std::string kPackets[] = {out_ + "/139c0063.out", out_ + "/139c0062.out"};
  std::string first[2];  // each packet with its first message; the others gathered
  int i = 0;
  do {
    ASSERT_TRUE(base.ReadMsg(&msg, nullptr));
    EXPECT_EQ(1, Make(kActRoute, kFlavourNormal, kVia[i % 2])->Execute(&base, &msg));
    if (i < 2) first[i] = ReadFileOrMissing(kPackets[i]);
    ++i;
  } while (base.Next());
  ASSERT_EQ(6, i);
  log.ClearScreen();
  fault.SetGrowthLimit(10);
  EXPECT_EQ(0, WriteBarrier());
  fault.ClearFaults();
  swap_os.Restore();
  const std::string screen = log.Screen();
  EXPECT_EQ(0u, screen.rfind("Error routing message ", 0)) << screen;
  EXPECT_EQ(1, std::count(screen.begin(), screen.end(), '\n')) << screen;
  for (int k = 0; k < 2; ++k) EXPECT_EQ(first[k], ReadFileOrMissing(kPackets[k])) << k;
  EXPECT_EQ(0u, HeldFlagCount());
  for (int n = 1; n <= 6; ++n) {
    EXPECT_TRUE(FileExists(dir_.File("net") + "/" + std::to_string(n) + ".msg")) << n;
  }
  EXPECT_FALSE(GatheredWriteFailed());
}

// A message too large to wait is written by its own Save; when that write fails, the Save's
// Error line is the one line, and the message gathered before it stays in its base as well.
TEST_F(RouteTest, AFailedWriteOfALargeMessageTakesTheGatheredOnesWithIt) {
  MSGASMSG base;
  ASSERT_TRUE(Os().MakeDir(dir_.File("net"), nullptr));
  ASSERT_TRUE(base.Set(dir_.File("net"), kBaseWrite));
  base.Rewind();
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(base.WriteNewMsg(msg_.get()));
  std::unique_ptr<cMSG> large = MakeMsg(std::string(PKT::kGatherBytes, 'x') + "\r", "Large");
  ASSERT_TRUE(base.WriteNewMsg(large.get()));
  ASSERT_TRUE(WriteBarrier());
  ASSERT_TRUE(base.Rewind());
  FaultPlatform fault(Os());
  ScopedPlatform swap_os(&fault);
  LogCapture log;
  cMSG msg;
  std::string one;  // the packet made by the first message; the second waits
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      ASSERT_TRUE(base.Next());
    }
    ASSERT_TRUE(base.ReadMsg(&msg, nullptr));
    if (i == 2) {
      log.ClearScreen();
      fault.SetGrowthLimit(10);
    }
    EXPECT_EQ(i < 2 ? 1 : 0, Make(kActRoute, kFlavourNormal, "2:5020/99")->Execute(&base, &msg));
    if (i == 0) one = ReadFileOrMissing(out_ + "/139c0063.out");
  }
  EXPECT_EQ(0, WriteBarrier());
  fault.ClearFaults();
  swap_os.Restore();
  EXPECT_EQ(
      "Route message from 2:5020/1 to 2:5020/2.5 via 2:5020/99\n"
      "Error routing message " +
          dir_.File("net") + "/3.msg to 2:5020/99: No space left on device\n",
      log.Screen());
  EXPECT_EQ(one, ReadFileOrMissing(out_ + "/139c0063.out"));
  EXPECT_EQ(0u, HeldFlagCount());
  for (const char* name : {"1.msg", "2.msg", "3.msg"}) {
    EXPECT_TRUE(FileExists(dir_.File("net") + "/" + name)) << name;
  }
}

}  // namespace
