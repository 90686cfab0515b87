# Files of src/core: library sources, tests, benchmarks.
list(APPEND SULVEX_LIB_SRCS
  src/core/error_text.cc
  src/core/file_util.cc
  src/core/local_time.cc
  src/core/path.cc
  src/core/str_util.cc
  src/core/checkpoint.cc
  src/core/crash_report.cc
  src/core/log_stream.cc
  src/core/out_of_memory.cc
  src/core/platform.cc
  src/core/posix_platform.cc
  src/core/settings.cc
  src/core/times.cc
  src/core/timestamp_file.cc
  src/core/semaphore.cc
  src/core/held_flags.cc
  src/core/write_barrier.cc
  src/core/path_directory.cc
  src/core/wild_match.cc
  src/core/fido_date.cc
)
list(APPEND SULVEX_TEST_SRCS
  src/core/fault_platform.cc
  src/core/ind_bi_list_test.cc
  src/core/coding_test.cc
  src/core/held_flags_test.cc
  src/core/file_util_test.cc
  src/core/local_time_test.cc
  src/core/out_of_memory_test.cc
  src/core/path_test.cc
  src/core/str_util_test.cc
  src/core/fault_platform_test.cc
  src/core/log_stream_test.cc
  src/core/platform_test.cc
  src/core/test_util.cc
  src/core/test_util_test.cc
  src/core/times_test.cc
  src/core/timestamp_file_test.cc
  src/core/semaphore_test.cc
  src/core/wild_match_test.cc
  src/core/fido_date_test.cc
)
list(APPEND SULVEX_BENCH_SRCS
  src/core/wild_match_bench.cc
)
