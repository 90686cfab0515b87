#!/bin/sh
# Runs the suite of one build directory with ctest and then names every skipped test with the
# reason it gave (GTEST_SKIP() << reason), which ctest's summary leaves out, and ends with one
# line of counts ("ctest: N passed, N failed, N skipped"). The exit status is ctest's.
# Usage: run_ctest.sh BUILD_DIR JOBS
build=$1
jobs=${2:-4}
cd "$build" || exit 1
out=Testing/run_ctest.out
mkdir -p Testing
{ ctest --output-on-failure -j"$jobs"; echo $? > Testing/run_ctest.status; } 2>&1 | tee "$out"
status=$(cat Testing/run_ctest.status)
log=Testing/Temporary/LastTest.log
if [ -f "$log" ]; then
  # A skipped test's output holds "<file>:<line>: Skipped" and then its reason up to the
  # "[  SKIPPED ]" line (or an empty one); the test's name is on the "N/M Test: name" line.
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name) }
    reading && (/^$/ || /^\[  SKIPPED \]/) { print "  " name ": " reason; reading = 0; next }
    reading { reason = reason (reason == "" ? "" : " ") $0; next }
    /: Skipped$/ { reading = 1; reason = "" }
  ' "$log" | sort -u > Testing/skipped.txt
  if [ -s Testing/skipped.txt ]; then
    echo "Skipped tests and their reasons:"
    cat Testing/skipped.txt
  fi
fi
# ctest counts a skipped test among the passed ones.
total=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$out" | tail -1)
failed=$(sed -n 's/.* \([0-9]*\) tests failed out of [0-9]*$/\1/p' "$out" | tail -1)
skipped=$(grep -c '(Skipped)$' "$out")
if [ -n "$total" ] && [ -n "$failed" ]; then
  echo "ctest: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
fi
exit "$status"
