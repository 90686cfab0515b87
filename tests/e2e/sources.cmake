# End-to-end tests: they run the real sulvex binary (SULVEX_BINARY) on temporary directories.
list(APPEND SULVEX_TEST_SRCS
  tests/e2e/scan_e2e_test.cc
  tests/e2e/crashmail_msg_test.cc
  tests/e2e/crashmail_pkt_test.cc
  tests/e2e/binkd_outbound_test.cc
  tests/e2e/unpack_e2e_test.cc
  tests/e2e/actions_e2e_test.cc
  tests/e2e/cli_test.cc
  tests/e2e/settings_e2e_test.cc
  tests/e2e/attach_e2e_test.cc
  tests/e2e/route_e2e_test.cc
  tests/e2e/route_crashmail_test.cc
  tests/e2e/route_binkd_test.cc
  tests/e2e/pkt_base_e2e_test.cc
  tests/e2e/route_kill_test.cc
  tests/e2e/route_unpack_test.cc
  tests/e2e/msg_files.cc
  tests/e2e/failures_e2e_test.cc
  tests/e2e/nodelist_e2e_test.cc
  tests/e2e/jam_interop_test.cc
  tests/e2e/jam_e2e_test.cc
  tests/e2e/squish_e2e_test.cc
  tests/e2e/base_round_trip_e2e_test.cc
  tests/e2e/nodelist_route_e2e_test.cc
  tests/e2e/stop_signal_e2e_test.cc
  tests/e2e/move_kill_e2e_test.cc
)
