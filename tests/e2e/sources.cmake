# End-to-end tests: they run the real sulvex binary (SULVEX_BINARY) on temporary directories.
list(APPEND SULVEX_TEST_SRCS
)
