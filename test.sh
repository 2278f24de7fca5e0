#!/usr/bin/env bash
# Installs what is missing, builds under AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
scripts/check_layout.sh
scripts/check_format.sh
jobs=$(nproc)
# Paths inside the checkout are hashed relative to it, so a fresh clone in another folder reuses the
# compiler cache of earlier builds.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
# Many tests wait on servers they start, so twice as many run as there are cores.
ctest --preset asan -j "$((jobs * 2))" "$@"
