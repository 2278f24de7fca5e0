#!/usr/bin/env bash
# Refuses a folder holding more than LIMIT source files of its own (files in its subfolders count for those):
# past that a reader no longer finds a file by its room. Tests and their supports do not count: *_test.cpp,
# *test_support*, test_*, and everything under a testprogs/ folder.
#
#   check_folder_size.sh [-l LIMIT] [ROOT]
#
# LIMIT defaults to 60; ROOT to the repository this script lives in (build/ and .git/ are skipped).
set -euo pipefail
limit=60
if [ "${1:-}" = "-l" ]; then
  limit=$2
  shift 2
fi
root=${1:-"$(dirname "$0")/.."}
cd "$root"

find . \( -name build -o -name .git -o -name testprogs \) -prune -o -type f \
  \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.cc' \) -print |
  sed 's|^\./||' |
  awk -v limit="$limit" '
    {
      name = $0; sub(/.*\//, "", name)
      if (name ~ /_test\.cpp$/ || name ~ /test_support/ || name ~ /^test_/) next
      dir = $0
      if (!sub(/\/[^\/]*$/, "", dir)) dir = "."
      count[dir]++
    }
    END {
      for (dir in count)
        if (count[dir] > limit) {
          printf "folder size: %s holds %d source files (tests apart), more than %d; split it into rooms\n", dir, count[dir], limit > "/dev/stderr"
          bad = 1
        }
      exit bad
    }'
