#!/bin/sh
# The library holds the program only: test doubles (fault-injecting and forwarding platforms)
# and test helpers are compiled into the test binary alone. Fails when the library's symbols
# name any of them.
#
#   sh scripts/check_library_has_no_test_code.sh LIBRARY.a

lib=$1
if [ ! -f "$lib" ]; then
  echo "library-has-no-test-code: no library '$lib'" >&2
  exit 2
fi
found=$(nm -C "$lib" | grep -E 'FaultPlatform|ForwardingPlatform|TempDir|LogCapture|RunProgram|MsgSpec|TestStatements|testing::' |
        sort -u)
if [ -n "$found" ]; then
  echo "library-has-no-test-code: $lib defines or uses test code:"
  echo "$found"
  exit 1
fi
echo "library-has-no-test-code: $lib holds no test doubles or test helpers"
