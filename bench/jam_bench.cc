// The JAM storage against floors of the same bytes: a scan of a 100,000-message area (every
// header, control information and text read through MSGAPI) against reading .jhr, .jdx and
// .jdt whole once; and appending 100,000 messages against plain appends of the same bytes to
// the three files.
//
// The scanned area is made once under /tmp and reused; it is read with copies (ReadMsg), in
// place (ViewMsg, as the program's scan reads it) and through a ScanDir with one mask and
// Ignore. The appends go to /dev/shm when it is there, so that the comparison measures our
// work and not the disk's syncs (each message is synced three times: text, header with the
// counters, index record); the floor appends the same bytes, without syncs (Arg 0) or with
// one sync of each file per message (Arg 1). SULVEX_BENCH_JAM_DIR and SULVEX_BENCH_JAM_N
// move the appends (e.g. to a disk) and change their count. Counters: ratio of the median
// iteration (each iteration times both sides, in alternating order), messages per second.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_config.h"

#include "base/squish_base.h"
#include "config/parser.h"
#include "config/rule_context.h"
#include "core/file_util.h"
#include "core/platform.h"
#include "core/settings.h"
#include "core/write_barrier.h"
#include "msg/cmsg.h"
#include "msg/own_addr.h"
#include "msgapi/jam_area.h"
#include "rules/scan_dir.h"

#include "app/run_context.h"

namespace {

constexpr int kMessages = 100000;
const char kScanBase[] = "/tmp/sulvex-bench-jam/netjam";
const char kScanDir[] = "/tmp/sulvex-bench-jam";
const char kReadyMark[] = "/tmp/sulvex-bench-jam/.complete";
constexpr int kType = MSGTYPE_JAM | MSGTYPE_NOTH;

// Appends: SULVEX_BENCH_JAM_N messages (default 100,000) in SULVEX_BENCH_JAM_DIR (default
// memory, see ScratchDir), so that a disk can be measured in reasonable time.
int AppendMessages() {
  const char* n = std::getenv("SULVEX_BENCH_JAM_N");
  long v = n != nullptr ? std::strtol(n, nullptr, 10) : 0;
  return v > 0 ? static_cast<int>(v) : kMessages;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool Exists(const std::string& path) { return Os().CheckAccess(path, Access::kExists, nullptr); }

struct Message {
  XMSG x;
  std::string ctrl, text;
};

// Message n: a netmail of about 1 KB with INTL, MSGID, PID lines, a body and a Via line.
Message MakeMessage(int n) {
  static const char* const kNames[] = {"Joe Sender", "Ann Writer", "Bob Poster", "Sysop",
                                       "Carl Reader"};
  Message m;
  std::snprintf(m.x.from, sizeof m.x.from, "%s", kNames[n % 5]);
  std::snprintf(m.x.to, sizeof m.x.to, "%s", kNames[(n + 2) % 5]);
  std::snprintf(m.x.subj, sizeof m.x.subj, "Message number %d about routing", n);
  m.x.orig = NETADDR{2, 5020, static_cast<uint16_t>(1 + n % 97), 0};
  m.x.dest = NETADDR{2, 5020, 1, static_cast<uint16_t>(n % 3)};
  m.x.attr = 0x0101;
  m.x.date_written.date = static_cast<uint16_t>(18 | (12 << 5) | ((2026 - 1980) << 9));
  m.x.date_written.time = static_cast<uint16_t>((n % 30) | (5 << 5) | (21 << 11));
  m.ctrl = "\x01INTL 2:5020/1 2:5020/" + std::to_string(1 + n % 97) + "\x01MSGID: 2:5020/" +
           std::to_string(1 + n % 97) + " " + std::to_string(0x10000000 + n) +
           "\x01PID: Sulvex";
  for (int i = 0; m.text.size() < 900; ++i) {
    m.text += "Line " + std::to_string(i) + " of the body of message " + std::to_string(n) +
              ", some words about netmail.\r";
  }
  m.text += "--- Sulvex\r * Origin: Bench (2:5020/1)\r\x01Via 2:5020/1 @20261218.210530 Sulvex\r";
  return m;
}

int WriteMessage(MsgArea* area, const Message& m) {
  std::unique_ptr<MsgHandle> h = area->OpenMsg(MOPEN_CREATE, 0);
  if (!h) return 0;
  return h->WriteMsg(0, &m.x, m.text.c_str(), static_cast<uint32_t>(m.text.size()),
                     static_cast<uint32_t>(m.text.size()), static_cast<uint32_t>(m.ctrl.size()),
                     m.ctrl.c_str()) == 0;
}

void RemoveArea(const std::string& base) {
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) Os().Remove(base + ext, nullptr);
}

// The directory for areas made by the benchmarks: memory when there is some, so that the
// syncs of every message cost little.
std::string ScratchDir() {
  const char* d = std::getenv("SULVEX_BENCH_JAM_DIR");
  if (d != nullptr && *d) return std::string(d) + "/sulvex-bench-jam-new";
  return Exists("/dev/shm") ? "/dev/shm/sulvex-bench-jam-new" : "/tmp/sulvex-bench-jam-new";
}

bool EnsureScanArea() {
  if (Exists(kReadyMark)) return true;
  Os().MakeDir(kScanDir, nullptr);
  // Made in memory where there is some (each message is synced as it is stored).
  const std::string dir = Exists("/dev/shm") ? std::string("/dev/shm/sulvex-bench-jam-scan")
                                             : std::string(kScanDir) + "/new";
  const std::string made = dir + "/netjam";
  Os().MakeDir(dir, nullptr);
  RemoveArea(made);
  auto area = JamOpenArea(made, MSGAREA_CRIFNEC, kType);
  if (!area) return false;
  for (int n = 0; n < kMessages; ++n) {
    if (!WriteMessage(area.get(), MakeMessage(n))) return false;
  }
  area.reset();
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    if (!CopyFile(made + ext, kScanBase + std::string(ext))) return false;
  }
  RemoveArea(made);
  Os().RemoveDir(dir, nullptr);
  std::unique_ptr<File> f;
  return Os().Open(kReadyMark, OpenMode::kWrite, &f, nullptr) != 0;
}

