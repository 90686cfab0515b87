/*
 * Drives PKT against a real temporary directory and judges it by the files left behind: packets,
 * flow files and busy flags. In the usual test a message goes through Save, and the packet is then
 * read back with PktReader and compared by its subjects. Failures come from a substitute platform
 * put in place for a scope, which makes a chosen operation fail or answers Stat differently. The
 * settings, own addresses, passwords and sync state are shared by the whole process, so the
 * fixture resets them around every test. File names are spelled out in the expectations, so a
 * change to the naming rules shows here first.
 */
#include "outbound/pkt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/fault_platform.h"
#include "core/forwarding_platform.h"
#include "core/held_flags.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "outbound/flow_file.h"
#include "pkt/passwords.h"
#include "pkt/pkt_format.h"
#include "pkt/pkt_reader.h"

namespace {

// Gives each test an empty outbound, a main address in zone 2 and a default destination in the
// same zone. Tests change dest_ or g_cfg directly, and the helpers use whatever is set when they
// are called.
class PktTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRun();
    tz_ = std::make_unique<ScopedTimeZone>("UTC");
    out_ = d_.File("out");
    ASSERT_TRUE(PosixOs().MakeDir(out_, nullptr));
    g_cfg.has_outbound = true;
    g_cfg.outbound = out_ + "/";
    // Packets for the main address's own zone lie directly in the outbound, while those for
    // another zone go into a directory with a suffix. With zone 2 here, 2:5020/2 is written in
    // "out" and 1:100/2 in "out.001".
    MainAddress() = FtnAddr(2, 5020, 1, 0);
    dest_ = FtnAddr(2, 5020, 2, 0);
  }
  void TearDown() override {
    SetOs(nullptr);
    LoList::Drop();
    ResetRun();
    // The PKT objects of a test are destroyed when its body ends, before this runs, so a count
    // above 0 means that a busy flag was never given back.
    EXPECT_EQ(0u, HeldFlagCount());
  }

  // Resets the message first, so that one cMSG can be filled again for several saves without
  // keeping flags or kludges from the last one. The time written is fixed, 2001-02-03 04:05:06
  // UTC, which keeps the message bytes independent of the clock. The addresses stay the same even
  // when a test sends the packet elsewhere through dest_.
  void Fill(cMSG* m, const std::string& subject, const std::string& body) {
    m->Reset();
    m->fromAddr = FtnAddr(2, 5020, 1, 0);
    m->toAddr = FtnAddr(2, 5020, 2, 0);
    std::snprintf(m->toName, sizeof m->toName, "%s", "Receiver");
    std::snprintf(m->fromName, sizeof m->fromName, "%s", "Sender");
    std::snprintf(m->subject, sizeof m->subject, "%s", subject.c_str());
    m->written = 981173106;
    m->SetBody(body.data(), body.size());
  }
  // Saves one message through a PKT of its own, so each call goes through the whole cycle of
  // taking the flag, opening, writing and closing. Because the flag is released in between, calls
  // in a row for one destination append to one packet. The destination is dest_, not the address
  // inside the message.
  PktResult Save(const std::string& subject, int flavour = 3,
                 const std::vector<std::string>& attached = {}, uint32_t flags = 0) {
    cMSG m;
    Fill(&m, subject, "Body of " + subject + "\r");
    m.flags |= flags;
    PKT p;
    EXPECT_TRUE(p.SetAddress(dest_));
    return p.Save(&m, flavour, attached);
  }
  // Subjects of the messages of a packet file; "!" entries for trouble.
  std::vector<std::string> Subjects(const std::string& path) {
    // Trouble becomes an entry in the list, so one comparison with the expected subjects also
    // proves that the header is valid, no message is damaged and nothing follows the terminator.
    std::string bytes;
    if (!ReadFile(path, &bytes)) return {"!missing"};
    PktReader r(bytes);
    std::vector<std::string> out;
    if (!r.HeaderValid()) out.push_back("!header");
    cMSG m;
    for (;;) {
      PktRead got = r.Next(&m, PktLongField::kSkipRest);
      if (got == PktRead::kEnd) break;
      if (got == PktRead::kDamaged) {
        out.push_back("!damaged");
        break;
      }
      out.push_back(m.subject);
    }
    // The reader stops in front of the two zero bytes that end a packet, so in a whole packet they
    // are all that is left. Missing or surplus bytes at the end give "!tail".
    if (r.position() + 2 != bytes.size()) out.push_back("!tail");
    return out;
  }

  TempDir d_;
  LogCapture log_;
  std::unique_ptr<ScopedTimeZone> tz_;
  std::string out_;
  FtnAddr dest_;
};

