#!/usr/bin/env bash
# Installs what is missing (scripts/deps.sh test: what running needs and the tests' tools), builds under
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
echo "test.sh: checking the packages (scripts/deps.sh test)" >&2
scripts/deps.sh test
echo "test.sh: checking the layout and the formatting" >&2
scripts/check_layout.sh
scripts/check_format.sh
jobs=$(nproc)
# Paths inside the checkout are hashed relative to it, so a fresh clone in another folder reuses the
# compiler cache of earlier builds.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
echo "test.sh: configuring build/asan" >&2
cmake --preset asan >/dev/null
echo "test.sh: building everything under ASan+UBSan with $jobs jobs (a first build takes minutes)" >&2
cmake --build --preset asan -j "$jobs"
# Many tests wait on servers they start, so twice as many run as there are cores.
echo "test.sh: running the tests, $((jobs * 2)) at once" >&2
ctest --preset asan -j "$((jobs * 2))" "$@"
