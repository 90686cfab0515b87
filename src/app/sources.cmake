# Files of src/app: library sources, tests, benchmarks. (main.cc is the program's own,
# test_main.cc the test binary's.)
list(APPEND SULVEX_LIB_SRCS
  src/app/run.cc
  src/app/run_context.cc
)
list(APPEND SULVEX_TEST_SRCS
  src/app/test_main.cc
  src/app/run_context_test.cc
)
list(APPEND SULVEX_BENCH_SRCS
)
