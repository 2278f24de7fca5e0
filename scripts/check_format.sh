#!/usr/bin/env bash
# Checks that the C and C++ files a change touches are formatted as the tree's .clang-format says. The change
# is everything since the point where this branch left origin/main (or, on main itself and without an
# upstream, since the commit before the last), uncommitted and untracked files included. FORMAT_BASE names
# another branch or commit to start from (where HEAD left it). Where no such commit exists (a clone holding
# only its last commit), every file is checked. Without clang-format the check is skipped, and says so.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v clang-format >/dev/null 2>&1; then
  echo "format check skipped: clang-format is not installed"
  exit 0
fi

has_commit() { git rev-parse -q --verify "$1^{commit}" >/dev/null 2>&1; }

if [ -n "${FORMAT_BASE:-}" ] && ! has_commit "$FORMAT_BASE"; then
  echo "format check failed: FORMAT_BASE=$FORMAT_BASE names no commit" >&2
  exit 1
fi
base=""
upstream="${FORMAT_BASE:-origin/main}"
if has_commit "$upstream"; then
  base=$(git merge-base HEAD "$upstream" 2>/dev/null || true)
  # On main itself the branch point is the last commit: the change is then that commit.
  if [ -n "$base" ] && [ "$(git rev-parse "$base")" = "$(git rev-parse HEAD)" ]; then
    base=""
  fi
fi
if [ -z "$base" ] && has_commit HEAD~1; then
  base=HEAD~1
fi

is_source() { case "$1" in *.h | *.c | *.cc | *.cpp) return 0 ;; *) return 1 ;; esac; }

files=()
if [ -n "$base" ]; then
  what="the files changed since $(git rev-parse --short "$base")"
  while IFS= read -r -d '' f; do
    is_source "$f" && [ -f "$f" ] && files+=("$f")
  done < <(git diff -z --name-only --diff-filter=d "$base" --; git ls-files -z --others --exclude-standard)
else
  what="every file: no earlier commit to compare with"
  while IFS= read -r -d '' f; do
    is_source "$f" && files+=("$f")
  done < <(git ls-files -z)
fi

if [ "${#files[@]}" -eq 0 ]; then
  echo "format check: no C or C++ file changed"
  exit 0
fi

unformatted=$(printf '%s\0' "${files[@]}" |
  xargs -0 -n 20 -P "$(nproc)" sh -c 'for f; do clang-format --style=file --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f"; done' sh |
  sort)
if [ -n "$unformatted" ]; then
  echo "format check failed: these files are not formatted as .clang-format says ($(clang-format --version)):" >&2
  echo "$unformatted" | sed 's/^/  /' >&2
  echo "fix them with: clang-format -i $(echo "$unformatted" | tr '\n' ' ')" >&2
  exit 1
fi
echo "format check: the ${#files[@]} C and C++ files are formatted ($what)"
