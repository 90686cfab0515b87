# Files of src/rules: library sources, tests, benchmarks.
list(APPEND SULVEX_LIB_SRCS
  src/rules/own_addr.cc
)
list(APPEND SULVEX_TEST_SRCS
)
list(APPEND SULVEX_BENCH_SRCS
)
