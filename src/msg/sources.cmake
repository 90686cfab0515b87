# Files of src/msg: library sources, tests, benchmarks.
list(APPEND SULVEX_LIB_SRCS
  src/msg/ftn_addr.cc
  src/msg/fido_date.cc
)
list(APPEND SULVEX_TEST_SRCS
  src/msg/ftn_addr_test.cc
  src/msg/fido_date_test.cc
)
list(APPEND SULVEX_BENCH_SRCS
)
