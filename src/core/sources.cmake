# Files of src/core: library sources, tests, benchmarks. (main.cc is the program's own.)
list(APPEND SULVEX_LIB_SRCS
  src/core/checkpoint.cc
  src/core/settings.cc
  src/core/times.cc
  src/core/timestamp_file.cc
  src/core/semaphore.cc
)
list(APPEND SULVEX_TEST_SRCS
)
list(APPEND SULVEX_BENCH_SRCS
)
