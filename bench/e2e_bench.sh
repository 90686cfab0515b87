#!/bin/sh
# End-to-end benchmark: the Release `sulvex -c` on generated *.MSG netmail (about 2 KB a
# message), warm cache, against C floors that make only the system calls each job needs, and
# crashmail's SCAN where crashmail is installed. Run by `make bench`; not part of the tests.
#
#   bench/e2e_bench.sh [BUILD_DIR]        (default: build/ beside this directory)
#
# Jobs: Ignore (one mask), 50 DoLists of mixed masks, Move to another *.MSG base, Delete;
# then peak memory on MEM_N messages and the cost per message of a Move from 10,000 up.
# Every job runs ROUNDS times, the programs of one job interleaved in alternating order; the
# table gives medians. Runs on a tmpfs when one can be mounted (a private mount namespace
# through `unshare -m`, which needs root; else /dev/shm) and on the disk of the working
# directory. Settings (environment):
#   N=100000 ROUNDS=5            tmpfs jobs
#   DISK_N=$N DISK_ROUNDS=3      disk jobs (sulvex syncs; the floor and crashmail do not)
#   MEM_N=300000                 peak memory job (tmpfs)
#   SCALE="10000 100000 300000"  message counts of the per-message cost of a Move (tmpfs)
#   PLACES="tmpfs disk"          where to run
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
N=${N:-100000}
ROUNDS=${ROUNDS:-5}
DISK_N=${DISK_N:-$N}
DISK_ROUNDS=${DISK_ROUNDS:-3}
MEM_N=${MEM_N:-300000}
SCALE=${SCALE:-"10000 100000 300000"}
PLACES=${PLACES:-"tmpfs disk"}
export N ROUNDS DISK_N DISK_ROUNDS MEM_N SCALE

# ---------------------------------------------------------------------------------------
# One place: every job in directory $1 (labelled $2) with $3 messages, $4 rounds; $5 = 1 adds
# the memory and scaling jobs. Needs $TOOLS and $SULVEX.
bench_in() {
  dir=$1 label=$2 n=$3 rounds=$4 extra=$5
  work=$dir/work
  rm -rf "$work"
  mkdir -p "$work"
  crash=""
  if command -v crashmail >/dev/null 2>&1; then crash=crashmail; fi

  configs "$work"
  : > "$work/times"

  gen_fresh() {  # $1 = message count
    rm -rf "$work/net" "$work/dest" "$work/cm/out" "$work/cm/tmp"
    mkdir -p "$work/dest" "$work/cm/out" "$work/cm/tmp" "$work/cm/pkt" "$work/cm/in"
    rm -f "$work/cm/cm.log" "$work/cm/cm.dupes" "$work/cm/cm.stats" "$work/sulvex.log"
    "$TOOLS" gen "$work/net" 1 "$1"
    # On the disk the mail is on the disk before a job starts, as mail that waits in a netmail
    # directory is: else a floor that removes it removes files that never got their blocks.
    if [ "$label" = disk ]; then sync; fi
  }
  timed() {  # $1 = job, $2 = program, then the command; appends "job program seconds kib"
    job=$1 prog=$2
    shift 2
    set -- $("$TOOLS" run "$work/out.txt" "$work/err.txt" "$@")
    if [ "$3" != 0 ]; then
      echo "$label $job $prog failed with status $3:" >&2
      tail -n 5 "$work/err.txt" "$work/out.txt" >&2
      exit 1
    fi
    echo "$job $prog $1 $2" >> "$work/times"
  }
  run_job() {  # $1 = job, $2 = program, $3 = message count
    case "$1:$2" in
      ignore:floor|dolists:floor) timed "$1" floor "$TOOLS" read "$work/net" ;;
      move:floor) gen_fresh "$3"; timed "$1" floor "$TOOLS" move "$work/net" "$work/dest" ;;
      delete:floor) gen_fresh "$3"; timed "$1" floor "$TOOLS" delete "$work/net" ;;
      move:crashmail) gen_fresh "$3"; timed "$1" crashmail crashmail SETTINGS "$work/cm/cm.prefs" SCAN ;;
      ignore:sulvex|dolists:sulvex) timed "$1" sulvex "$SULVEX" -c "$work/$1.cfg" ;;
      move:sulvex|delete:sulvex) gen_fresh "$3"; timed "$1" sulvex "$SULVEX" -c "$work/$1.cfg" ;;
    esac
  }

  echo "== $label: $n messages, $rounds rounds ($(df -T "$work" | awk 'NR==2 {print $2}'))" >&2
  r=1
  while [ "$r" -le "$rounds" ]; do
    for job in ignore dolists move delete; do
      progs="floor sulvex"
      [ "$job" = move ] && [ -n "$crash" ] && progs="floor sulvex crashmail"
      [ $((r % 2)) = 0 ] && progs=$(echo "$progs" | awk '{for (i = NF; i > 0; i--) printf "%s ", $i}')
      [ "$job" = ignore ] && gen_fresh "$n"
      for p in $progs; do run_job "$job" "$p" "$n"; done
    done
    echo "   round $r done" >&2
    r=$((r + 1))
  done
  report "$label" "$n"

  if [ "$extra" = 1 ]; then
    : > "$work/times"
    gen_fresh "$MEM_N"
    for p in floor sulvex; do run_job ignore "$p" "$MEM_N"; done
    [ -n "$crash" ] && run_job move crashmail "$MEM_N"
    echo
    echo "Peak memory, $MEM_N messages ($label): Ignore job; crashmail SCAN"
    awk '{printf "  %-10s %-9s %7.1f MB\n", $1, $2, $4 / 1024}' "$work/times"
    echo
    echo "Move, cost per message ($label, median of 3):"
    for s in $SCALE; do
      : > "$work/times"
      for k in 1 2 3; do run_job move sulvex "$s"; run_job move floor "$s"; done
      for p in sulvex floor; do
        awk -v p="$p" -v s="$s" '$2 == p {print $3}' "$work/times" | sort -n |
          awk -v p="$p" -v s="$s" '{v[NR] = $1} END {m = v[int((NR + 1) / 2)];
            printf "  %7d messages  %-7s %7.3f s  %6.2f us/message\n", s, p, m, m * 1e6 / s}'
      done
    done
  fi
  rm -rf "$work"
}

