// Scanning a big directory of packets (1,000 packets, 100,000 netmails of about 1 KB), against
// the floor of reading every packet file once: BM_PktDirScanIgnore runs a ScanDir with one
// mask and Ignore over it, as a configuration does; BM_PktDirScan reads every message through
// the packet base alone (Rewind, Next, ReadMsg), without the rules. Counters: messages per
// second of both; ratio, the scan over the floor of the median iteration (each iteration times
// both, in alternating order); cpu_ratio, the same by the processor time of the process, which
// a machine shared with other work disturbs less (the files are in the page cache: neither
// side waits for a disk); min_ratio, the fastest scan over the fastest floor, the steadiest of
// the three where other work comes and goes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bench_config.h"

#include "app/run_context.h"
#include "base/pkt_dir_base.h"
#include "config/parser.h"
#include "core/platform.h"
#include "msg/cmsg.h"
#include "pkt/pkt_test_packets.h"
#include "pkt/pkt_writer.h"
#include "rules/scan_dir.h"

namespace {

constexpr char kDir[] = "/tmp/sulvex-bench-pktbase";
constexpr char kReadyMark[] = "/tmp/sulvex-bench-pktbase/.complete";
constexpr int kPackets = 1000;
constexpr int kPerPacket = 100;

bool EnsurePackets() {
  if (Os().CheckAccess(kReadyMark, Access::kExists, nullptr)) return true;
  Os().MakeDir(kDir, nullptr);
  std::string body;
  while (body.size() < 900) body += "The quick brown fox jumps over the lazy dog, line after line.\r";
  for (int p = 0; p < kPackets; ++p) {
    std::string bytes;
    AppendTestPktHeader(&bytes);
    for (int i = 0; i < kPerPacket; ++i) {
      AppendTestNetmail("Message " + std::to_string(p * kPerPacket + i), body, &bytes);
    }
    AppendPktTerminator(&bytes);
    char name[64];
    std::snprintf(name, sizeof name, "%s/%08x.pkt", kDir, p);
    std::unique_ptr<File> f;
    if (!Os().Open(name, OpenMode::kWrite, &f, nullptr) || !f->WriteString(bytes, nullptr) ||
        !f->Close(nullptr)) {
      return false;
    }
  }
  std::unique_ptr<File> mark;
  return Os().Open(kReadyMark, OpenMode::kWrite, &mark, nullptr) != 0;
}

int64_t ReadFloor() {
  std::vector<DirEntry> entries;
  Os().ListDir(kDir, &entries, nullptr);
  std::vector<char> buf(64 * 1024);
  int64_t bytes = 0;
  for (const DirEntry& e : entries) {
    if (e.name[0] == '.') continue;
    std::unique_ptr<File> f;
    if (!Os().Open(std::string(kDir) + "/" + e.name, OpenMode::kRead, &f, nullptr)) continue;
    for (long r; (r = f->Read(buf.data(), buf.size(), nullptr)) > 0;) bytes += r;
  }
  return bytes;
}

int64_t Scan(PKTBASE* base, cMSG* msg) {
  int64_t n = 0;
  for (int more = base->Rewind(); more; more = base->Next()) n += base->ReadMsg(msg, nullptr);
  return n;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Times scan() against the floor in every iteration (alternating which goes first) and sets
// the counters; scan() gives the number of messages it read, -1 when it does not count them,
// -2 when it failed.
template <typename ScanFn>
void MeasureAgainstFloor(benchmark::State& state, ScanFn scan) {
  ReadFloor();  // warm the page cache
  scan();       // and the scan's room
  std::vector<double> ratios, cpu_ratios;
  double floor_s = 0, scan_s = 0, floor_min = 1e9, scan_min = 1e9;
  for (auto _ : state) {
    const bool floor_first = ratios.size() % 2 == 0;
    double one_floor = 0, one_scan = 0, cpu_floor = 0, cpu_scan = 0;
    for (int side = 0; side < 2; ++side) {
      const auto t0 = std::chrono::steady_clock::now();
      const std::clock_t c0 = std::clock();
      if ((side == 0) == floor_first) {
        benchmark::DoNotOptimize(ReadFloor());
        one_floor = Seconds(t0);
        cpu_floor = static_cast<double>(std::clock() - c0);
      } else {
        const int64_t n = scan();
        if (n == -2) state.SkipWithError("scan failed");
        if (n >= 0 && n != kPackets * kPerPacket) state.SkipWithError("scan incomplete");
        one_scan = Seconds(t0);
        cpu_scan = static_cast<double>(std::clock() - c0);
      }
    }
    floor_s += one_floor;
    scan_s += one_scan;
    floor_min = std::min(floor_min, one_floor);
    scan_min = std::min(scan_min, one_scan);
    ratios.push_back(one_scan / one_floor);
    if (cpu_floor > 0) cpu_ratios.push_back(cpu_scan / cpu_floor);
  }
  std::sort(ratios.begin(), ratios.end());
  std::sort(cpu_ratios.begin(), cpu_ratios.end());
  const double runs = static_cast<double>(state.iterations());
  state.counters["scan_msgs_per_s"] = kPackets * kPerPacket * runs / scan_s;
  state.counters["floor_msgs_per_s"] = kPackets * kPerPacket * runs / floor_s;
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.counters["min_ratio"] = scan_min / floor_min;
  if (!cpu_ratios.empty()) state.counters["cpu_ratio"] = cpu_ratios[cpu_ratios.size() / 2];
}

void BM_PktDirScan(benchmark::State& state) {
  if (!EnsurePackets()) {
    state.SkipWithError("cannot create the packets under /tmp");
    return;
  }
  Os().TimeZoneSet();
  PKTBASE base;
  if (!base.Set(std::string("##") + kDir, kBaseScan)) {
    state.SkipWithError("cannot bind the packet base");
    return;
  }
  cMSG msg;
  MeasureAgainstFloor(state, [&] { return Scan(&base, &msg); });
}
BENCHMARK(BM_PktDirScan)->Unit(benchmark::kMillisecond)->Iterations(11)->UseRealTime();

// The configuration's way: one ScanDir of the directory, a mask every message matches, and
// Ignore (not logged). The message count is the base's: the scan has no counter of its own.
void BM_PktDirScanIgnore(benchmark::State& state) {
  if (!EnsurePackets()) {
    state.SkipWithError("cannot create the packets under /tmp");
    return;
  }
  Os().TimeZoneSet();
  if (!LoadConfiguration(state, "/tmp/sulvex-bench-pktbase.cfg",
                         IgnoreConfiguration("2:5020/1", std::string("##") + kDir))) {
    return;
  }
  MeasureAgainstFloor(state, [&]() -> int64_t { return RunAllScanDirs() ? -1 : -2; });
  ResetRun();
}
BENCHMARK(BM_PktDirScanIgnore)->Unit(benchmark::kMillisecond)->Iterations(11)->UseRealTime();

}  // namespace
