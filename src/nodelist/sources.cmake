# Files of src/nodelist: library sources, tests, benchmarks.
list(APPEND SULVEX_LIB_SRCS
  src/nodelist/nodelist_query.cc
  src/nodelist/nodelist_set.cc
)
list(APPEND SULVEX_TEST_SRCS
)
list(APPEND SULVEX_BENCH_SRCS
)
