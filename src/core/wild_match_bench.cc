/*
 * Times the wildcard matcher on short file names and on longer texts without the sought word,
 * where no early hit can end a search.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "core/wild_match.h"

namespace {

void BM_WildMatchFileName(benchmark::State& state) {
  const std::string names[] = {"0A1B2C3D.PKT", "00000123.MSG", "README.TXT", "1234ABCD.PK"};
  for (auto _ : state) {
    // One iteration makes four calls, so the reported time covers all four names; only the first
    // matches.
    for (const std::string& n : names) benchmark::DoNotOptimize(WildMatch(n, "*.[Pp][Kk][Tt]"));
  }
}
BENCHMARK(BM_WildMatchFileName);

// A body-text mask over a message text of state.range(0) bytes that does not contain the word.
void BM_MatchPatternBody(benchmark::State& state) {
  std::string text;
  while (text.size() < static_cast<size_t>(state.range(0))) text += "Hello, all. Some text\r";
  for (auto _ : state) benchmark::DoNotOptimize(MatchPattern(text, "*UNSUBSCRIBE*"));
  // Slightly undercounts: whole 22-byte phrases overshoot the size, so 1024 gives a text of 1034
  // bytes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MatchPatternBody)->Arg(1 << 10)->Arg(1 << 16);

void BM_MatchPatternSubstring(benchmark::State& state) {
  std::string text;
  while (text.size() < static_cast<size_t>(state.range(0))) text += "Hello, all. Some text\r";
  // After "~" the rest is sought as a plain substring, without wildcards.
  for (auto _ : state) benchmark::DoNotOptimize(MatchPattern(text, "~UNSUBSCRIBE"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MatchPatternSubstring)->Arg(1 << 16);

}  // namespace