size_t ReadWhole(const std::string& path) {
  std::unique_ptr<File> f;
  if (!Os().Open(path, OpenMode::kRead, &f, nullptr)) return 0;
  static std::string buf(1 << 20, '\0');
  size_t total = 0;
  long n;
  while ((n = f->Read(&buf[0], buf.size(), nullptr)) > 0) total += static_cast<size_t>(n);
  return total;
}

size_t ReadFloor() {
  return ReadWhole(std::string(kScanBase) + ".jhr") + ReadWhole(std::string(kScanBase) + ".jdx") +
         ReadWhole(std::string(kScanBase) + ".jdt");
}

// Every message read: header, control information, text.
size_t Scan() {
  auto area = JamOpenArea(kScanBase, MSGAREA_NORMAL, kType);
  if (!area) return 0;
  size_t total = 0;
  std::string text, ctrl;
  XMSG x;
  for (uint32_t n = 1; n <= area->NumMsg(); ++n) {
    std::unique_ptr<MsgHandle> m = area->OpenMsg(MOPEN_READ, n);
    if (!m) continue;
    text.resize(m->GetTextLen() + 1);
    ctrl.resize(m->GetCtrlLen() + 1);
    total += m->ReadMsg(&x, 0, static_cast<uint32_t>(text.size() - 1), &text[0],
                        static_cast<uint32_t>(ctrl.size() - 1), &ctrl[0]);
  }
  return total;
}

// Every message as the program's scan reads it: header, control information and text shown
// in place where the storage can (ViewMsg), copied where it cannot.
size_t View() {
  auto area = JamOpenArea(kScanBase, MSGAREA_NORMAL, kType);
  if (!area) return 0;
  size_t total = 0;
  std::string text, ctrl;
  XMSG x;
  for (uint32_t n = 1; n <= area->NumMsg(); ++n) {
    std::unique_ptr<MsgHandle> m = area->OpenMsg(MOPEN_READ, n);
    if (!m) continue;
    const char *c = nullptr, *t = nullptr;
    uint32_t cl = 0, tl = 0;
    if (m->ViewMsg(&x, &c, &cl, &t, &tl)) {
      benchmark::DoNotOptimize(c);
      benchmark::DoNotOptimize(t);
      total += tl;
      continue;
    }
    text.resize(m->GetTextLen() + 1);
    ctrl.resize(m->GetCtrlLen() + 1);
    total += m->ReadMsg(&x, 0, static_cast<uint32_t>(text.size() - 1), &text[0],
                        static_cast<uint32_t>(ctrl.size() - 1), &ctrl[0]);
  }
  return total;
}