// The base name is the net and node in hexadecimal, four digits each: 5020 is 139c and node 2 is
// 0002. The flavour picks the extension, 3 giving .out and 1 giving .cut, so the third message
// starts a packet of its own instead of joining the first two.
TEST_F(PktTest, FirstMessageCreatesThePacketAndTheSecondAppends) {
  ASSERT_EQ(PktResult::Done, Save("one"));
  const std::string path = out_ + "/139c0002.out";
  std::string first;
  ASSERT_TRUE(ReadFile(path, &first));
  EXPECT_EQ(std::vector<std::string>{"one"}, Subjects(path));
  EXPECT_EQ(std::string(2, '\0'), first.substr(first.size() - 2));
  ASSERT_EQ(PktResult::Done, Save("two", 3));
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), Subjects(path));
  EXPECT_FALSE(FileExists(out_ + "/139c0002.bsy"));
  EXPECT_FALSE(FileExists(out_ + "/139c0002.ftr"));
  ASSERT_EQ(PktResult::Done, Save("crash", 1));
  EXPECT_EQ(std::vector<std::string>{"crash"}, Subjects(out_ + "/139c0002.cut"));
}

TEST_F(PktTest, PasswordOwnAkaAndZoneDirectories) {
  // The pattern leaves zone and point open but names net 5020, node 2. It therefore matches
  // 2:5020/2 and not 1:100/2.3, whose packet is expected to have an empty password field.
  AddPassword(FtnAddr(kAddrWildcard, 5020, 2, kAddrWildcard), "SECRET");
  AddAka(FtnAddr(1, 100, 1, 0), FtnAddr(1, kAddrWildcard, kAddrWildcard, kAddrWildcard));
  ASSERT_EQ(PktResult::Done, Save("pw"));
  std::string bytes;
  ASSERT_TRUE(ReadFile(out_ + "/139c0002.out", &bytes));
  PktHeader h;
  DecodePktHeader(bytes.data(), &h);
  EXPECT_EQ("SECRET", PktPassword(h));
  EXPECT_EQ("2:5020/1", PktSender(h).ToString());
  // Another zone and a point change the path in two places: zone 1 adds ".001" to the outbound's
  // name, and the point gets a file named 00000003 inside the node's directory 00640002.pnt (net
  // 100 is 0064). The sender follows the zone too, so the address added for zone 1 is used instead
  // of the main one.
  dest_ = FtnAddr(1, 100, 2, 3);
  ASSERT_EQ(PktResult::Done, Save("zone1"));
  ASSERT_TRUE(ReadFile(out_ + ".001/00640002.pnt/00000003.out", &bytes));
  DecodePktHeader(bytes.data(), &h);
  EXPECT_EQ("1:100/1", PktSender(h).ToString());
  EXPECT_EQ(std::string(8, '\0'), std::string(h.password, 8));
  EXPECT_EQ(3, h.dest_point);
}

