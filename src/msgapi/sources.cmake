# Files of src/msgapi: library sources, tests, benchmarks.
list(APPEND SULVEX_LIB_SRCS
  src/msgapi/msgapi.cc
  src/msgapi/msgapi_text.cc
  src/msgapi/msgapi_open.cc
  src/msgapi/jam_area.cc
  src/msgapi/jam_convert.cc
  src/msgapi/jam_format.cc
  src/msgapi/jam_store.cc
  src/msgapi/squish_area.cc
  src/msgapi/squish_check.cc
  src/msgapi/squish_format.cc
  src/msgapi/squish_msg.cc
)
list(APPEND SULVEX_TEST_SRCS
  src/msgapi/msgapi_test.cc
  src/msgapi/msgapi_view_test.cc
  src/msgapi/squish_area_test.cc
  src/msgapi/jam_area_test.cc
  src/msgapi/jam_convert_test.cc
  src/msgapi/jam_damage_test.cc
  src/msgapi/jam_format_test.cc
  src/msgapi/jam_fixture_test.cc
)
list(APPEND SULVEX_BENCH_SRCS
)