template <typename A, typename B>
void Paired(benchmark::State& state, A floor, B ours, const char* rate_name,
            int messages = kMessages) {
  std::vector<double> ratios;
  double floor_s = 0, ours_s = 0;
  for (auto _ : state) {
    const bool floor_first = ratios.size() % 2 == 0;
    double one_floor = 0, one_ours = 0;
    for (int side = 0; side < 2; ++side) {
      if ((side == 0) == floor_first) {
        const auto t0 = std::chrono::steady_clock::now();
        if (!floor()) state.SkipWithError("floor failed");
        one_floor = Seconds(t0);
      } else {
        const auto t0 = std::chrono::steady_clock::now();
        if (!ours()) state.SkipWithError("JAM side failed");
        one_ours = Seconds(t0);
      }
    }
    floor_s += one_floor;
    ours_s += one_ours;
    ratios.push_back(one_ours / one_floor);
  }
  std::sort(ratios.begin(), ratios.end());
  const double runs = static_cast<double>(state.iterations());
  state.counters[rate_name] = messages * runs / ours_s;
  state.counters["floor_msgs_per_s"] = messages * runs / floor_s;
  state.counters["ratio"] = ratios[ratios.size() / 2];
  state.counters["ratio_min"] = ratios.front();
  state.counters["ratio_max"] = ratios.back();
}

void BM_JamScan(benchmark::State& state) {
  if (!EnsureScanArea()) {
    state.SkipWithError("cannot create the benchmark area under /tmp");
    return;
  }
  ReadFloor();  // warm the page cache for both sides
  Paired(state, [] { return ReadFloor() > 0; }, [] { return Scan() > 0; }, "scan_msgs_per_s");
}
BENCHMARK(BM_JamScan)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_JamView(benchmark::State& state) {
  if (!EnsureScanArea()) {
    state.SkipWithError("cannot create the benchmark area under /tmp");
    return;
  }
  ReadFloor();
  Paired(state, [] { return ReadFloor() > 0; }, [] { return View() > 0; }, "scan_msgs_per_s");
}
BENCHMARK(BM_JamView)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same area scanned by the program's own loop: one ScanDir over it, one mask that takes
// every message and the action Ignore.
void BM_JamScanIgnore(benchmark::State& state) {
  if (!EnsureScanArea()) {
    state.SkipWithError("cannot create the benchmark area under /tmp");
    return;
  }
  Os().TimeZoneSet();
  if (!LoadConfiguration(state, std::string(kScanDir) + "/ignore.cfg",
                         IgnoreConfiguration("2:5020/1000", "@" + std::string(kScanBase)))) {
    return;
  }
  ReadFloor();
  Paired(state, [] { return ReadFloor() > 0; }, [] {
    RunAllScanDirs();
    return true;
  }, "scan_msgs_per_s");
  ResetRun();
}
BENCHMARK(BM_JamScanIgnore)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The append floor: the area's three files opened for appending, a base header of 1 KB, then
// for each message n the text, header and index record that pieces(n, ...) names appended to
// them, each file synced after each message when synced.
template <typename Pieces>
bool AppendFloor(const std::string& name, int count, bool synced, Pieces pieces) {
  RemoveArea(name);
  std::unique_ptr<File> jdt, jhr, jdx;
  if (!Os().Open(name + ".jdt", OpenMode::kAppend, &jdt, nullptr) ||
      !Os().Open(name + ".jhr", OpenMode::kAppend, &jhr, nullptr) ||
      !Os().Open(name + ".jdx", OpenMode::kAppend, &jdx, nullptr)) {
    return false;
  }
  const std::string base_header(1024, '\0');
  if (!jhr->Write(base_header.data(), base_header.size(), nullptr)) return false;
  for (int n = 0; n < count; ++n) {
    const std::string* text = nullptr;
    const std::string* hdr = nullptr;
    const std::string* rec = nullptr;
    pieces(n, &text, &hdr, &rec);
    if (!jdt->Write(text->data(), text->size(), nullptr) ||
        !jhr->Write(hdr->data(), hdr->size(), nullptr) ||
        !jdx->Write(rec->data(), rec->size(), nullptr)) {
      return false;
    }
    if (synced && (!jdt->Sync(nullptr) || !jhr->Sync(nullptr) || !jdx->Sync(nullptr))) {
      return false;
    }
  }
  return true;
}