TEST_F(PktTest, ExistingPacketSizes) {
  const std::string path = out_ + "/139c0002.out";
  // The smallest whole packet: a header of 58 bytes with packet type 2 at offset 18, then the two
  // zero bytes of the terminator, 60 bytes in all. The cases below cut it short or extend it
  // around that limit.
  std::string whole(58, '\0');
  whole[18] = 2;
  whole += std::string(2, '\0');
  struct Case {
    std::string bytes;
    bool add_to_null;
    PktResult result;
    std::vector<std::string> subjects;  // afterwards; empty: file unchanged
  } const kCases[] = {
      {"", false, PktResult::NullSize, {}},
      {"", true, PktResult::Done, {"m"}},
      {std::string(1, '\x02'), false, PktResult::Invalid, {}},
      {whole.substr(0, 59), false, PktResult::Invalid, {}},
      {whole, false, PktResult::Done, {"m"}},
      {whole + "xy", false, PktResult::Done, {"m"}},             // bytes after the end go
      {whole.substr(0, 58) + "\x02", false, PktResult::Invalid, {}},  // a message cut short
      {std::string(60, '\x01'), false, PktResult::Invalid, {}},  // no packet header
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes.size());
    Os().Remove(path, nullptr);
    ASSERT_TRUE(WriteFile(path, c.bytes));
    // The setting matters only for a packet of size 0: off gives NullSize and leaves the file
    // alone, on lets the message in. The cases of 1 to 60 bytes show that it does not rescue a
    // broken packet.
    g_cfg.add_to_null_pkt = c.add_to_null;
    EXPECT_EQ(c.result, Save("m"));
    if (c.subjects.empty()) {
      EXPECT_EQ(c.bytes, ReadFileOrMissing(path));
    } else {
      EXPECT_EQ(c.subjects, Subjects(path));
    }
    EXPECT_FALSE(FileExists(out_ + "/139c0002.bsy"));
  }
}

TEST_F(PktTest, BusyDestinationsAreLeftAlone) {
  // Ours, the base name with the extension in capitals (as OS/2 programs name it), all capitals.
  for (const char* flag : {"139c0002.bsy", "139c0002.BSY", "139C0002.BSY"}) {
    // The flag belongs to somebody else, so besides reporting Busy, neither Save nor Poll may
    // remove it or create a packet or flow file next to it. The flag is deleted at the end of each
    // pass so that the next spelling is tested alone.
    SCOPED_TRACE(flag);
    ASSERT_TRUE(WriteFile(out_ + "/" + flag, ""));
    EXPECT_EQ(PktResult::Busy, Save("m"));
    PKT p;
    ASSERT_TRUE(p.SetAddress(dest_));
    EXPECT_EQ(PktResult::Busy, p.Poll(3));
    EXPECT_TRUE(FileExists(out_ + "/" + flag));
    EXPECT_FALSE(FileExists(out_ + "/139c0002.out"));
    EXPECT_FALSE(FileExists(out_ + "/139c0002.flo"));
    ASSERT_TRUE(PosixOs().Remove(out_ + "/" + flag, nullptr));
  }
  // An outbound that is a file: the probe fails, the destination counts as busy.
  g_cfg.outbound = d_.File("plainfile") + "/";
  ASSERT_TRUE(WriteFile(d_.File("plainfile"), "x"));
  EXPECT_EQ(PktResult::Busy, Save("m"));
  EXPECT_EQ("x", ReadFileOrMissing(d_.File("plainfile")));
}

TEST_F(PktTest, AnOutboundWithoutRightsCountsAsBusy) {
  FaultPlatform faults(PosixOs());
  ScopedPlatform swap_os(&faults);
  // Only the exclusive creation of files below the outbound fails, which is how the busy flag is
  // made. A flag that cannot be made must stop the work just like one that exists; only err_no, 13
  // here, tells the caller the difference.
  faults.FailOp(FaultPlatform::Op::kCreateExclusive, "/out/", 13);
  EXPECT_EQ(PktResult::Busy, Save("m"));
  PKT p;
  ASSERT_TRUE(p.SetAddress(dest_));
  EXPECT_EQ(PktResult::Busy, p.Poll(3));
  EXPECT_EQ(13, p.err_no());
  swap_os.Restore();
  EXPECT_FALSE(FileExists(out_ + "/139c0002.out"));
}

