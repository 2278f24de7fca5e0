#!/usr/bin/env bash
# Refuses a circle of calls among object files: file A calls a function (or uses data) that file B defines,
# and B, directly or through others, calls back into A. Only global, non-weak definitions count, so inline
# functions and template copies that every file carries tie no files together.
#
#   check_call_circles.sh OBJECT...
#
# Prints the files of each circle and exits 1 when there is one.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 OBJECT..." >&2
  exit 2
fi

edges=$(
  for obj in "$@"; do
    name=$(basename "$obj")
    name=${name%.o}
    name=${name%.cpp}
    nm -g --defined-only "$obj" | awk -v f="$name" '$2 ~ /^[TDBR]$/ { print "D", $3, f }'
    nm -u "$obj" | awk -v f="$name" '{ print "U", $2, f }'
  done | awk '
    $1 == "D" { definer[$2] = $3; next }
    { used[NR] = $2; user[NR] = $3 }
    END {
      for (i in used) {
        d = definer[used[i]]
        if (d != "" && d != user[i]) print user[i], d
      }
    }' | sort -u
)

# Every file stands for itself, so a file without calls to the others still appears in the order.
order_input=$(
  for obj in "$@"; do
    name=$(basename "$obj")
    name=${name%.o}
    name=${name%.cpp}
    echo "$name $name"
  done
  printf '%s\n' "$edges"
)
if ! tsort_out=$(printf '%s\n' "$order_input" | tsort 2>&1 >/dev/null); then
  echo "call circle among the files:" >&2
  printf '%s\n' "$tsort_out" | sed -n 's/^tsort: //p' >&2
  echo "calls between the files (caller callee):" >&2
  printf '%s\n' "$edges" >&2
  exit 1
fi
if [ -n "$tsort_out" ]; then
  echo "call circle among the files:" >&2
  printf '%s\n' "$tsort_out" >&2
  exit 1
fi
echo "no call circle among ${#} files"
