# Files of src/report: library sources, tests, benchmarks.
list(APPEND SULVEX_LIB_SRCS
  src/report/template.cc
  src/report/template_macros.cc
  src/report/traffic_log.cc
)
list(APPEND SULVEX_TEST_SRCS
  src/report/template_test.cc
  src/report/traffic_log_test.cc
)
list(APPEND SULVEX_BENCH_SRCS
)