TEST_F(PktTest, BusyFlagLivesOnlyWhileHeldAndIsRemovedAtShutdown) {
  PKT p;
  ASSERT_TRUE(p.SetAddress(dest_));
  ASSERT_TRUE(p.CreateBusyFlag());
  EXPECT_EQ(out_ + "/139c0002.bsy", p.busy_flag());
  EXPECT_TRUE(FileExists(p.busy_flag()));
  EXPECT_EQ(1u, HeldFlagCount());
  PKT other;
  ASSERT_TRUE(other.SetAddress(dest_));
  EXPECT_FALSE(other.CreateBusyFlag());
  // Removes the file behind p's back, without going through p. The destination is then free, as
  // the next attempt by the other object shows.
  RemoveHeldFlags();  // what the shutdown routine and the crash handler do
  EXPECT_FALSE(FileExists(out_ + "/139c0002.bsy"));
  EXPECT_TRUE(other.CreateBusyFlag());
  other.Close();
  EXPECT_FALSE(FileExists(out_ + "/139c0002.bsy"));
}

TEST_F(PktTest, SetAddressRefusesUnsetAndMarkedAddresses) {
  PKT p;
  EXPECT_FALSE(p.SetAddress(FtnAddr()));
  EXPECT_FALSE(p.SetAddress(FtnAddr(2, kAddrWildcard, 1, 0)));
  EXPECT_FALSE(p.SetAddress(FtnAddr(2 | kAddrNegation, 1, 1, 0)));
  // A refused address leaves no destination behind, so Open has nothing to work on and reports
  // Error rather than using an earlier one.
  EXPECT_EQ(PktResult::Error, p.Open(3));
  // An unset point is the one mark that is allowed, as long as other parts of the address are set.
  EXPECT_TRUE(p.SetAddress(FtnAddr(2, 1, 1, kAddrUnset)));
}

TEST_F(PktTest, PollCreatesOrKeepsTheFlowFile) {
  PKT p;
  ASSERT_TRUE(p.SetAddress(FtnAddr(2, 5020, 2, 1)));
  EXPECT_EQ(PktResult::Done, p.Poll(1));
  EXPECT_EQ("", ReadFileOrMissing(out_ + "/139c0002.pnt/00000001.clo"));
  ASSERT_TRUE(WriteFile(out_ + "/139c0002.pnt/00000001.clo", "/f/a\n"));
  ASSERT_TRUE(p.SetAddress(FtnAddr(2, 5020, 2, 1)));
  EXPECT_EQ(PktResult::Done, p.Poll(1));
  EXPECT_EQ("/f/a\n", ReadFileOrMissing(out_ + "/139c0002.pnt/00000001.clo"));
  // No Close was called and p still exists, so this shows that Poll gives the busy flag back by
  // itself. Lines already in the flow file must survive a poll, since they name files still
  // waiting to be sent.
  EXPECT_FALSE(FileExists(out_ + "/139c0002.pnt/00000001.bsy"));
}

TEST_F(PktTest, PollFailureLogsTheErrno) {
  FaultPlatform faults(PosixOs());
  ScopedPlatform swap_os(&faults);
  faults.FailOp(FaultPlatform::Op::kOpenWrite, ".flo", 13);
  PKT p;
  ASSERT_TRUE(p.SetAddress(dest_));
  g_log.SetLimit(5);
  EXPECT_EQ(PktResult::Error, p.Poll(3));
  // The log line is compared character by character, so changing its wording in the code means
  // changing it here as well.
  EXPECT_EQ("PKT.Poll: Unbale to create/open '" + out_ + "/139c0002.flo', Errno: 13\n",
            log_.Screen());
  EXPECT_FALSE(FileExists(out_ + "/139c0002.bsy"));
}

