#!/bin/sh
# The floors hold at link time too: no object of the library uses a symbol that only a higher
# floor defines (a function declared low and defined high would make the lower floors
# unusable alone). Reads the library's object files with nm; the floors, top first, are the
# SULVEX_FLOORS list of CMakeLists.txt. Prints every upward reference and fails, or prints
# one summary line and succeeds.
#
#   sh scripts/check_link_floors.sh SOURCE_ROOT OBJECT_DIR
#   (OBJECT_DIR: the library's object directory, e.g. build/CMakeFiles/sulvex_lib.dir)

root=$1
objdir=$2
floors=$(sed -n 's/^set(SULVEX_FLOORS \(.*\))$/\1/p' "$root/CMakeLists.txt")
if [ -z "$floors" ] || [ ! -d "$objdir/src" ]; then
  echo "link-floors: no SULVEX_FLOORS list in $root/CMakeLists.txt or no objects in $objdir" >&2
  exit 2
fi

# "D floor symbol" for every global definition, "U floor symbol source" for every reference.
list="${TMPDIR:-/tmp}/link-floors.$$"
objects=0
for floor in $floors; do
  # The floor's library sources as its sources.cmake lists them (stale objects do not count).
  srcs=$(awk '/SULVEX_LIB_SRCS/ { on = 1; next } on && /\)/ { on = 0 } on && $1 ~ /^src\// { print $1 }' \
         "$root/src/$floor/sources.cmake")
  for src in $srcs; do
    o="$objdir/$src.o"
    if [ ! -f "$o" ]; then
      echo "link-floors: no object $o (build the library first)" >&2
      rm -f "$list"
      exit 2
    fi
    objects=$((objects + 1))
    nm -g --defined-only "$o" | awk -v f="$floor" 'NF >= 3 { print "D", f, $3 }'
    nm -u "$o" | awk -v f="$floor" -v s="$src" '{ print "U", f, $NF, s }'
  done
done > "$list"

report="$list.report"
awk -v floors="$floors" -v objects="$objects" '
  BEGIN { n = split(floors, l, " "); for (i = 1; i <= n; i++) rank[l[i]] = n - i }
  # A symbol defined on several floors (inline functions, templates) counts for the lowest.
  $1 == "D" { if (!($3 in home) || rank[$2] < rank[home[$3]]) home[$3] = $2; next }
  { uses[++u] = $0 }
  END {
    for (k = 1; k <= u; k++) {
      split(uses[k], p, " ")
      if ((p[3] in home) && rank[home[p[3]]] > rank[p[2]]) {
        printf "link-floors: %s uses %s, defined only in %s (above %s)\n", p[4], p[3], home[p[3]], p[2]
        bad = 1
      }
    }
    if (bad) exit 1
    printf "link-floors: %d objects, every symbol they use is defined on their floor or below\n", objects
  }
' "$list" > "$report"
status=$?
c++filt < "$report"
rm -f "$list" "$report"
exit $status
