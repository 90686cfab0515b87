# Files of src/nodelist: library sources, tests, benchmarks.
list(APPEND SULVEX_LIB_SRCS
  src/nodelist/addr_mask.cc
  src/nodelist/day_number.cc
  src/nodelist/nodelist_compiler.cc
  src/nodelist/nodelist_info.cc
  src/nodelist/nodelist_query.cc
  src/nodelist/nodelist_set.cc
  src/nodelist/nodelist_tree.cc
  src/nodelist/nodelists.cc
)
list(APPEND SULVEX_TEST_SRCS
  src/nodelist/addr_mask_test.cc
  src/nodelist/day_number_test.cc
  src/nodelist/nodelist_compiler_test.cc
  src/nodelist/nodelist_query_test.cc
  src/nodelist/nodelist_tree_test.cc
  src/nodelist/nodelists_test.cc
)
list(APPEND SULVEX_BENCH_SRCS
  src/nodelist/nodelist_bench.cc
)
