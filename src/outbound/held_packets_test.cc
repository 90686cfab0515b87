#include "outbound/held_packets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/fault_platform.h"
#include "core/held_flags.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/test_util.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "outbound/flow_file.h"
#include "outbound/pkt.h"
#include "pkt/pkt_reader.h"

namespace {

class HeldPacketsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRun();
    tz_ = std::make_unique<ScopedTimeZone>("UTC");
    ASSERT_TRUE(PosixOs().MakeDir(d_.File("in"), nullptr));
    ASSERT_TRUE(WriteFile(d_.File("in/a.zip"), "zip"));
    g_cfg.has_outbound = true;
    MainAddress() = FtnAddr(2, 5020, 1, 0);
  }
  void TearDown() override {
    SetOs(nullptr);
    LoList::Drop();
    ResetRun();
    EXPECT_EQ(0u, HeldFlagCount());
  }

  // Message i of a run: to-address to, flags, written at the platform's clock.
  void Fill(cMSG* m, int i, const FtnAddr& to, uint32_t flags) {
    m->Reset();
    m->fromAddr = FtnAddr(2, 5020, 1, 0);
    m->toAddr = to;
    std::snprintf(m->toName, sizeof m->toName, "%s", "Receiver");
    std::snprintf(m->fromName, sizeof m->fromName, "%s", "Sender");
    std::snprintf(m->subject, sizeof m->subject, "%s",
                  (flags & kMsgAtt) ? "a.zip" : ("m" + std::to_string(i)).c_str());
    m->flags = flags;
    m->written = 981173106 + i;
    const std::string body = "Body " + std::to_string(i) + "\r";
    m->SetBody(body.data(), body.size());
    m->kludges.Add("\001MSGID: 2:5020/1 1234" + std::to_string(1000 + i));
  }

  // Every file below dir (hidden ones too) with its bytes.
  std::map<std::string, std::string> Tree(const std::string& dir) {
    std::map<std::string, std::string> out;
    std::vector<DirEntry> entries;
    if (!PosixOs().ListDir(dir, &entries, nullptr)) return out;
    for (const DirEntry& e : entries) {
      const std::string path = dir + "/" + e.name;
      FileStat st;
      if (!PosixOs().Stat(path, &st, nullptr)) continue;
      if (st.is_dir) {
        for (auto& [name, bytes] : Tree(path)) out[e.name + "/" + name] = bytes;
      } else {
        out[e.name] = ReadFileOrMissing(path);
      }
    }
    return out;
  }

  // How many messages the packet at path holds (-1: missing or not whole).
  static int Count(const std::string& path) {
    std::string bytes;
    if (!ReadFile(path, &bytes)) return -1;
    PktReader r(bytes);
    if (!r.HeaderValid()) return -1;
    cMSG m;
    int n = 0;
    for (;;) {
      const PktRead got = r.Next(&m, PktLongField::kSkipRest);
      if (got == PktRead::kEnd) return n;
      if (got == PktRead::kDamaged) return -1;
      ++n;
    }
  }

  TempDir d_;
  LogCapture log_;
  std::unique_ptr<ScopedTimeZone> tz_;
};

