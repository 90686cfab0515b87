# Files of src/outbound: library sources, tests, benchmarks.
list(APPEND SULVEX_LIB_SRCS
  src/outbound/busy_flag.cc
  src/outbound/flow_file.cc
  src/outbound/held_packets.cc
  src/outbound/outbound_name.cc
  src/outbound/pkt.cc
  src/outbound/unpack.cc
)
list(APPEND SULVEX_TEST_SRCS
  src/outbound/outbound_name_test.cc
  src/outbound/flow_file_test.cc
  src/outbound/held_packets_test.cc
  src/outbound/pkt_test.cc
  src/outbound/unpack_test.cc
)
list(APPEND SULVEX_BENCH_SRCS
)
