// Reading a large *.MSG directory: Rewind plus ReadMsg of every message, against the floor of
// opening, reading and closing each file and nothing else.

#include <benchmark/benchmark.h>

#include <string>

#include "base/msg_dir_base.h"
#include "base/msg_file_format.h"
#include "core/platform.h"
#include "msg/cmsg.h"

namespace {

constexpr char kBenchDir[] = "/tmp/sulvex-bench-msgbase";
constexpr char kCompleteMark[] = "/tmp/sulvex-bench-msgbase/.complete";
constexpr unsigned kMessages = 100000;

std::string MessageBytes(unsigned n) {
  std::string s(msgfile::kHeaderSize, '\0');
  s.replace(0, 10, "Sender Two");
  s.replace(36, 12, "Receiver One");
  std::string subject = "Message " + std::to_string(n);
  s.replace(72, subject.size(), subject);
  s.replace(144, 19, "05 Mar 20  14:07:09");
  s[166] = 1;
  s[168] = 2;
  s[172] = static_cast<char>(5020 & 0xFF);
  s[173] = static_cast<char>(5020 >> 8);
  s[174] = s[172];
  s[175] = s[173];
  s[186] = 1;  // Pvt
  s += "\001MSGID: 2:5020/2 " + std::to_string(10000000 + n) + "\r";
  s += "\001INTL 2:5020/1 2:5020/2\r\001PID: bench\r";
  while (s.size() < 1100) s += "The quick brown fox jumps over the lazy dog, line after line.\r";
  s += "--- bench\r * Origin: bench (2:5020/2)\r";
  s += '\0';
  return s;
}

// Makes the base once; a mark file says it is complete.
bool EnsureBase() {
  if (Os().CheckAccess(kCompleteMark, Access::kExists, nullptr)) return true;
  Os().MakeDir(kBenchDir, nullptr);
  for (unsigned n = 1; n <= kMessages; ++n) {
    std::unique_ptr<File> f;
    std::string path = std::string(kBenchDir) + "/" + std::to_string(n) + ".msg";
    if (!Os().Open(path, OpenMode::kWrite, &f, nullptr)) return false;
    if (!f->WriteString(MessageBytes(n), nullptr) || !f->Close(nullptr)) return false;
  }
  std::unique_ptr<File> mark;
  return Os().Open(kCompleteMark, OpenMode::kWrite, &mark, nullptr) != 0;
}

void BM_MsgDirRewindAndReadAll(benchmark::State& state) {
  if (!EnsureBase()) {
    state.SkipWithError("cannot create the benchmark base");
    return;
  }
  Os().TimeZoneSet();  // as the program does at start: message dates are local times
  MSGASMSG base;
  if (!base.Set(kBenchDir, kBaseScan)) {
    state.SkipWithError("cannot bind the benchmark base");
    return;
  }
  cMSG msg;
  uint64_t read = 0;
  for (auto _ : state) {
    for (int more = base.Rewind(); more; more = base.Next()) {
      if (!base.ReadMsg(&msg, nullptr)) state.SkipWithError("read failed");
      ++read;
    }
    benchmark::DoNotOptimize(msg.body.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(read));
}
BENCHMARK(BM_MsgDirRewindAndReadAll)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The floor: open, read the whole file, close, for every message; no listing, no parsing.
void BM_MsgDirFloorOpenReadClose(benchmark::State& state) {
  if (!EnsureBase()) {
    state.SkipWithError("cannot create the benchmark base");
    return;
  }
  std::string buf(1 << 16, '\0');
  uint64_t read = 0;
  for (auto _ : state) {
    for (unsigned n = 1; n <= kMessages; ++n) {
      std::unique_ptr<File> f;
      std::string path = std::string(kBenchDir) + "/" + std::to_string(n) + ".msg";
      if (!Os().Open(path, OpenMode::kRead, &f, nullptr)) state.SkipWithError("open failed");
      while (f->Read(&buf[0], buf.size(), nullptr) > 0) {
      }
      f->Close(nullptr);
      ++read;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(read));
}
BENCHMARK(BM_MsgDirFloorOpenReadClose)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
