#!/usr/bin/env bash
# Installs what is missing, builds the programs it needs and starts the main job: the zrrpc server, which prints its
# handshake line ("port=N;pid=P;", the only line on standard output; the build reports on standard error)
# and serves until it is shut down or interrupted (Ctrl-C). `./run.sh wqrpc [options]` starts the
# version-control server wqrpc instead, with the options after "wqrpc".
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake --preset default >/dev/null
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
if [ "${1:-}" = "wqrpc" ]; then
  shift
  cmake --build --preset default -j "$(nproc)" --target wqrpc >&2
  # wqrpc writes its log file (tavrpc_<port>.log) into its working folder.
  mkdir -p build/default/var/wqrpc
  cd build/default/var/wqrpc
  echo "Starting wqrpc; its handshake line follows. Ctrl-C stops it." >&2
  exec ../../bin/wqrpc "$@"
fi
# Only the server and the tool that makes the sample installation: the tests and the benchmarks are built
# by ./test.sh and on request.
cmake --build --preset default -j "$(nproc)" --target zrrpc zrstore_build >&2
# The sample installation is built once; later runs keep what the server changed in it.
build/default/bin/zrstore_build --if-missing platform/zrstore/sample/sample_installation.xml >&2
echo "Starting zrrpc on the sample installation; its handshake line follows. Ctrl-C stops it." >&2
exec build/default/bin/zrrpc "$@"
