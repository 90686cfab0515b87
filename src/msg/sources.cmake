# Files of src/msg: library sources, tests, benchmarks.
list(APPEND SULVEX_LIB_SRCS
  src/msg/ftn_addr.cc
  src/msg/cmsg.cc
  src/msg/kludges.cc
  src/msg/msg_serial.cc
  src/msg/msg_text.cc
  src/msg/msg_write.cc
  src/msg/msg_via.cc
  src/msg/own_addr.cc
  src/msg/attached_names.cc
)
list(APPEND SULVEX_TEST_SRCS
  src/msg/cmsg_test.cc
  src/msg/find_byte_test.cc
  src/msg/kludge_names_test.cc
  src/msg/kludges_test.cc
  src/msg/msg_body_test.cc
  src/msg/msg_text_test.cc
  src/msg/msg_text_fuzz_test.cc
  src/msg/ftn_addr_test.cc
  src/msg/own_addr_test.cc
  src/msg/attached_names_test.cc
)
list(APPEND SULVEX_BENCH_SRCS
  src/msg/msg_text_bench.cc
)
