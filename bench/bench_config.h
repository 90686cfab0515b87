#ifndef SULVEX_BENCH_BENCH_CONFIG_H_
#define SULVEX_BENCH_BENCH_CONFIG_H_

// What the benchmarks that run the program's own scan loop share: the configuration they read.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/run_context.h"
#include "config/parser.h"
#include "core/platform.h"

// One ScanDir of base (its whole name, prefix included) with one mask that takes every message
// and the action Ignore, not logged.
inline std::string IgnoreConfiguration(const std::string& address, const std::string& base) {
  return "Address: " + address + "\nNoLogIgnore\nScanDir: \"" + base +
         "\"\nMask: * * * * * *\nAction: Ignore\n";
}

// Writes text to path, resets the run and reads the file as its whole configuration. False,
// with the benchmark skipped and the reason given, when either fails.
inline bool LoadConfiguration(benchmark::State& state, const std::string& path,
                              const std::string& text) {
  std::unique_ptr<File> f;
  if (!Os().Open(path, OpenMode::kWrite, &f, nullptr) || !f->WriteString(text, nullptr) ||
      !f->Close(nullptr)) {
    state.SkipWithError("cannot write the configuration");
    return false;
  }
  ResetRun();
  if (!ReadConfiguration(path)) {
    state.SkipWithError("configuration refused");
    return false;
  }
  return true;
}

#endif  // SULVEX_BENCH_BENCH_CONFIG_H_