// The outbound a run of messages leaves is the same, file for file and byte for byte, whether
// every message opens its destination afresh or a table keeps the destinations open (large
// enough for all of them, or so small that they are let go and taken again), also with the
// clock moving on, two flavours of one node, points, another zone, a message with attached
// files to a held destination and a destination that another program holds busy.
TEST_F(HeldPacketsTest, OutboundEndsAsWithOneOpeningPerMessage) {
  struct Step {
    FtnAddr to;
    int flavour;
    uint32_t flags;
    int64_t now;
  };
  const FtnAddr a(2, 5020, 2, 0), b(2, 5020, 3, 0), p(2, 5020, 2, 7), z(1, 100, 5, 0),
      busy(2, 5020, 9, 0);
  const std::vector<Step> steps = {
      {a, 3, 0, 1000000000}, {b, 3, 0, 1000000000}, {a, 3, 0, 1000000001},
      {p, 1, 0, 1000000001}, {z, 2, 0, 1000000001}, {a, 2, 0, 1000000002},
      {a, 3, 0, 1000000002}, {busy, 3, 0, 1000000002}, {b, 3, kMsgAtt, 1000000003},
      {b, 3, 0, 1000000003}, {z, 2, 0, 1000003600}, {busy, 3, 0, 1000003600},
      {p, 1, 0, 1000003601}, {a, 3, 0, 1000003601}, {b, 3, 0, 1000003602},
  };
  const std::vector<PktResult> expected = {
      PktResult::Done, PktResult::Done, PktResult::Done, PktResult::Done, PktResult::Done,
      PktResult::Done, PktResult::Done, PktResult::Busy, PktResult::Done, PktResult::Done,
      PktResult::Done, PktResult::Busy, PktResult::Done, PktResult::Done, PktResult::Done,
  };
  struct Way {
    const char* name;
    size_t capacity;  // 0: a PKT of its own for every message
    bool gather;      // syncs deferred: the held packets gather, synced after every 4 steps
  };
  const Way kWays[] = {{"each", 0, false},        {"table", 64, false},
                       {"two", 2, false},         {"one", 1, false},
                       {"gathered", 64, true},    {"gathered, two", 2, true},
                       {"gathered, one", 1, true}};
  std::map<std::string, std::string> first;
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    const std::string top = d_.File(way.name);  // the outbound and its zone directories
    const std::string out = top + "/out";
    g_cfg.outbound = out + "/";
    ASSERT_TRUE(PosixOs().MakeDir(top, nullptr));
    ASSERT_TRUE(PosixOs().MakeDir(out, nullptr));
    ASSERT_TRUE(WriteFile(out + "/139c0009.bsy", ""));  // the other program's
    FaultPlatform clock(PosixOs());
    ScopedPlatform swap_os(&clock);
    HeldPackets held(way.capacity ? way.capacity : 1);
    for (size_t i = 0; i < steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& s = steps[i];
      clock.SetNow(s.now);
      cMSG m;
      Fill(&m, static_cast<int>(i), s.to, s.flags);
      const std::vector<std::string> attached =
          (s.flags & kMsgAtt) ? std::vector<std::string>{d_.File("in/a.zip")}
                              : std::vector<std::string>{};
      PktResult r;
      if (way.capacity == 0) {
        PKT pkt;
        ASSERT_TRUE(pkt.SetAddress(s.to));
        r = pkt.Save(&m, s.flavour, attached);
      } else {
        SetPacketSyncDeferred(way.gather);
        r = held.For(s.to, s.flavour).Save(&m, s.flavour, attached);
        SetPacketSyncDeferred(false);
        EXPECT_LE(held.HeldCount(), way.capacity);
        EXPECT_EQ(held.HeldCount(), HeldFlagCount());
        if (way.gather && i % 4 == 3) {
          EXPECT_EQ(1, SyncWrittenPackets());
        }
      }
      EXPECT_EQ(expected[i], r);
    }
    held.CloseAll();
    if (way.gather) {
      EXPECT_EQ(1, SyncWrittenPackets());
    }
    EXPECT_EQ(0u, held.HeldCount());
    swap_os.Restore();
    const std::map<std::string, std::string> tree = Tree(top);
    if (way.capacity == 0) {
      first = tree;
      // The packets, the flow file and the other program's flag.
      std::vector<std::string> names;
      for (const auto& [name, bytes] : tree) names.push_back(name);
      EXPECT_EQ((std::vector<std::string>{"out.001/00640005.hut", "out/139c0002.hut",
                                          "out/139c0002.out", "out/139c0002.pnt/00000007.cut",
                                          "out/139c0003.flo", "out/139c0003.out",
                                          "out/139c0009.bsy"}),
                names);
    } else {
      EXPECT_EQ(first, tree);
    }
  }
}

// While held, every destination's flag exists; the least recently used one goes when the
// table is full; CloseAll lets every one go.
TEST_F(HeldPacketsTest, FlagsExistWhileHeldAndTheOldestGoesFirst) {
  const std::string out = d_.File("out");
  g_cfg.outbound = out + "/";
  HeldPackets held(2);
  cMSG m;
  const FtnAddr a(2, 5020, 2, 0), b(2, 5020, 3, 0), c(2, 5020, 4, 0);
  for (const FtnAddr& to : {a, b, a, c}) {
    Fill(&m, 0, to, 0);
    ASSERT_EQ(PktResult::Done, held.For(to, 3).Save(&m, 3, {}));
  }
  EXPECT_EQ(2u, held.HeldCount());
  EXPECT_TRUE(FileExists(out + "/139c0002.bsy"));
  EXPECT_FALSE(FileExists(out + "/139c0003.bsy"));  // b, used least recently
  EXPECT_TRUE(FileExists(out + "/139c0004.bsy"));
  held.CloseAll();
  EXPECT_FALSE(FileExists(out + "/139c0002.bsy"));
  EXPECT_FALSE(FileExists(out + "/139c0004.bsy"));
  EXPECT_EQ(0u, HeldFlagCount());
}