// KFS puts "^" before each file name and TFS puts "#"; when both are set, "^" wins, as the last
// case shows.
TEST_F(PktTest, AttachedFilesGoIntoTheFlowFileWithTheirMarks) {
  struct Case {
    uint32_t flags;
    const char* mark;
  } const kCases[] = {{kMsgAtt, ""}, {kMsgAtt | kMsgKfs, "^"}, {kMsgAtt | kMsgTfs, "#"},
                      {kMsgAtt | kMsgKfs | kMsgTfs, "^"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mark);
    // Adding lines also tidies the flow file: the entry marked "~" is dropped, the other one
    // stays, and its CR LF ending becomes a plain LF. The file is set up anew in every pass, but
    // the packet is not, which is why it holds four messages after the loop.
    ASSERT_TRUE(WriteFile(out_ + "/139c0002.hlo", "~/old/sent\r\n/files/kept\r\n"));
    ASSERT_EQ(PktResult::Done, Save("files", 2, {"/files/a", "/files/b"}, c.flags));
    EXPECT_EQ(std::string("/files/kept\n") + c.mark + "/files/a\n" + c.mark + "/files/b\n",
              ReadFileOrMissing(out_ + "/139c0002.hlo"));
  }
  EXPECT_EQ(4u, Subjects(out_ + "/139c0002.hut").size());
  // Without Att the list is not used.
  ASSERT_EQ(PktResult::Done, Save("plain", 0, {"/files/z"}));
  EXPECT_FALSE(FileExists(out_ + "/139c0002.dlo"));
}

// With such a directory set, a message with attached files gets a new packet there, and the flow
// file lists that packet after the files. The destination's ordinary packet is not touched.
TEST_F(PktTest, AttachedFilesWithAnAPktDirectoryTravelWithAOneMessagePacket) {
  ASSERT_TRUE(PosixOs().MakeDir(d_.File("apkt"), nullptr));
  g_cfg.has_apkt_dir = true;
  g_cfg.apkt_dir = d_.File("apkt");
  ASSERT_EQ(PktResult::Done, Save("att", 1, {"/files/a"}, kMsgAtt | kMsgKfs));
  EXPECT_FALSE(FileExists(out_ + "/139c0002.cut"));
  std::string flo = ReadFileOrMissing(out_ + "/139c0002.clo");
  const std::string prefix = "^/files/a\n^" + d_.File("apkt/");
  ASSERT_EQ(prefix, flo.substr(0, prefix.size())) << flo;
  // Cuts the packet's path out of the second line. The first line "^/files/a" with its LF takes 10
  // characters and the "^" of the second makes 11, so the path starts at offset 11; the final 1
  // leaves out the closing LF.
  const std::string apkt = flo.substr(2 + 8 + 1, flo.size() - 2 - 8 - 1 - 1);
  EXPECT_EQ(std::vector<std::string>{"att"}, Subjects(apkt));
  EXPECT_EQ(apkt, CurrentPacketPath());
  // A message without Att still goes to the destination's packet.
  ASSERT_EQ(PktResult::Done, Save("plain", 1));
  EXPECT_EQ(std::vector<std::string>{"plain"}, Subjects(out_ + "/139c0002.cut"));
}

TEST_F(PktTest, FlowFileFailureTakesTheMessageOutOfThePacketAgain) {
  ASSERT_EQ(PktResult::Done, Save("first"));
  const std::string before = ReadFileOrMissing(out_ + "/139c0002.out");
  FaultPlatform faults(PosixOs());
  ScopedPlatform swap_os(&faults);
  // The flow file gets its name by a rename, so this makes the last step fail, after the message
  // has entered the packet. Save must then shorten the packet again, or the message would travel
  // without its files.
  faults.FailOp(FaultPlatform::Op::kRename, ".flo", 28);
  cMSG m;
  Fill(&m, "att", "Body\r");
  m.flags |= kMsgAtt;
  PKT p;
  ASSERT_TRUE(p.SetAddress(dest_));
  EXPECT_EQ(PktResult::LoError, p.Save(&m, 3, {"/files/a"}));
  EXPECT_EQ(28, p.err_no());
  // The header may carry the new date when the clock moved on; everything after it is as it
  // was.
  const std::string now = ReadFileOrMissing(out_ + "/139c0002.out");
  ASSERT_EQ(before.size(), now.size());
  EXPECT_EQ(before.substr(58), now.substr(58));
  EXPECT_FALSE(FileExists(out_ + "/139c0002.flo"));
  EXPECT_FALSE(FileExists(out_ + "/139c0002.bsy"));
}

