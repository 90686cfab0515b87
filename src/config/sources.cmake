# Files of src/config: library sources, tests, benchmarks.
list(APPEND SULVEX_LIB_SRCS
  src/config/header_grammar.cc
  src/config/char_map.cc
  src/config/schedule_grammar.cc
  src/config/scandir_scope.cc
  src/config/rule_context.cc
  src/config/statement_table.cc
  src/config/statements_global.cc
  src/config/statements_scandir.cc
  src/config/statements_mask.cc
  src/config/statements_action.cc
  src/config/statements_bases.cc
  src/config/keywords.cc
  src/config/lexer.cc
  src/config/expand_env.cc
  src/config/config_error.cc
  src/config/parser.cc
  src/config/address_notation.cc
  src/config/base_setup.cc
  src/config/nodelist_name.cc
)
list(APPEND SULVEX_TEST_SRCS
  src/config/schedule_grammar_test.cc
  src/config/statements_scandir_test.cc
  src/config/statements_mask_test.cc
  src/config/char_map_test.cc
  src/config/statements_action_test.cc
  src/config/statements_bases_test.cc
  src/config/config_test_util.cc
  src/config/expand_env_test.cc
  src/config/lexer_test.cc
  src/config/parser_test.cc
  src/config/statements_global_test.cc
  src/config/base_setup_test.cc
)
list(APPEND SULVEX_BENCH_SRCS
)
