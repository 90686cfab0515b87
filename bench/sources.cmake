# Benchmark drivers that belong to no single folder.
list(APPEND SULVEX_BENCH_SRCS
  bench/rules_bench.cc
  bench/pkt_bench.cc
  bench/pkt_dir_scan_bench.cc
  bench/squish_bench.cc
  bench/jam_bench.cc
)