// A write that fails at any byte leaves the outbound's packets whole: an existing packet as it
// was, a new one absent.
TEST_F(PktTest, FailureAtEveryWriteOffsetLeavesWholePackets) {
  const std::string path = out_ + "/139c0002.out";
  FaultPlatform faults(PosixOs());
  for (bool existing : {false, true}) {
    SCOPED_TRACE(existing);
    Os().Remove(path, nullptr);
    if (existing) {
      ASSERT_EQ(PktResult::Done, Save("old"));
    }
    const std::string before = ReadFileOrMissing(path);
    ScopedPlatform swap_os(&faults);
    // Raises the limit by one until a Save gets through, so the failure falls on each possible
    // place in turn: header, message and terminator. Every failed attempt must leave a state from
    // which the next one can start.
    for (int64_t limit = 0;; ++limit) {
      faults.SetWriteLimit(limit);
      PktResult r = Save("new");
      if (r == PktResult::Done) {
        EXPECT_EQ(existing ? (std::vector<std::string>{"old", "new"})
                           : std::vector<std::string>{"new"},
                  Subjects(path));
        break;
      }
      ASSERT_EQ(PktResult::Error, r) << limit;
      // The header may carry the new date; everything after it is as it was.
      const std::string now = ReadFileOrMissing(path);
      ASSERT_EQ(before.size(), now.size()) << limit;
      if (existing) {
        ASSERT_EQ(before.substr(58), now.substr(58)) << limit;
      }
      ASSERT_FALSE(FileExists(out_ + "/139c0002.bsy"));
      ASSERT_FALSE(FileExists(out_ + "/.139c0002.out.tmp"));
      // Ends the test if Save never succeeds, which would otherwise loop without end.
      ASSERT_LT(limit, 1000);
    }
    faults.ClearFaults();
  }
}

// A new run forgets what the last one left for the sync: a failed gathered write, and the
// packets listed (here in directories that are gone, which a sync could not open).
TEST_F(PktTest, ANewRunForgetsTheWritesWaitingForTheSync) {
  {
    FaultPlatform faults(PosixOs());
    ScopedPlatform platform(&faults);
    SetPacketSyncDeferred(true);
    PKT p;
    p.SetKeepOpen(true);
    ASSERT_TRUE(p.SetAddress(dest_));
    cMSG m;
    // The first Save opens the packet and writes "a" at once; the second finds it held open with
    // syncs deferred, so "b" is only gathered in memory although Save reports Done.
    for (const char* subject : {"a", "b"}) {
      Fill(&m, subject, "Body\r");
      ASSERT_EQ(PktResult::Done, p.Save(&m, 3, {}));
    }
    for (int i = 0; i < 12; ++i) {
      dest_ = FtnAddr(2, 100, static_cast<uint32_t>(10 + i), 0);
      ASSERT_EQ(PktResult::Done, Save("m" + std::to_string(i)));
    }
    SetPacketSyncDeferred(false);
    // Files can no longer grow, so the gathered write made by Close fails. The packet must go back
    // to holding "a" alone, and the failure is remembered until the next sync or a new run.
    faults.SetGrowthLimit(0);
    LogCapture log;
    EXPECT_EQ(0, p.Close());  // "b" was gathered: its write fails
    EXPECT_TRUE(GatheredWriteFailed());
    EXPECT_EQ((std::vector<std::string>{"a"}), Subjects(out_ + "/139c0002.out"));
  }
  ASSERT_TRUE(RemoveTree(out_));
  ResetRun();
  EXPECT_FALSE(GatheredWriteFailed());
  EXPECT_EQ(1, SyncWrittenPackets());
}

