# Files of src/config: library sources, tests, benchmarks.
list(APPEND SULVEX_LIB_SRCS
)
list(APPEND SULVEX_TEST_SRCS
)
list(APPEND SULVEX_BENCH_SRCS
)