# Medians of $work/times as a table.
report() {
  label=$1 n=$2
  echo
  echo "| job ($label, N = $n) | sulvex | floor | crashmail | sulvex / floor | sulvex peak MB |"
  echo "|---|---|---|---|---|---|"
  for job in ignore dolists move delete; do
    med() {
      awk -v j="$job" -v p="$1" -v c="$2" '$1 == j && $2 == p {print $c}' "$work/times" |
        sort -n | awk '{v[NR] = $1} END {if (NR) print v[int((NR + 1) / 2)]; else print "-"}'
    }
    s=$(med sulvex 3) f=$(med floor 3) c=$(med crashmail 3) m=$(med sulvex 4)
    awk -v j="$job" -v s="$s" -v f="$f" -v c="$c" -v m="$m" 'BEGIN {
      printf "| %s | %s s | %s s | %s | %.2f | %.1f |\n", j, s, f,
             (c == "-" ? "-" : c " s"), s / f, m / 1024 }'
  done
}

# The configurations of the jobs and crashmail's, in $1.
configs() {
  w=$1
  head="Address: 2:5020/1\nSysopName: \"Bench Sysop\"\nLogFile: \"$w/sulvex.log\"\n"
  printf "${head}NoLogIgnore\nScanDir: \"$w/net\"\nMask: * * * * * *\nAction: Ignore\n" \
    > "$w/ignore.cfg"
  {
    printf "${head}NoLogIgnore\nScanDir: \"$w/net\"\n"
    i=0
    while [ $i -lt 49 ]; do
      case $((i % 5)) in
        0) echo "Mask: * 2:$((100 + i))/* * * * *" ;;
        1) echo "Mask: \"Nobody $i\" * * * \"*\" +p-k" ;;
        2) echo "KludgeMask: \"*MSGID*\" \"*5020/$((1000 + i)) *\" 1" ;;
        3) echo "BodyMask: \"*zebra$i*\" * *" ;;
        4) echo "Mask: * * \"Sysop\" * \"*quux$i*\" *"; echo "+KludgeMask: \"*PID*\" \"*\" *" ;;
      esac
      echo "Action: Ignore"
      i=$((i + 1))
    done
    echo "Mask: * * * * * *"
    echo "Action: Ignore"
  } > "$w/dolists.cfg"
  printf "${head}ScanDir: \"$w/net\"\nMask: * * * * * *\nAction: Move \"$w/dest\"\n" \
    > "$w/move.cfg"
  printf "${head}ScanDir: \"$w/net\"\nMask: * * * * * *\nAction: Delete\n" > "$w/delete.cfg"
  mkdir -p "$w/cm"
  cat > "$w/cm/cm.prefs" <<EOF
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
ROUTE "2:5020/2.*" "2:5020/2.0" 2:5020/1.0
ROUTE "*:*/*.*" "2:5020/2.0" 2:5020/1.0
NETMAIL "NETMAIL" 2:5020/1.0 MSG "$w/net"
AREA "BAD" 2:5020/1.0 MSG "$w/cm/bad"
EOF
}

# ---------------------------------------------------------------------------------------
if [ "${1:-}" = --inner ]; then
  # Inside a private mount namespace: a tmpfs over $2, then the jobs there.
  mount -t tmpfs -o size=8g sulvex-bench "$2"
  bench_in "$2" tmpfs "$N" "$ROUNDS" 1
  exit 0
fi

build=${1:-$root/build}
SULVEX=$build/sulvex
[ -x "$SULVEX" ] || { echo "no $SULVEX: build the release first (make)" >&2; exit 1; }
scratch=$(mktemp -d "$PWD/.sulvex-e2e-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
TOOLS=$scratch/e2e_tools
${CC:-cc} -O2 -o "$TOOLS" "$here/e2e_tools.c"
export TOOLS SULVEX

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
        shm=$(mktemp -d /dev/shm/sulvex-e2e-bench.XXXXXX)
        bench_in "$shm" tmpfs "$N" "$ROUNDS" 1
        rm -rf "$shm"
      else
        echo "no tmpfs can be mounted here: tmpfs jobs skipped" >&2
      fi
      ;;
    disk) bench_in "$scratch" disk "$DISK_N" "$DISK_ROUNDS" 0 ;;
  esac
done
