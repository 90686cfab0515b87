// The nodelist compiler, the index load and the two queries on the large real nodelist.362
// (about 35,000 nodes), against the floor of reading the file once. The file is looked up
// beside the source tree (shared/fixtures/nodelist) or at $SULVEX_NODELIST; without it the
// benchmarks skip with a message.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/log_stream.h"
#include "core/platform.h"
#include "core/settings.h"
#include "nodelist/nodelist_compiler.h"
#include "nodelist/nodelists.h"

namespace {

constexpr char kBenchDir[] = "/tmp/sulvex-bench-nodelist";

std::string SourceDir() {
  std::string f = __FILE__;
  return f.substr(0, f.rfind("/src/nodelist/"));
}

// The nodelist's path, or "" when it is nowhere.
std::string NodelistPath() {
  std::vector<std::string> candidates;
  if (const char* env = std::getenv("SULVEX_NODELIST")) candidates.push_back(env);
  candidates.push_back(SourceDir() + "/../shared/fixtures/nodelist/nodelist.362");
  candidates.push_back(SourceDir() + "/../../shared/fixtures/nodelist/nodelist.362");
  for (const std::string& c : candidates) {
    if (Os().CheckAccess(c, Access::kRead, nullptr)) return c;
  }
  return "";
}

bool Prepare(benchmark::State& state, NodelistInfo* info) {
  std::string path = NodelistPath();
  if (path.empty()) {
    state.SkipWithError("nodelist.362 not found (shared/fixtures/nodelist or $SULVEX_NODELIST)");
    return false;
  }
  FileStat st;
  if (!Os().Stat(path, &st, nullptr)) return false;
  *info = NodelistInfo();
  path.copy(info->name, kNodelistNameSize - 1);
  info->time = NodelistTime32(st.mtime);
  g_log.SetLimit(1);  // no "Compile nodelist" lines on the screen
  return true;
}

// Floor: the file read once into memory, its lines counted.
void BM_NodelistReadFloor(benchmark::State& state) {
  NodelistInfo info;
  if (!Prepare(state, &info)) return;
  size_t bytes = 0;
  for (auto _ : state) {
    std::unique_ptr<File> f;
    if (!Os().Open(info.Name(), OpenMode::kRead, &f, nullptr)) state.SkipWithError("open");
    std::string all;
    FileStat st;
    if (Os().Stat(info.Name(), &st, nullptr)) all.reserve(st.size + 1);
    char buf[65536];
    long n;
    while ((n = f->Read(buf, sizeof buf, nullptr)) > 0) all.append(buf, static_cast<size_t>(n));
    size_t lines = 0;
    for (const char* p = all.data(), *end = p + all.size();
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))));
         ++p) {
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
    bytes = all.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_NodelistReadFloor)->Unit(benchmark::kMillisecond);

// The compile itself: reading, every record, the serialised tree.
void BM_NodelistCompileTree(benchmark::State& state) {
  NodelistInfo info;
  if (!Prepare(state, &info)) return;
  for (auto _ : state) {
    NodelistCompiler c;
    if (!c.CompileFile(info)) state.SkipWithError("compile failed");
    std::string tree;
    c.Serialise(&tree);
    benchmark::DoNotOptimize(tree.data());
  }
}
BENCHMARK(BM_NodelistCompileTree)->Unit(benchmark::kMillisecond);

void SetUpNodelists(const NodelistInfo& info) {
  ResetSettings();
  g_nodelists.Clear();
  g_nodelist_checks_off = false;
  Os().MakeDir(kBenchDir, nullptr);
  g_nodelists.SetIndexFile(std::string(kBenchDir) + "/sulvex.ndl");
  g_nodelists.Add(info);
}

// NodeLists::Compile: the compile plus writing the index file and renaming it into place.
void BM_NodelistCompileIndex(benchmark::State& state) {
  NodelistInfo info;
  if (!Prepare(state, &info)) return;
  SetUpNodelists(info);
  for (auto _ : state) {
    if (!g_nodelists.Compile()) state.SkipWithError("compile failed");
  }
}
BENCHMARK(BM_NodelistCompileIndex)->Unit(benchmark::kMillisecond);

// NodeLists::Load of an index that matches: the check, the read and the tree.
void BM_NodelistLoadIndex(benchmark::State& state) {
  NodelistInfo info;
  if (!Prepare(state, &info)) return;
  SetUpNodelists(info);
  if (!g_nodelists.Compile()) state.SkipWithError("compile failed");
  for (auto _ : state) {
    if (!g_nodelists.Load()) state.SkipWithError("load failed");
  }
  state.counters["entries"] = static_cast<double>(g_nodelists.Tree().EntryCount());
}
BENCHMARK(BM_NodelistLoadIndex)->Unit(benchmark::kMillisecond);

// Addresses of the list (nodes, points, hubs' groups) and some that are not in it.
std::vector<FtnAddr> Sample(size_t n) {
  const NodelistTree& t = g_nodelists.Tree();
  std::vector<FtnAddr> listed;
  for (uint32_t z = t.Root(); t.At(z).value != kNodelistEnd; ++z) {
    for (uint32_t e = t.At(z).child; t.At(e).value != kNodelistEnd; ++e) {
      for (uint32_t f = t.At(e).child; f != NodelistTree::kNone && t.At(f).value != kNodelistEnd;
           ++f) {
        listed.emplace_back(EntryNumber(t.At(z).value), EntryNumber(t.At(e).value),
                            EntryNumber(t.At(f).value), 0);
      }
    }
  }
  std::mt19937 rng(42);
  std::vector<FtnAddr> out;
  for (size_t i = 0; i < n && !listed.empty(); ++i) {
    FtnAddr a = listed[rng() % listed.size()];
    if (i % 4 == 1) a.node = (a.node + 7919) & 0xFFFF;  // mostly missing
    if (i % 4 == 2) a.point = 1 + rng() % 5;
    out.push_back(a);
  }
  return out;
}

void BM_NodelistLookup(benchmark::State& state) {
  NodelistInfo info;
  if (!Prepare(state, &info)) return;
  SetUpNodelists(info);
  if (!g_nodelists.Load()) state.SkipWithError("load failed");
  g_cfg.check_points = kCheckPointsHard;
  std::vector<FtnAddr> addrs = Sample(4096);
  size_t i = 0, listed = 0;
  for (auto _ : state) {
    listed += g_nodelists.Lookup(addrs[i++ & 4095]) != kNotListed;
  }
  benchmark::DoNotOptimize(listed);
}
BENCHMARK(BM_NodelistLookup);

void BM_NodelistBelongsTo(benchmark::State& state) {
  NodelistInfo info;
  if (!Prepare(state, &info)) return;
  SetUpNodelists(info);
  if (!g_nodelists.Load()) state.SkipWithError("load failed");
  std::vector<FtnAddr> addrs = Sample(4096);
  // Masks of the same nets: the host's group, a hub's group, the region of the zone's nets.
  std::vector<FtnAddr> masks;
  for (size_t k = 0; k < addrs.size(); ++k) {
    FtnAddr m = addrs[(k * 31) % addrs.size()];
    m.point = kAddrPointCheck;
    if (k % 3 == 0) m.node = 0;
    masks.push_back(m);
  }
  size_t i = 0, in = 0;
  for (auto _ : state) {
    in += static_cast<size_t>(g_nodelists.BelongsTo(addrs[i & 4095], masks[i & 4095]));
    ++i;
  }
  benchmark::DoNotOptimize(in);
}
BENCHMARK(BM_NodelistBelongsTo);

}  // namespace