TEST_F(PktTest, DeferredSyncStillWritesEveryMessage) {
  SetPacketSyncDeferred(true);
  ASSERT_EQ(PktResult::Done, Save("a"));
  ASSERT_EQ(PktResult::Done, Save("b", 2));
  // Has to come before deferring is switched off and before a caller deletes any original, since
  // until then the saves have not been made durable.
  EXPECT_TRUE(SyncWrittenPackets());
  SetPacketSyncDeferred(false);
  EXPECT_EQ((std::vector<std::string>{"a"}), Subjects(out_ + "/139c0002.out"));
  EXPECT_EQ((std::vector<std::string>{"b"}), Subjects(out_ + "/139c0002.hut"));
}

}  // namespace

namespace {

// A packet kept open across messages ends byte for byte as one opened for each message, also
// when the clock moves on between them (the header carries the time of the last write).
TEST_F(PktTest, KeptOpenPacketEndsAsOneOpenedPerMessage) {
  FaultPlatform clock(PosixOs());
  ScopedPlatform swap_os(&clock);
  // The clock stands still, moves 7 seconds, stands still again and then moves most of an hour.
  // This covers both a header that can stay as it is and one that must be rewritten while the
  // packet is open.
  const int64_t times[] = {1000000000, 1000000000, 1000000007, 1000000007, 1000003600};
  PKT kept;
  kept.SetKeepOpen(true);
  for (int round = 0; round < 2; ++round) {
    g_cfg.outbound = d_.File(round == 0 ? "kept" : "each") + "/";
    int i = 0;
    for (int64_t t : times) {
      clock.SetNow(t);
      cMSG m;
      Fill(&m, "m" + std::to_string(i), "Body\r");
      m.kludges.Add("\001MSGID: 2:5020/1 1234567" + std::to_string(i++));
      if (round == 0) {
        // SetAddress closes the packet first, so calling it for every message would defeat keeping
        // it open. It is called for the first message only, when nothing is held yet.
        if (!kept.HoldsPacket(dest_, 3)) {
          ASSERT_TRUE(kept.SetAddress(dest_));
        }
        ASSERT_EQ(PktResult::Done, kept.Save(&m, 3, {}));
      } else {
        PKT p;
        ASSERT_TRUE(p.SetAddress(dest_));
        ASSERT_EQ(PktResult::Done, p.Save(&m, 3, {}));
      }
    }
    kept.Close();
  }
  swap_os.Restore();
  const std::string a = ReadFileOrMissing(d_.File("kept/139c0002.out"));
  EXPECT_EQ(a, ReadFileOrMissing(d_.File("each/139c0002.out")));
  PktHeader h;
  ASSERT_GE(a.size(), 58u);
  DecodePktHeader(a.data(), &h);
  // The hour and minute belong to the last message; the first was written at 01:46:40. Comparing
  // the two files alone would not notice if both kept the time of their first message.
  EXPECT_EQ(2, h.hour);  // 1000003600 is 2001-09-09 02:46:40 UTC
  EXPECT_EQ(46, h.minute);
}

}  // namespace

namespace {

// In this naming the file name carries the whole address in decimal, zone.net.node.point, so
// 1:100/2 becomes 1.100.2.0. As the zone is in the name, no zone directory may appear.
TEST_F(PktTest, AsoNamesForPacketsFlowFilesAndFlags) {
  g_cfg.use_aso = true;
  dest_ = FtnAddr(1, 100, 2, 0);
  ASSERT_EQ(PktResult::Done, Save("aso", 1, {"/files/a"}, kMsgAtt));
  EXPECT_EQ(std::vector<std::string>{"aso"}, Subjects(out_ + "/1.100.2.0.cut"));
  EXPECT_EQ("/files/a\n", ReadFileOrMissing(out_ + "/1.100.2.0.clo"));
  ASSERT_TRUE(WriteFile(out_ + "/1.100.2.0.bsy", ""));
  EXPECT_EQ(PktResult::Busy, Save("busy", 1));
  EXPECT_FALSE(FileExists(out_ + ".001"));
}

}  // namespace

