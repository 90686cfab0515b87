// Scanning a big *.MSG netmail base through 50 DoLists of header, kludge and body masks,
// compared with the floor of reading every message file whole.
//
// The base (100,000 messages of about 1 KB) is generated once under /tmp and reused. Counters:
// msgs_per_s of the scan and of the floor; ratio, the scan time over the floor time of the
// median iteration (each iteration times both), with the lowest and highest iteration's; and
// the peak resident set (VmHWM) after the floor and after the scan, in KB.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_config.h"

#include "app/run_context.h"
#include "config/parser.h"
#include "config/rule_context.h"
#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "rules/scan_dir.h"

namespace {

constexpr int kMessages = 100000;
constexpr int kDoLists = 50;
const char kBaseDir[] = "/tmp/sulvex-bench-netmail";
const char kReadyMark[] = "/tmp/sulvex-bench-netmail/.complete";

bool Exists(const std::string& path) { return Os().CheckAccess(path, Access::kExists, nullptr); }

bool WriteWhole(const std::string& path, const std::string& bytes) {
  std::unique_ptr<File> f;
  if (!Os().Open(path, OpenMode::kWrite, &f, nullptr)) return false;
  return f->WriteString(bytes, nullptr) && f->Close(nullptr);
}

void Put16(std::string* s, size_t at, unsigned v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

void PutText(std::string* s, size_t at, size_t size, const std::string& text) {
  std::memcpy(&(*s)[at], text.data(), text.size() < size ? text.size() : size);
}

// Message n: a netmail of about 1 KB with INTL, MSGID and PID lines, a body of text lines,
// tearline, origin and a Via line.
std::string NetmailFile(int n) {
  static const char* const kNames[] = {"Joe Sender", "Ann Writer", "Bob Poster", "Sysop",
                                       "Carl Reader"};
  static const char* const kWords[] = {"hello",    "routing", "netmail", "point", "echo",
                                       "nodelist", "weekend", "meeting", "files", "request"};
  const unsigned from_node = 1 + static_cast<unsigned>(n % 97);
  std::string f(190, '\0');
  PutText(&f, 0, 36, kNames[n % 5]);
  PutText(&f, 36, 36, kNames[(n / 5) % 5]);
  PutText(&f, 72, 72, std::string("Re: ") + kWords[n % 10] + " " + std::to_string(n));
  PutText(&f, 144, 20, "01 Jan 24  10:00:00");
  Put16(&f, 166, 1000);
  Put16(&f, 168, from_node);
  Put16(&f, 172, 5020);
  Put16(&f, 174, 5020);
  Put16(&f, 186, 0x0100 | (n % 3 == 0 ? 0x0001 : 0));  // Loc, sometimes Pvt
  std::string text = "\x01INTL 2:5020/1000 2:5020/" + std::to_string(from_node) + "\r";
  text += "\x01MSGID: 2:5020/" + std::to_string(from_node) + " " + std::to_string(10000000 + n) +
          "\r\x01PID: Bench 1.0\r";
  unsigned seed = static_cast<unsigned>(n) * 2654435761u;
  while (text.size() < 900) {
    std::string line;
    for (int w = 0; w < 10; ++w) {
      seed = seed * 1103515245u + 12345u;
      line += kWords[(seed >> 16) % 10];
      line += ' ';
    }
    text += line + "\r";
  }
  text += "--- Bench\r * Origin: Benchmark node (2:5020/" + std::to_string(from_node) + ")\r";
  text += "\x01Via 2:5020/" + std::to_string(from_node) + " @20240101.100000 Bench\r";
  return f + text + std::string(1, '\0');
}

// Makes the base once; later runs find the mark and reuse it.
bool EnsureBase() {
  if (Exists(kReadyMark)) return true;
  Os().MakeDir(kBaseDir, nullptr);
  for (int n = 1; n <= kMessages; ++n) {
    if (!WriteWhole(std::string(kBaseDir) + "/" + std::to_string(n) + ".msg", NetmailFile(n))) {
      return false;
    }
  }
  return WriteWhole(kReadyMark, "");
}

// DoLists (50 in the main case) that mix the mask kinds; none but the last matches most messages,
// every one ends in Ignore (NoLogIgnore keeps the log out of the measurement).
std::string Configuration(int do_lists) {
  std::string cfg =
      "Address: 2:5020/1000\nNoLogIgnore\nScanDir: \"" + std::string(kBaseDir) + "\"\n";
  for (int i = 0; i < do_lists - 1; ++i) {
    switch (i % 5) {
      case 0:
        cfg += "Mask: * 2:" + std::to_string(100 + i) + "/* * * * *\n";
        break;
      case 1:
        cfg += "Mask: \"Nobody " + std::to_string(i) + "\" * * * \"*\" +p-k\n";
        break;
      case 2:
        cfg += "KludgeMask: \"*MSGID*\" \"*5020/" + std::to_string(1000 + i) + " *\" 1\n";
        break;
      case 3:
        cfg += "BodyMask: \"*zebra" + std::to_string(i) + "*\" * *\n";
        break;
      case 4:
        cfg += "Mask: * * \"Sysop\" * \"*quux" + std::to_string(i) + "*\" *\n";
        cfg += "+KludgeMask: \"*PID*\" \"*\" *\n";
        break;
    }
    cfg += "Action: Ignore\n";
  }
  cfg += "Mask: * * * * * *\nAction: Ignore\n";
  return cfg;
}

int64_t PeakRssKb() {
  std::unique_ptr<File> f;
  if (!Os().Open("/proc/self/status", OpenMode::kRead, &f, nullptr)) return -1;
  std::string text(8192, '\0');
  long n = f->Read(&text[0], text.size(), nullptr);
  if (n <= 0) return -1;
  text.resize(static_cast<size_t>(n));
  size_t at = text.find("VmHWM:");
  if (at == std::string::npos) return -1;
  return std::strtoll(text.c_str() + at + 6, nullptr, 10);
}

// Opens, reads whole and closes every message file of the base.
int64_t ReadFloor() {
  std::vector<DirEntry> entries;
  Os().ListDir(kBaseDir, &entries, nullptr);
  std::vector<char> buf(64 * 1024);
  int64_t bytes = 0;
  for (const DirEntry& e : entries) {
    if (e.name[0] == '.') continue;
    std::unique_ptr<File> f;
    if (!Os().Open(std::string(kBaseDir) + "/" + e.name, OpenMode::kRead, &f, nullptr)) continue;
    for (long r; (r = f->Read(buf.data(), buf.size(), nullptr)) > 0;) bytes += r;
    f->Close(nullptr);
  }
  return bytes;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_ScanDoLists(benchmark::State& state) {
  if (!EnsureBase()) {
    state.SkipWithError("cannot create the benchmark base under /tmp");
    return;
  }
  Os().TimeZoneSet();  // as the program does at start: message dates are local times
  if (!LoadConfiguration(state, "/tmp/sulvex-bench-rules.cfg",
                         Configuration(static_cast<int>(state.range(0))))) {
    return;
  }
  ReadFloor();  // warm the page cache for both measurements
  double floor_s = 0;
  double scan_s = 0;
  int64_t rss_floor = 0;
  std::vector<double> ratios;  // scan / floor of each iteration
  for (auto _ : state) {
    // Each iteration times the floor and the scan back to back, in alternating order, so that
    // a slow spell of the machine weighs on both sides of its ratio.
    const bool floor_first = ratios.size() % 2 == 0;
    double one_floor = 0;
    double one_scan = 0;
    for (int side = 0; side < 2; ++side) {
      const auto t0 = std::chrono::steady_clock::now();
      if ((side == 0) == floor_first) {
        benchmark::DoNotOptimize(ReadFloor());
        one_floor = Seconds(t0);
        rss_floor = PeakRssKb();
      } else {
        RunAllScanDirs();
        one_scan = Seconds(t0);
      }
    }
    floor_s += one_floor;
    scan_s += one_scan;
    ratios.push_back(one_scan / one_floor);
  }
  std::sort(ratios.begin(), ratios.end());
  const double runs = static_cast<double>(state.iterations());
  state.counters["scan_msgs_per_s"] = kMessages * runs / scan_s;
  state.counters["floor_msgs_per_s"] = kMessages * runs / floor_s;
  state.counters["ratio"] = ratios[ratios.size() / 2];  // the median iteration
  state.counters["ratio_min"] = ratios.front();
  state.counters["ratio_max"] = ratios.back();
  state.counters["peak_rss_kb_floor"] = static_cast<double>(rss_floor);
  state.counters["peak_rss_kb_scan"] = static_cast<double>(PeakRssKb());
  ClearAllScanDirs();
  ResetRuleContext();
  ResetRun();
  ResetConfigReader();
}
// Arg: the number of DoLists; 1 leaves only the catch-all one (the cost of reading and
// parsing the messages through the base).
BENCHMARK(BM_ScanDoLists)
    ->Arg(kDoLists)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

}  // namespace
