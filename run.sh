#!/usr/bin/env bash
# Installs what is missing, builds the programs it needs and starts the main job: the zrrpc server, which prints its
# handshake line ("port=N;pid=P;", the only line on standard output; the build reports on standard error)
# and serves until it is shut down or interrupted (Ctrl-C).
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake --preset default >/dev/null
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# Only the server and the tools that make the sample installation and the sample site: the tests and the
# benchmarks are built by ./test.sh and on request.
cmake --build --preset default -j "$(nproc)" --target zrrpc zrstore_build vcstore_build >&2
# The sample installation is built once; later runs keep what the server changed in it.
build/default/bin/zrstore_build --if-missing platform/zrstore/sample/sample_installation.xml >&2
# So is the sample version-control site (in VCSTORE_HOME, else build/default/var/vcstore).
build/default/bin/vcstore_build --if-missing platform/vcstore/sample/sample_site.xml >&2
echo "Starting zrrpc on the sample installation; its handshake line follows. Ctrl-C stops it." >&2
exec build/default/bin/zrrpc "$@"