void BM_JamAppend(benchmark::State& state) {
  const std::string dir = ScratchDir();
  Os().MakeDir(dir, nullptr);
  const std::string base = dir + "/append", floor_base = dir + "/floor";
  const int count = AppendMessages();
  std::vector<Message> msgs;
  msgs.reserve(count);
  for (int n = 0; n < count; ++n) msgs.push_back(MakeMessage(n));
  // The floor writes what the area holds in the end, message by message: the text to one
  // file, a header of the size ours gets to another and an 8-byte record to a third.
  // Arg 1: the floor syncs each file after each message, as a durable writer must.
  const bool synced_floor = state.range(0) != 0;
  const std::string rec(8, '\0');
  std::string hdr;
  auto floor = [&] {
    return AppendFloor(floor_base, count, synced_floor,
                       [&](int n, const std::string** t, const std::string** h,
                           const std::string** r) {
                         hdr.assign(76 + 8 * 6 + 20 + msgs[n].ctrl.size() + 60, 'h');
                         *t = &msgs[n].text;
                         *h = &hdr;
                         *r = &rec;
                       });
  };
  auto ours = [&] {
    RemoveArea(base);
    auto area = JamOpenArea(base, MSGAREA_CRIFNEC, kType);
    if (!area) return false;
    for (const Message& m : msgs) {
      if (!WriteMessage(area.get(), m)) return false;
    }
    return area->NumMsg() == static_cast<uint32_t>(count);
  };
  Paired(state, floor, ours, "append_msgs_per_s", count);
  RemoveArea(base);
  RemoveArea(floor_base);
  Os().RemoveDir(dir, nullptr);
}
BENCHMARK(BM_JamAppend)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// Appends as the program makes them: one netmail written again and again through the message
// base (WriteNewMsg of an "@" base, stored at the write barrier), against appending the bytes
// one message adds to each file, each file synced after each message (Arg 1) or not (Arg 0).
void BM_JamAppendBase(benchmark::State& state) {
  const std::string dir = ScratchDir();
  Os().MakeDir(dir, nullptr);
  const std::string base = dir + "/append", floor_base = dir + "/floor";
  const int count = AppendMessages();
  Os().TimeZoneSet();
  ResetSettings();
  MainAddress().Parse("2:5020/1000");
  g_cfg.create_missing_base = true;
  const Message one = MakeMessage(1);
  // Each ^A line of the control information CR-ended, then the text.
  std::string lines;
  for (size_t i = 0; i < one.ctrl.size(); ++i) {
    if (one.ctrl[i] == '\x01' && i > 0) lines += '\r';
    lines += one.ctrl[i];
  }
  lines += '\r';
  lines += one.text;
  cMSG msg;
  msg.Reset();
  msg.ParseText(lines.data(), lines.size());
  std::snprintf(msg.fromName, sizeof msg.fromName, "%s", one.x.from);
  std::snprintf(msg.toName, sizeof msg.toName, "%s", one.x.to);
  std::snprintf(msg.subject, sizeof msg.subject, "%s", one.x.subj);
  msg.written = Os().Now();
  // What one message adds to each file, for the floor.
  uint64_t add[3] = {0, 0, 8};
  {
    RemoveArea(base);
    SQUISH b('@');
    if (!b.Set("@" + base, kBaseWrite) || b.Open() != 1) {
      state.SkipWithError("cannot create the benchmark area");
      return;
    }
    uint64_t before[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      if (!b.WriteNewMsg(&msg) || !b.Close() || WriteBarrier() != 1 || b.Open() != 1) {
        state.SkipWithError("cannot write to the benchmark area");
        return;
      }
      const char* exts[2] = {".jdt", ".jhr"};
      for (int f = 0; f < 2; ++f) {
        std::unique_ptr<File> h;
        uint64_t size = 0;
        if (!Os().Open(base + exts[f], OpenMode::kRead, &h, nullptr) || !h->Size(&size, nullptr)) {
          state.SkipWithError("cannot measure the benchmark area");
          return;
        }
        if (i == 1) add[f] = size - before[f];
        before[f] = size;
      }
    }
  }
  const bool synced_floor = state.range(0) != 0;
  const std::string text(add[0], 't'), hdr(add[1], 'h'), rec(add[2], 'r');
  auto floor = [&] {
    return AppendFloor(floor_base, count, synced_floor,
                       [&](int, const std::string** t, const std::string** h,
                           const std::string** r) {
                         *t = &text;
                         *h = &hdr;
                         *r = &rec;
                       });
  };
  auto ours = [&] {
    RemoveArea(base);
    SQUISH b('@');
    if (!b.Set("@" + base, kBaseWrite) || b.Open() != 1) return false;
    for (int n = 0; n < count; ++n) {
      if (!b.WriteNewMsg(&msg)) return false;
    }
    b.Close();
    return WriteBarrier() == 1;  // what waits is stored
  };
  Paired(state, floor, ours, "append_msgs_per_s", count);
  RemoveArea(base);
  RemoveArea(floor_base);
  Os().RemoveDir(dir, nullptr);
  ResetRun();
}
BENCHMARK(BM_JamAppendBase)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace
