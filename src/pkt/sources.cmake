# Files of src/pkt: library sources, tests, benchmarks.
list(APPEND SULVEX_LIB_SRCS
  src/pkt/passwords.cc
  src/pkt/pkt_format.cc
  src/pkt/pkt_file_bytes.cc
  src/pkt/pkt_reader.cc
  src/pkt/pkt_writer.cc
)
list(APPEND SULVEX_TEST_SRCS
  src/pkt/pkt_file_bytes_test.cc
  src/pkt/pkt_format_test.cc
)
list(APPEND SULVEX_BENCH_SRCS
  src/pkt/pkt_reader_bench.cc
)
