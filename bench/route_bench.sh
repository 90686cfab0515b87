#!/bin/sh
# Routing benchmark: the Release `sulvex -c` routing generated *.MSG netmail into the outbound
# (about 2 KB a message, 2% of 10 to 50 KB, to 500 nodes and 100 points in two zones), against
# a C floor that reads each message, appends it to its destination's file and deletes it, and
# crashmail's SCAN routing the same way where crashmail is installed. Run by `make bench`; not
# part of the tests.
#
#   bench/route_bench.sh [BUILD_DIR]        (default: build/ beside this directory)
#
# Jobs: (a) Route Normal to one hub, (b) Route Normal %.0, direct to each node (points to their
# boss nodes). Every job runs ROUNDS times, its programs interleaved in alternating order, each
# on a freshly generated base; the tables give medians of the wall time and of the processor
# time (user + system, steadier on a shared machine). Runs on a tmpfs (a private mount
# namespace through `unshare -m` when root, else /dev/shm) and on the disk of the working
# directory, where sulvex syncs every packet before it deletes the message and neither the
# floor nor crashmail syncs. Settings (environment):
#   COUNTS="10000 100000" ROUNDS=5      tmpfs jobs
#   DISK_COUNTS="10000" DISK_ROUNDS=3   disk jobs
#   PLACES="tmpfs disk"
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
COUNTS=${COUNTS:-"10000 100000"}
ROUNDS=${ROUNDS:-5}
DISK_COUNTS=${DISK_COUNTS:-"10000"}
DISK_ROUNDS=${DISK_ROUNDS:-3}
PLACES=${PLACES:-"tmpfs disk"}
export COUNTS ROUNDS DISK_COUNTS DISK_ROUNDS

# Every job in directory $1 (labelled $2) for the message counts $3, $4 rounds each.
bench_in() {
  dir=$1 label=$2 counts=$3 rounds=$4
  work=$dir/route-work
  rm -rf "$work"
  mkdir -p "$work"
  crash=""
  if command -v crashmail >/dev/null 2>&1; then crash=crashmail; fi
  configs "$work"
  echo "== $label ($(df -T "$work" | awk 'NR==2 {print $2}'))" >&2
  for n in $counts; do
    : > "$work/times"
    r=1
    while [ "$r" -le "$rounds" ]; do
      for job in hub direct; do
        progs="floor sulvex"
        [ -n "$crash" ] && progs="floor sulvex crashmail"
        [ $((r % 2)) = 0 ] && progs=$(echo "$progs" | awk '{for (i = NF; i > 0; i--) printf "%s ", $i}')
        for p in $progs; do
          fresh "$n"
          case "$job:$p" in
            hub:floor) timed "$job" floor "$ROUTE_TOOLS" floor1 "$work/net" "$work/fl" ;;
            direct:floor) timed "$job" floor "$ROUTE_TOOLS" floor "$work/net" "$work/fl" ;;
            *:sulvex) timed "$job" sulvex "$SULVEX" -c "$work/$job.cfg" ;;
            *:crashmail) timed "$job" crashmail crashmail SETTINGS "$work/cm/$job.prefs" SCAN ;;
          esac
          check "$job" "$p" "$n"
        done
      done
      echo "   $n messages: round $r done" >&2
      r=$((r + 1))
    done
    report "$label" "$n"
  done
  rm -rf "$work"
}

fresh() {  # a new base of $1 messages, empty outbounds
  rm -rf "$work/net" "$work/out" "$work/out.001" "$work/fl" "$work/cm/out" "$work/cm/out.001" \
         "$work/cm/tmp" "$work/cm/cm.dupes" "$work/cm/cm.log" "$work/sulvex.log"
  mkdir -p "$work/out" "$work/fl" "$work/cm/out" "$work/cm/tmp" "$work/cm/pkt" "$work/cm/in"
  "$ROUTE_TOOLS" gen "$work/net" "$1"
}

timed() {  # $1 = job, $2 = program, then the command; appends "job program wall processor"
  job=$1 prog=$2
  shift 2
  set -- $("$ROUTE_TOOLS" run "$work/stdout.txt" "$work/stderr.txt" "$@")
  if [ "$3" != 0 ]; then
    echo "$label $job $prog failed with status $3:" >&2
    tail -n 5 "$work/stderr.txt" "$work/stdout.txt" >&2
    exit 1
  fi
  echo "$job $prog $1 $2" >> "$work/times"
}

check() {  # sulvex must have routed every message (crashmail keeps its exported ones)
  if [ "$2" = sulvex ] && [ -n "$(ls "$work/net")" ]; then
    echo "$label $1 sulvex left messages in the base:" >&2
    tail -n 5 "$work/sulvex.log" >&2
    exit 1
  fi
}