namespace {

// The file system each directory is on, as a test decides: zone directories ("out.001") on
// one of their own when `split`. Counts the directories held open (each for its barrier).
class DevicePlatform final : public ForwardingPlatform {
 public:
  DevicePlatform(Platform& base, bool split) : ForwardingPlatform(base), split_(split) {}
  int Stat(const std::string& path, FileStat* st, int* err_no) override {
    if (!ForwardingPlatform::Stat(path, st, err_no)) return 0;
    // Works on the result of the real Stat, so all other fields stay true. Only the device number
    // is replaced: 2 for paths containing "out.001" when split, otherwise 1.
    if (st) st->dev = split_ && path.find("out.001") != std::string::npos ? 2 : 1;
    return 1;
  }
  int OpenDirectory(const std::string& path, std::unique_ptr<Directory>* dir,
                    int* err_no) override {
    ++opened;
    return ForwardingPlatform::OpenDirectory(path, dir, err_no);
  }
  int opened = 0;

 private:
  bool split_;
};

// Many packets in a group get one barrier for each file system, not one for each directory:
// the zone directory on the outbound's file system is not synced again; on a file system of
// its own it is.
TEST_F(PktTest, ManyPacketsAreSyncedOncePerFileSystem) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split);
    DevicePlatform devices(PosixOs(), split);
    ScopedPlatform platform(&devices);
    SetPacketSyncDeferred(true);
    for (int i = 0; i < 12; ++i) {
      // Even numbers go to zone 2 and odd ones to zone 1, so each directory gets six packets.
      // Nodes run from 10 to 21, which makes the first two packets 0064000a and, in the zone
      // directory, 0064000b.
      dest_ = FtnAddr(i % 2 ? 1 : 2, 100, static_cast<uint32_t>(10 + i), 0);
      ASSERT_EQ(PktResult::Done, Save("m" + std::to_string(i)));
    }
    SetPacketSyncDeferred(false);
    // Starts counting after the saves, so that only directories opened by the sync itself are
    // counted.
    devices.opened = 0;
    EXPECT_EQ(1, SyncWrittenPackets());
    EXPECT_EQ(split ? 2 : 1, devices.opened);
  }
  // Both passes use the same outbound, so each packet was created in the first and appended to in
  // the second and holds its message twice.
  EXPECT_EQ((std::vector<std::string>{"m1", "m1"}), Subjects(out_ + ".001/0064000b.out"));
  EXPECT_EQ((std::vector<std::string>{"m0", "m0"}), Subjects(out_ + "/0064000a.out"));
}

}  // namespace

namespace {

// A packet kept open is still made durable by every Save when the caller does not sync in
// groups (bases that delete the message at once): a sync that fails fails the Save, and the
// packet is taken back to its last whole message.
TEST_F(PktTest, AKeptPacketIsSyncedByEverySaveUnlessDeferred) {
  FaultPlatform fault(PosixOs());
  ScopedPlatform platform(&fault);
  PKT kept;
  kept.SetKeepOpen(true);
  cMSG m;
  ASSERT_TRUE(kept.SetAddress(dest_));
  Fill(&m, "one", "Body\r");
  ASSERT_EQ(PktResult::Done, kept.Save(&m, 3, {}));
  ASSERT_TRUE(kept.HoldsPacket(dest_, 3));
  const std::string one = ReadFileOrMissing(out_ + "/139c0002.out");
  // Set after the first Save has succeeded, so it hits only the sync of the second, whose bytes
  // are already written by then. Save must take them out again, because its Error tells the caller
  // to keep the original, and a later retry would otherwise send the message twice.
  fault.FailOp(FaultPlatform::Op::kSync, "139c0002.out", EIO);
  Fill(&m, "two", "Body\r");
  EXPECT_EQ(PktResult::Error, kept.Save(&m, 3, {}));
  EXPECT_EQ(EIO, kept.err_no());
  // A failure also ends the keeping open: packet and busy flag are released, so the next Save
  // needs SetAddress again.
  EXPECT_FALSE(kept.HoldsPacket(dest_, 3));
  EXPECT_EQ(one, ReadFileOrMissing(out_ + "/139c0002.out"));
  EXPECT_FALSE(FileExists(out_ + "/139c0002.bsy"));
}

}  // namespace