TEST(HeldPacketsCapacity, AQuarterOfTheOpenFilesAtMost1024) {
  const std::pair<long, size_t> kCases[] = {
      {0, 1}, {3, 1}, {256, 64}, {1024, 256}, {20000, 1024}, {1L << 20, 1024}};
  for (const auto& [limit, capacity] : kCases) {
    EXPECT_EQ(capacity, HeldPackets::CapacityFor(limit)) << limit;
  }
  EXPECT_GE(PosixOs().OpenFileLimit(), 1);
}

// Messages a held packet gathered reach it whole at every point that must see them: the sync
// before any original is deleted, the release of the destinations, a message too large to
// wait, the bound on all destinations' gathered bytes, a message with attached files to the
// same node, and the table making room. The packet ends as with one opening per message.
TEST_F(HeldPacketsTest, GatheredMessagesReachThePacketAtEveryFlushPoint) {
  enum class Point { kSync, kCloseAll, kLarge, kTotal, kAttached, kRoom };
  const std::pair<Point, const char*> kCases[] = {
      {Point::kSync, "sync"},   {Point::kCloseAll, "close all"}, {Point::kLarge, "large"},
      {Point::kTotal, "total"}, {Point::kAttached, "attached"},  {Point::kRoom, "room"},
  };
  const FtnAddr a(2, 5020, 2, 0);
  // A stopped clock: a second that turns between the two ways would change the header's time.
  FaultPlatform clock(PosixOs());
  ScopedPlatform swap_os(&clock);
  clock.SetNow(1700000000);
  for (const auto& [point, label] : kCases) {
    SCOPED_TRACE(label);
    std::string packet[2];  // one opening per message, then held and gathered
    for (int way = 0; way < 2; ++way) {
      const std::string out = d_.File(std::string(label) + std::to_string(way));
      g_cfg.outbound = out + "/";
      ASSERT_TRUE(PosixOs().MakeDir(out, nullptr));
      const std::string path = out + "/139c0002.out";
      HeldPackets held(point == Point::kRoom ? 1 : 64);
      int n = 0;
      auto save = [&](const FtnAddr& to, uint32_t flags, size_t body) {
        cMSG m;
        Fill(&m, n++, to, flags);
        if (body) m.SetBody(std::string(body, 'x').data(), body);
        const std::vector<std::string> attached =
            (flags & kMsgAtt) ? std::vector<std::string>{d_.File("in/a.zip")}
                              : std::vector<std::string>{};
        if (way == 0) {
          PKT pkt;
          ASSERT_TRUE(pkt.SetAddress(to));
          ASSERT_EQ(PktResult::Done, pkt.Save(&m, 3, attached));
          return;
        }
        SetPacketSyncDeferred(true);
        const PktResult r = held.For(to, 3).Save(&m, 3, attached);
        SetPacketSyncDeferred(false);
        ASSERT_EQ(PktResult::Done, r);
      };
      for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(save(a, 0, 0));
      if (way == 1) {
        EXPECT_EQ(1, Count(path));  // whole, with the first; two gathered
      }
      int expected = 3;
      switch (point) {
        case Point::kSync:
          if (way == 1) {
            EXPECT_EQ(1, SyncWrittenPackets());
          }
          break;
        case Point::kCloseAll:
          if (way == 1) {
            EXPECT_EQ(1, held.CloseAll());
          }
          break;
        case Point::kLarge:
          ASSERT_NO_FATAL_FAILURE(save(a, 0, PKT::kGatherBytes));
          expected = 4;
          break;
        case Point::kTotal:
          // Other nodes each just below the bound of one, together past the bound of all.
          for (size_t sum = 0; sum <= PKT::kGatherTotal; sum += PKT::kGatherBytes - 1024) {
            ASSERT_NO_FATAL_FAILURE(
                save(FtnAddr(2, 5020, static_cast<uint32_t>(100 + n), 0), 0, 0));
            ASSERT_NO_FATAL_FAILURE(save(FtnAddr(2, 5020, static_cast<uint32_t>(99 + n), 0), 0,
                                         PKT::kGatherBytes - 1024));
          }
          break;
        case Point::kAttached:
          ASSERT_NO_FATAL_FAILURE(save(a, kMsgAtt, 0));
          expected = 4;
          break;
        case Point::kRoom:
          ASSERT_NO_FATAL_FAILURE(save(FtnAddr(2, 5020, 3, 0), 0, 0));
          break;
      }
      EXPECT_EQ(expected, Count(path));
      packet[way] = ReadFileOrMissing(path);
      if (way == 1) {
        EXPECT_EQ(1, held.CloseAll());
        EXPECT_EQ(packet[1], ReadFileOrMissing(path));
        EXPECT_EQ(1, SyncWrittenPackets());
      }
      EXPECT_FALSE(GatheredWriteFailed());
    }
    EXPECT_EQ(packet[0], packet[1]);
  }
}

}  // namespace
