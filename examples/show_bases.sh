#!/bin/sh
# Lists the messages of the example *.MSG bases: number, from, to and subject, read from the
# fixed header of each file (from name at byte 0, to name at 36, subject at 72).
field() { dd if="$1" bs=1 skip="$2" count="$3" 2>/dev/null | tr -d '\000'; }
for base in netmail personal; do
  echo "== $base/"
  for f in $(ls "$base" | grep -i '^[0-9]*\.msg$' | sort -n); do
    printf '  %-7s %-13s -> %-13s %s\n' "$f" "$(field "$base/$f" 0 36)" \
      "$(field "$base/$f" 36 36)" "$(field "$base/$f" 72 72)"
  done
done
