#!/usr/bin/env bash
# Refuses a circle of includes among the project's files. A source file and its header are one node
# ("a/b.cpp" and "a/b.h" are "a/b"): a header that includes a second header whose source file includes the
# first one closes a circle, because the two files then need each other. Includes name their path from the root.
#
#   check_include_circles.sh [-k KNOWN] [ROOT]
#
# ROOT (default: the repository this script lives in) is the tree to read; every *.h, *.cpp, *.c and *.cc below
# it counts, except under build/ and .git/. KNOWN names a file of circles still to break, one a line, its files
# (nodes) in any order separated by blanks; such a circle is passed over while it stays exactly as listed, and a
# listed circle that is gone is reported so the line can go. Prints each other circle with one include path round
# it and exits 1 when there is one.
set -euo pipefail
known=
if [ "${1:-}" = "-k" ]; then
  known=$2
  shift 2
fi
root=${1:-"$(dirname "$0")/.."}
cd "$root"

files=$(mktemp)
trap 'rm -f "$files"' EXIT
find . \( -name build -o -name .git \) -prune -o -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.cc' \) -print |
  sed 's|^\./||' >"$files"

# One line per circle: its files, a tab, then one include path round it.
circles=$(
  tr '\n' '\0' <"$files" |
    xargs -0 grep -H -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' /dev/null |
    awk -v files="$files" '
      function node(path) {
        sub(/\.(h|cpp|c|cc)$/, "", path)
        return path
      }
      # Tarjan: every strongly connected part of more than one node is a circle.
      function visit(v,    i, w, k) {
        index_of[v] = counter; low[v] = counter; counter++
        stack[++top] = v; on_stack[v] = 1
        for (i = 1; i <= out_count[v]; i++) {
          w = out[v, i]
          if (!(w in index_of)) {
            visit(w)
            if (low[w] < low[v]) low[v] = low[w]
          } else if (on_stack[w] && index_of[w] < low[v]) {
            low[v] = index_of[w]
          }
        }
        if (low[v] == index_of[v]) {
          k = 0
          do {
            w = stack[top--]; on_stack[w] = 0
            in_part[w] = v; k++
          } while (w != v)
          if (k > 1) report(v)
        }
      }
      # Walks round the part from its root so the message shows an include path, not only a set.
      function report(start,    seen, path, n, cur, i, w, found, line) {
        line = ""
        for (w in in_part) if (in_part[w] == start) line = line (line == "" ? "" : " ") w
        line = line "\t"
        n = 0; cur = start
        while (!(cur in seen)) {
          seen[cur] = ++n; path[n] = cur
          found = ""
          for (i = 1; i <= out_count[cur]; i++) {
            w = out[cur, i]
            if (in_part[w] == start) { found = w; if (w in seen) break }
          }
          cur = found
        }
        for (i = seen[cur]; i <= n; i++) line = line path[i] " -> "
        print line cur
      }
      BEGIN { while ((getline line < files) > 0) exists[line] = 1 }
      {
        file = $0; sub(/:.*/, "", file)
        inc = $0; sub(/^[^"]*"/, "", inc); sub(/".*/, "", inc)
        if (!(inc in exists)) next
        from = node(file); to = node(inc)
        nodes[from] = 1; nodes[to] = 1
        if (from == to || (from SUBSEP to) in edge) next
        edge[from, to] = 1
        out[from, ++out_count[from]] = to
      }
      END {
        counter = 0; top = 0
        for (v in nodes) if (!(v in index_of)) visit(v)
      }'
)

sorted_members() { tr ' ' '\n' | sed '/^$/d' | sort | tr '\n' ' '; }
declare -A listed=()
if [ -n "$known" ]; then
  while IFS= read -r line; do
    line=${line%%#*}
    [ -n "${line//[[:space:]]/}" ] || continue
    listed["$(printf '%s' "$line" | tr '\t' ' ' | sorted_members)"]=1
  done <"$known"
fi

status=0
declare -A found=()
while IFS=$'\t' read -r members path; do
  [ -n "$members" ] || continue
  key=$(printf '%s' "$members" | sorted_members)
  found["$key"]=1
  [ -n "${listed[$key]:-}" ] && continue
  echo "include circle among $(wc -w <<<"$members") files: $key" >&2
  echo "  for example: $path" >&2
  status=1
done <<<"$circles"
for key in "${!listed[@]}"; do
  [ -n "${found[$key]:-}" ] ||
    echo "include circle listed in $known is no longer there; strike its line: $key" >&2
done
exit "$status"
