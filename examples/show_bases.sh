#!/bin/sh
# Lists the messages of the example *.MSG bases: number, from, to and subject, read from the
# fixed header of each file (from name at byte 0, to name at 36, subject at 72). Then lists the
# outbound: each file's size and, from its name (net and node in hex, then the flavour), the
# node the mailer will send it to.
field() { dd if="$1" bs=1 skip="$2" count="$3" 2>/dev/null | tr -d '\000'; }
for base in netmail personal; do
  echo "== $base/"
  for f in $(ls "$base" | grep -i '^[0-9]*\.msg$' | sort -n); do
    printf '  %-7s %-13s -> %-13s %s\n' "$f" "$(field "$base/$f" 0 36)" \
      "$(field "$base/$f" 36 36)" "$(field "$base/$f" 72 72)"
  done
done
echo "== outbound/"
[ -d outbound ] || { echo "  (no outbound: nothing was routed)"; exit 0; }
for f in $(ls outbound | sort); do
  name=${f%.*}
  case "$f" in
    *.[oO][uU][tT]) kind="normal packet" ;;
    *.[cC][uU][tT]) kind="crash packet" ;;
    *.[hH][uU][tT]) kind="hold packet" ;;
    *.[dD][uU][tT]) kind="direct packet" ;;
    *.[oOcChHdDfF][lL][oO]) kind="flow file" ;;
    *.[bB][sS][yY]) kind="busy flag" ;;
    *) kind="file" ;;
  esac
  case "$name" in
    [0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F])
      to=$(printf 'for %d/%d' "0x$(echo "$name" | cut -c1-4)" "0x$(echo "$name" | cut -c5-8)") ;;
    *) to="" ;;
  esac
  printf '  %-14s %6s bytes  %s %s\n' "$f" "$(wc -c < "outbound/$f" | tr -d ' ')" "$kind" "$to"
done
