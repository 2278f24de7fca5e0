#!/usr/bin/env bash
# Installs what running needs and is missing (scripts/deps.sh run: no test tools, no database or binder
# service), builds the programs it needs and starts the main job: the zrrpc server, which prints its
# handshake line ("port=N;pid=P;", the only line on standard output; the build reports on standard error)
# and serves until it is shut down or interrupted (Ctrl-C). `./run.sh wqrpc [options]` starts the
# version-control server wqrpc instead, with the options after "wqrpc".
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh run
echo "run.sh: configuring and building into build/default (the first build takes minutes)" >&2
cmake --preset default >/dev/null
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# Only the server and the tools that make the sample installation and the sample site: the tests and the
# benchmarks are built by ./test.sh and on request.
if [ "${1:-}" = "wqrpc" ]; then
  shift
  # wqrpc depends on vcstore_trigger, the program an "ask" trigger runs.
  cmake --build --preset default -j "$(nproc)" --target wqrpc vcstore_build >&2
  # The sample version-control site is built once (in VCSTORE_HOME, else build/default/var/vcstore).
  build/default/bin/vcstore_build --if-missing platform/vcstore/sample/sample_site.xml >&2
  # wqrpc writes its log file (tavrpc_<port>.log) into its working folder.
  mkdir -p build/default/var/wqrpc
  chmod 700 build/default/var/wqrpc
  cd build/default/var/wqrpc
  echo "Starting wqrpc on the sample site; its handshake line follows. Ctrl-C stops it." >&2
  exec ../../bin/wqrpc "$@"
fi
cmake --build --preset default -j "$(nproc)" --target zrrpc zrstore_build vcstore_build >&2
# The sample installation is built once, into the default home alone; later runs keep what the server changed
# in it. A home named by ZRSTORE_HOME is never given one: it holds an installation built with zrstore_build,
# or the installation.pg of one on a PostgreSQL server (docs/postgresql.md), which the tool checks can be
# opened.
if [ -n "${ZRSTORE_HOME:-}" ] && [ ! -e "$ZRSTORE_HOME/installation.zrdb" ] && [ ! -e "$ZRSTORE_HOME/installation.pg" ]; then
  echo "run.sh: ZRSTORE_HOME $ZRSTORE_HOME holds no installation (no installation.zrdb nor installation.pg):" \
    "build one there with build/default/bin/zrstore_build --home, or copy installation.pg into it from a" \
    "machine that serves the installation (docs/postgresql.md)" >&2
  exit 1
fi
build/default/bin/zrstore_build --if-missing platform/zrstore/sample/sample_installation.xml >&2
# So is the sample version-control site (in VCSTORE_HOME, else build/default/var/vcstore).
build/default/bin/vcstore_build --if-missing platform/vcstore/sample/sample_site.xml >&2
# zrrpc writes its key file, its single sign-on file and its crash dumps into its working folder: one under
# the build folder, never the checkout.
mkdir -p build/default/var/zrrpc
chmod 700 build/default/var/zrrpc
cd build/default/var/zrrpc
echo "Starting zrrpc on the sample installation; its handshake line follows. Ctrl-C stops it." >&2
exec ../../bin/zrrpc "$@"
