#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the main job: the zrrpc server, which prints its
# handshake line ("port=N;pid=P;", the only line on standard output; the build reports on standard error)
# and serves until it is shut down or interrupted (Ctrl-C).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake --preset default >/dev/null
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
cmake --build --preset default -j "$(nproc)" >&2
# The sample installation is built once; later runs keep what the server changed in it.
build/default/bin/zrstore_build --if-missing platform/zrstore/sample/sample_installation.xml >&2
echo "Starting zrrpc on the sample installation; its handshake line follows. Ctrl-C stops it." >&2
exec build/default/bin/zrrpc "$@"