report() {
  label=$1 n=$2
  # Wall time (column 3), then processor time, user + system (column 4): on a machine shared
  # with other work the second varies less.
  for col in 3 4; do
    what="wall"
    [ "$col" = 4 ] && what="processor"
    echo
    echo "| $label, N = $n, $what time | sulvex | msg/s | floor | sulvex / floor | crashmail | sulvex vs crashmail msg/s |"
    echo "|---|---|---|---|---|---|---|"
    for job in hub direct; do
      med() {
        awk -v j="$job" -v p="$1" -v c="$col" '$1 == j && $2 == p {print $c}' "$work/times" |
          sort -n | awk '{v[NR] = $1} END {if (NR) print v[int((NR + 1) / 2)]; else print "-"}'
      }
      s=$(med sulvex) f=$(med floor) c=$(med crashmail)
      awk -v j="$job" -v n="$n" -v s="$s" -v f="$f" -v c="$c" 'BEGIN {
        printf "| (%s) %s | %.3f s | %.0f | %.3f s | %.2f | %s | %s |\n",
               (j == "hub" ? "a" : "b"), (j == "hub" ? "Route Normal to one hub" : "Route Normal %.0"),
               s, n / s, f, s / f, (c == "-" ? "-" : sprintf("%.3f s", c)),
               (c == "-" ? "-" : sprintf("%.2fx", c / s)) }'
    done
  done
}

configs() {
  w=$1
  head="Address: 2:5020/1\nSysopName: \"Bench Sysop\"\nLogFile: \"$w/sulvex.log\"\nOutbound: \"$w/out\"\n"
  printf "${head}ScanDir: \"$w/net\"\nMask: * * * * * *\nAction: Route Normal 2:5020/2\n" > "$w/hub.cfg"
  printf "${head}ScanDir: \"$w/net\"\nMask: * * * * * *\nAction: Route Normal %%.0\n" > "$w/direct.cfg"
  mkdir -p "$w/cm"
  for job in hub direct; do
    case $job in
      hub) route='ROUTE "*:*/*.*" "2:5020/2.0" 2:5020/1.0' ;;
      direct) route='ROUTE "*:*/*.*" "*:*/*.0" 2:5020/1.0' ;;
    esac
    cat > "$w/cm/$job.prefs" <<EOF2
SYSOP "Bench Sysop"
LOGFILE "$w/cm/cm.log"
LOGLEVEL 1
DUPEFILE "$w/cm/cm.dupes" 200
DUPEMODE BAD
DEFAULTZONE 2
INBOUND "$w/cm/in"
OUTBOUND "$w/cm/out"
TEMPDIR "$w/cm/tmp"
CREATEPKTDIR "$w/cm/tmp"
PACKETDIR "$w/cm/pkt"
STATSFILE "$w/cm/cm.stats"
AKA 2:5020/1.0
DOMAIN "fidonet"
NODE 2:5020/2.0 "" ""
$route
NETMAIL "NETMAIL" 2:5020/1.0 MSG "$w/net"
AREA "BAD" 2:5020/1.0 MSG "$w/cm/bad"
EOF2
  done
}

if [ "${1:-}" = --inner ]; then
  # Inside a private mount namespace: a tmpfs over $2, then the jobs there.
  mount -t tmpfs -o size=12g sulvex-route-bench "$2"
  bench_in "$2" tmpfs "$COUNTS" "$ROUNDS"
  exit 0
fi

build=${1:-$root/build}
SULVEX=$build/sulvex
[ -x "$SULVEX" ] || { echo "no $SULVEX: build the release first (make)" >&2; exit 1; }
scratch=$(mktemp -d "$PWD/.sulvex-route-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
ROUTE_TOOLS=$scratch/route_tools
${CC:-cc} -O2 -o "$ROUTE_TOOLS" "$here/route_tools.c"
export ROUTE_TOOLS SULVEX

echo "Machine: $(nproc) CPUs, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo)," \
     "$(awk '/MemTotal/ {printf "%.0f GB", $2 / 1048576}' /proc/meminfo) RAM, $(uname -sr)"
echo "crashmail: $(command -v crashmail || echo 'not installed')"

for place in $PLACES; do
  case $place in
    tmpfs)
      mkdir -p "$scratch/tmpfs"
      if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
        unshare -m sh "$0" --inner "$scratch/tmpfs"
      elif [ -w /dev/shm ] && df -T /dev/shm | grep -q tmpfs; then
        shm=$(mktemp -d /dev/shm/sulvex-route-bench.XXXXXX)
        bench_in "$shm" tmpfs "$COUNTS" "$ROUNDS"
        rm -rf "$shm"
      else
        echo "no tmpfs can be mounted here: tmpfs jobs skipped" >&2
      fi
      ;;
    disk) bench_in "$scratch" disk "$DISK_COUNTS" "$DISK_ROUNDS" ;;
  esac
done
