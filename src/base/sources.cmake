# Files of src/base: library sources, tests, benchmarks.
list(APPEND SULVEX_LIB_SRCS
  src/base/msg_base.cc
  src/base/global_bases.cc
  src/base/msg_base_create.cc
  src/base/msg_dir_base.cc
  src/base/squish_base.cc
  src/base/pkt_dir_base.cc
  src/base/pkt_dir_rewrite.cc
  src/base/msg_table.cc
)
list(APPEND SULVEX_TEST_SRCS
  src/base/msg_file_builder.cc
  src/base/msg_dir_base_test.cc
  src/base/msg_dir_base_barrier_test.cc
  src/base/base_contract_test.cc
  src/base/squish_base_test.cc
  src/base/pkt_dir_base_test.cc
)
list(APPEND SULVEX_BENCH_SRCS
  src/base/msg_dir_base_bench.cc
)
