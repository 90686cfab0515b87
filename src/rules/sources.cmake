# Files of src/rules: library sources, tests, benchmarks.
list(APPEND SULVEX_LIB_SRCS
  src/rules/masks_print.cc
  src/rules/masks_header.cc
  src/rules/masks_text.cc
  src/rules/attached_files.cc
  src/rules/action.cc
  src/rules/actions_attach.cc
  src/rules/actions_base.cc
  src/rules/actions_edit.cc
  src/rules/actions_file.cc
  src/rules/actions_header.cc
  src/rules/actions_route.cc
  src/rules/scan_dir.cc
  src/rules/do_list.cc
  src/rules/match_memo.cc
  src/rules/bad_messages.cc
)
list(APPEND SULVEX_TEST_SRCS
  src/rules/scan_dir_test.cc
  src/rules/attached_files_test.cc
  src/rules/action_test.cc
  src/rules/actions_attach_test.cc
  src/rules/actions_area_test.cc
  src/rules/actions_base_test.cc
  src/rules/actions_header_test.cc
  src/rules/actions_route_test.cc
  src/rules/actions_test.cc
  src/rules/masks_test.cc
  src/rules/bad_messages_test.cc
)
list(APPEND SULVEX_BENCH_SRCS
  src/rules/masks_bench.cc
)
