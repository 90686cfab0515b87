// PKT::Save of 100,000 messages of about 1 KB to 500 destinations, against a floor in the same
// run: appending the same packed bytes to the same files with plain writes (open, write,
// close per message). Counters: msgs_per_s of each side, and ratio, Save time over floor time
// of the median iteration.
//
// Save runs with its sync deferred and one group sync at the end (SyncWrittenPackets), the
// floor with the same group sync of its files, so that both sides pay for durability alike.
//
// Arg 0: the messages go to the destinations in turn (n % 500), each Save on its own: busy
// flag, open, write, close per message. Arg 1: the same messages in runs of one destination
// (all of destination 0 first, ...), as a hub's Route meets them, with the PKT kept open
// across a run (SetKeepOpen): what the writing itself costs.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/platform.h"
#include "core/settings.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "outbound/pkt.h"
#include "pkt/pkt_writer.h"

namespace {

constexpr int kMessages = 100000;
constexpr int kDestinations = 500;
const char kDir[] = "/tmp/sulvex-bench-pkt";

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void RemoveAll(const std::string& dir) {
  std::vector<DirEntry> entries;
  if (!Os().ListDir(dir, &entries, nullptr)) return;
  for (const DirEntry& e : entries) {
    const std::string path = dir + "/" + e.name;
    if (e.is_dir) {
      RemoveAll(path);
      Os().RemoveDir(path, nullptr);
    } else {
      Os().Remove(path, nullptr);
    }
  }
}

FtnAddr Dest(int d) { return FtnAddr(2, 5020, 1 + static_cast<uint32_t>(d), 0); }

// The message written i-th: n itself, or, grouped, the messages of destination 0 first
// (0, 500, 1000, ...), then those of destination 1, and so on.
int Order(int i, bool grouped) {
  if (!grouped) return i;
  const int per = kMessages / kDestinations;
  return (i % per) * kDestinations + i / per;
}

// Message n: about 1 KB of text with MSGID and PID lines.
void Fill(int n, cMSG* m) {
  static const char* const kWords[] = {"hello", "routing", "netmail", "point", "files",
                                       "weekend", "meeting", "nodelist"};
  m->Reset();
  m->fromAddr = FtnAddr(2, 5020, 9999, 0);
  m->toAddr = Dest(n % kDestinations);
  std::snprintf(m->fromName, sizeof m->fromName, "Sender %d", n % 17);
  std::snprintf(m->toName, sizeof m->toName, "Receiver %d", n % 500);
  std::snprintf(m->subject, sizeof m->subject, "Subject of message %d", n);
  m->written = 1766052000 + n;
  m->flags |= kMsgPvt;
  char line[64];
  std::snprintf(line, sizeof line, "\001MSGID: 2:5020/9999 %08x", 0x10000000u + n);
  m->kludges.Add(line);
  m->kludges.Add("\001PID: Bench 1");
  std::string body;
  for (int i = 0; body.size() < 950; ++i) {
    body += kWords[(n + i) % 8];
    body += (i % 9 == 8) ? '\r' : ' ';
  }
  body += '\r';
  m->SetBody(body.data(), body.size());
}

int GroupSync(const std::vector<std::string>& paths) {
  int ok = 1;
  for (const std::string& p : paths) {
    std::unique_ptr<File> f;
    if (!Os().Open(p, OpenMode::kRead, &f, nullptr) || !f->Sync(nullptr)) ok = 0;
  }
  return ok;
}

void BM_PktSave(benchmark::State& state) {
  const bool grouped = state.range(0) != 0;
  Os().TimeZoneSet();
  ResetSettings();
  const std::string out = std::string(kDir) + "/out";
  const std::string floor_dir = std::string(kDir) + "/floor";
  Os().MakeDir(kDir, nullptr);
  Os().MakeDir(out, nullptr);
  Os().MakeDir(floor_dir, nullptr);
  g_cfg.has_outbound = true;
  g_cfg.outbound = out + "/";
  MainAddress() = FtnAddr(2, 5020, 9999, 0);

  // The floor's bytes: each message packed as Save packs it, the terminator after it.
  std::vector<std::string> floor_paths;
  for (int d = 0; d < kDestinations; ++d) {
    char name[32];
    std::snprintf(name, sizeof name, "/%08x.out", d);
    floor_paths.push_back(floor_dir + name);
  }
  std::string packed;
  std::vector<size_t> ends;
  {
    cMSG m;
    for (int i = 0; i < kMessages; ++i) {
      const int n = Order(i, grouped);
      Fill(n, &m);
      AppendPackedMessage(&m, &packed);
      AppendPktTerminator(&packed);
      ends.push_back(packed.size());
    }
  }

  std::vector<double> ratios;
  double save_s = 0, floor_s = 0;
  for (auto _ : state) {
    RemoveAll(out);
    RemoveAll(floor_dir);
    const bool floor_first = ratios.size() % 2 == 0;
    double one_save = 0, one_floor = 0;
    for (int side = 0; side < 2; ++side) {
      const auto t0 = std::chrono::steady_clock::now();
      if ((side == 0) == floor_first) {
        size_t start = 0;
        for (int n = 0; n < kMessages; ++n) {
          std::unique_ptr<File> f;
          if (!Os().Open(floor_paths[Order(n, grouped) % kDestinations], OpenMode::kAppend, &f,
                         nullptr) ||
              !f->Write(packed.data() + start, ends[n] - start, nullptr) || !f->Close(nullptr)) {
            state.SkipWithError("floor write failed");
            return;
          }
          start = ends[n];
        }
        GroupSync(floor_paths);
        one_floor = Seconds(t0);
      } else {
        SetPacketSyncDeferred(true);
        cMSG m;
        PKT kept;
        kept.SetKeepOpen(grouped);
        for (int i = 0; i < kMessages; ++i) {
          const int n = Order(i, grouped);
          Fill(n, &m);
          PktResult r;
          if (grouped) {
            if (!kept.HoldsPacket(Dest(n % kDestinations), 3)) {
              kept.SetAddress(Dest(n % kDestinations));
            }
            r = kept.Save(&m, 3, {});
          } else {
            PKT p;
            p.SetAddress(Dest(n % kDestinations));
            r = p.Save(&m, 3, {});
          }
          if (r != PktResult::Done) {
            state.SkipWithError("PKT::Save failed");
            return;
          }
        }
        kept.Close();
        SyncWrittenPackets();
        SetPacketSyncDeferred(false);
        one_save = Seconds(t0);
      }
    }
    save_s += one_save;
    floor_s += one_floor;
    ratios.push_back(one_save / one_floor);
  }
  std::sort(ratios.begin(), ratios.end());
  const double runs = static_cast<double>(state.iterations());
  state.counters["save_msgs_per_s"] = kMessages * runs / save_s;
  state.counters["floor_msgs_per_s"] = kMessages * runs / floor_s;
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.counters["ratio_min"] = ratios.front();
  state.counters["ratio_max"] = ratios.back();
  RemoveAll(kDir);
  ResetSettings();
}
BENCHMARK(BM_PktSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
