# Files of src/outbound: library sources, tests, benchmarks.
list(APPEND SULVEX_LIB_SRCS
  src/outbound/passwords.cc
)
list(APPEND SULVEX_TEST_SRCS
)
list(APPEND SULVEX_BENCH_SRCS
)
