#!/bin/sh
# Runs the suite of one build directory with ctest and then names every skipped test with the
# reason it gave (GTEST_SKIP() << reason), which ctest's summary leaves out. The exit status is
# ctest's. Usage: run_ctest.sh BUILD_DIR JOBS
build=$1
jobs=${2:-4}
cd "$build" || exit 1
ctest --output-on-failure -j"$jobs"
status=$?
log=Testing/Temporary/LastTest.log
if [ -f "$log" ]; then
  # A skipped test's output holds "<file>:<line>: Skipped" and then its reason up to the
  # "[  SKIPPED ]" line (or an empty one); the test's name is on the "N/M Test: name" line.
  awk '
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name) }
    reading && (/^$/ || /^\[  SKIPPED \]/) { print "  " name ": " reason; reading = 0; next }
    reading { reason = reason (reason == "" ? "" : " ") $0; next }
    /: Skipped$/ { reading = 1; reason = "" }
  ' "$log" | sort -u > skipped.txt
  if [ -s skipped.txt ]; then
    echo "Skipped tests and their reasons:"
    cat skipped.txt
  fi
  rm -f skipped.txt
fi
exit $status
