#!/bin/sh
# The floors of the program: every folder of src/ includes only itself and folders below it,
# and no unit (a header with its source: foo.h and foo.cc) takes part in an include cycle. The floors, top first, are the
# SULVEX_FLOORS list of CMakeLists.txt. Prints every offending include and fails, or prints
# one summary line and succeeds.
#
#   sh scripts/check_layering.sh [SOURCE_ROOT]     (default: the checkout holding this script)

root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2

floors=$(sed -n 's/^set(SULVEX_FLOORS \(.*\))$/\1/p' CMakeLists.txt)
if [ -z "$floors" ]; then
  echo "layering: no SULVEX_FLOORS list in CMakeLists.txt" >&2
  exit 2
fi

# Every folder of src/ must be a floor.
status=0
for dir in src/*/; do
  name=$(basename "$dir")
  case " $floors " in
    *" $name "*) ;;
    *) echo "layering: src/$name is no floor (add it to SULVEX_FLOORS in CMakeLists.txt)"
       status=1 ;;
  esac
done

# One line per quoted include: "file<TAB>included path".
find src -type f \( -name '*.h' -o -name '*.cc' \) | LC_ALL=C sort | while read -r file; do
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file" |
    while read -r inc; do printf '%s\t%s\n' "$file" "$inc"; done
done > "${TMPDIR:-/tmp}/layering.$$"

awk -F '\t' -v floors="$floors" '
  BEGIN {
    n = split(floors, list, " ")
    for (i = 1; i <= n; i++) rank[list[i]] = n - i   # core is 0, app the highest
  }
  {
    file = $1; inc = $2
    split(file, fp, "/"); from = fp[2]
    split(inc, ip, "/"); to = ip[1]
    if (to in rank && rank[to] > rank[from]) {
      printf "layering: %s includes \"%s\": %s is above %s\n", file, inc, to, from
      bad = 1
    }
    unit = file; sub(/\.(h|cc)$/, "", unit)
    units[unit] = 1; files[file] = 1
    if (to in rank) {
      target = "src/" inc; sub(/\.(h|cc)$/, "", target)
      if (target != unit) edges[unit] = edges[unit] " " target
    }
  }
  # Depth-first search over the units; a unit met again on the current path closes a cycle.
  function visit(f,    k, m, parts, t, path) {
    state[f] = 1
    stack[++depth] = f
    m = split(edges[f], parts, " ")
    for (k = 1; k <= m; k++) {
      t = parts[k]
      if (state[t] == 1) {
        path = t
        for (j = depth; j >= 1 && stack[j] != t; j--) path = stack[j] " -> " path
        printf "layering: include cycle: %s -> %s\n", t, path
        bad = 1
      } else if (state[t] == 0 && (t in edges)) {
        visit(t)
      }
    }
    depth--
    state[f] = 2
  }
  END {
    for (u in units) if (state[u] == 0) visit(u)
    if (bad) exit 1
    printf "layering: %d files, every include downward, no include cycles (%s)\n", length(files), floors
  }
' "${TMPDIR:-/tmp}/layering.$$" || status=1
rm -f "${TMPDIR:-/tmp}/layering.$$"
exit $status
