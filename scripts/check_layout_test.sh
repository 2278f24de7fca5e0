#!/usr/bin/env bash
# Shows that the include-circle check and the folder-size check refuse what they should, on small trees planted
# in a temporary folder, and pass what they should.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

expect() { # expect pass|fail NAME COMMAND...
  local want=$1 name=$2
  shift 2
  if "$@" >"$tmp/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "FAIL: $name: expected $want, got $got" >&2
    sed 's/^/  /' "$tmp/out" >&2
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}
expect_message() { # expect_message NAME TEXT: the last run printed TEXT
  if grep -q -F -- "$2" "$tmp/out"; then
    echo "ok: $1"
  else
    echo "FAIL: $1: no \"$2\" in:" >&2
    sed 's/^/  /' "$tmp/out" >&2
    failures=$((failures + 1))
  fi
}

plant_files() { # plant_files DIR COUNT [SUFFIX]
  mkdir -p "$1"
  for i in $(seq 1 "$2"); do echo "int f$i();" >"$1/f$i${3:-.cpp}"; done
}

# Folder size: 60 source files pass, 61 are refused; tests and their supports do not count.
plant_files "$tmp/sizes/at_limit" 60
expect pass "60 source files in a folder" "$here/check_folder_size.sh" -l 60 "$tmp/sizes"
plant_files "$tmp/sizes/at_limit" 5 _test.cpp
echo '#ifndef X' >"$tmp/sizes/at_limit/x_test_support.h"
expect pass "tests and supports apart" "$here/check_folder_size.sh" -l 60 "$tmp/sizes"
plant_files "$tmp/sizes/over/deep" 61 .h
expect fail "61 source files in a folder" "$here/check_folder_size.sh" -l 60 "$tmp/sizes"
expect_message "the message names the folder" "over/deep holds 61 source files"

# Include circles: a source file and its header are one node.
mkdir -p "$tmp/tree/a" "$tmp/tree/b" "$tmp/tree/c"
printf '#include "a/a.h"\n' >"$tmp/tree/a/a.cpp"
printf '#include "b/b.h"\n' >"$tmp/tree/a/a.h"
printf '#include "b/b.h"\n#include "c/c.h"\n' >"$tmp/tree/b/b.cpp"
: >"$tmp/tree/b/b.h"
: >"$tmp/tree/c/c.h"
expect pass "includes one way" "$here/check_include_circles.sh" "$tmp/tree"
printf '#include "c/c.h"\n#include "a/a.h"\n' >"$tmp/tree/c/c.cpp"
expect fail "a circle through a source file" "$here/check_include_circles.sh" "$tmp/tree"
expect_message "the message names the circle" "include circle among 3 files: a/a b/b c/c"
echo "c/c a/a b/b" >"$tmp/known"
expect pass "a circle listed as still to break" "$here/check_include_circles.sh" -k "$tmp/known" "$tmp/tree"
printf '#include "a/a.h"\n' >"$tmp/tree/b/b2.cpp"
printf '#include "b/b2.h"\n' >"$tmp/tree/c/c.h"
: >"$tmp/tree/b/b2.h"
expect fail "a listed circle that grew" "$here/check_include_circles.sh" -k "$tmp/known" "$tmp/tree"

# The whole layout check runs both on a planted copy of this repository's scripts.
mkdir -p "$tmp/repo/scripts"
cp "$here"/check_layout.sh "$here"/check_include_circles.sh "$here"/check_folder_size.sh "$tmp/repo/scripts/"
: >"$tmp/repo/scripts/include_circles_open.txt"
mkdir -p "$tmp/repo/base"
printf '#ifndef BASE_H\n#define BASE_H\n#endif\n' >"$tmp/repo/base/base.h"
printf '#include "base/base.h"\n' >"$tmp/repo/base/base.cpp"
git -C "$tmp/repo" init -q
git -C "$tmp/repo" add -A
expect pass "check_layout.sh on a sound tree" "$tmp/repo/scripts/check_layout.sh"
cp -r "$tmp/tree/a" "$tmp/tree/b" "$tmp/tree/c" "$tmp/repo/"
expect fail "check_layout.sh refuses a planted circle" "$tmp/repo/scripts/check_layout.sh"
expect_message "check_layout.sh names the circle" "include circle among 4 files: a/a b/b b/b2 c/c"
rm -r "$tmp/repo/a" "$tmp/repo/b" "$tmp/repo/c"
plant_files "$tmp/repo/big" 61
git -C "$tmp/repo" add -A
expect pass "check_layout.sh with the folder-size check off" env LAYOUT_FOLDER_SIZE_CHECK=off "$tmp/repo/scripts/check_layout.sh"
expect fail "check_layout.sh refuses a planted 61-file folder" "$tmp/repo/scripts/check_layout.sh"
expect_message "check_layout.sh names the folder" "big holds 61 source files"

if [ "$failures" -ne 0 ]; then
  echo "$failures layout check case(s) failed" >&2
  exit 1
fi
echo "all layout check cases passed"
