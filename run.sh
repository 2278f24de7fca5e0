#!/usr/bin/env bash
# Installs what running needs and is missing (scripts/deps.sh run: no test tools, no database or binder
# service), builds the programs it needs and starts the main job: the zrrpc server, which prints its
# handshake line ("port=N;pid=P;", the only line on standard output; the build reports on standard error)
# and serves until it is shut down or interrupted (Ctrl-C). `./run.sh wqrpc [options]` starts the
# version-control server wqrpc instead, with the options after "wqrpc".
#
# The sample installation and the sample site are built once, into the default homes alone
# (build/default/var/zrstore and build/default/var/vcstore); later runs keep what the servers changed in them.
# A home named by ZRSTORE_HOME or VCSTORE_HOME is never given one: it must hold its store already, built with
# zrstore_build or vcstore_build (or the installation.pg of an installation on a PostgreSQL server,
# docs/postgresql.md). A relative home is taken from the folder the command was run in, once, and handed on
# whole to the tools and the server, which run in other folders.
set -euo pipefail

for setting in ZRSTORE_HOME VCSTORE_HOME; do
  if [ -n "${!setting:-}" ] && [ "${!setting#/}" = "${!setting}" ]; then
    export "$setting=$PWD/${!setting}"
  fi
done
cd "$(dirname "$0")"

serving=zrrpc
[ "${1:-}" = "wqrpc" ] && serving=wqrpc

# A named home that holds no store is refused before anything is built: the setting, the path and the way
# to build one.
if [ "$serving" = zrrpc ] && [ -n "${ZRSTORE_HOME:-}" ] && [ ! -e "$ZRSTORE_HOME/installation.zrdb" ] &&
  [ ! -e "$ZRSTORE_HOME/installation.pg" ]; then
  echo "run.sh: ZRSTORE_HOME $ZRSTORE_HOME holds no installation (no installation.zrdb nor installation.pg):" \
    "build one there with build/default/bin/zrstore_build --home '$ZRSTORE_HOME'" \
    "platform/zrstore/sample/sample_installation.xml, or copy installation.pg into it from a machine that" \
    "serves the installation (docs/postgresql.md)" >&2
  exit 1
fi
if [ "$serving" = wqrpc ] && [ -n "${VCSTORE_HOME:-}" ] && [ ! -e "$VCSTORE_HOME/site.db" ]; then
  echo "run.sh: VCSTORE_HOME $VCSTORE_HOME holds no site (no site.db): build one there with" \
    "build/default/bin/vcstore_build --home '$VCSTORE_HOME' platform/vcstore/sample/sample_site.xml" >&2
  exit 1
fi

scripts/deps.sh run
echo "run.sh: configuring and building into build/default (the first build takes minutes)" >&2
cmake --preset default >/dev/null
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
# Only the server and the tools that make the sample installation and the sample site: the tests and the
# benchmarks are built by ./test.sh and on request.
if [ "$serving" = wqrpc ]; then
  shift
  # wqrpc depends on vcstore_trigger, the program an "ask" trigger runs.
  cmake --build --preset default -j "$(nproc)" --target wqrpc vcstore_build >&2
  # A named home holds its site already (checked above): the sample goes only into the default home.
  build/default/bin/vcstore_build --if-missing platform/vcstore/sample/sample_site.xml >&2
  # wqrpc writes its log file (tavrpc_<port>.log) into its working folder.
  mkdir -p build/default/var/wqrpc
  chmod 700 build/default/var/wqrpc
  cd build/default/var/wqrpc
  echo "Starting wqrpc on the sample site; its handshake line follows. Ctrl-C stops it." >&2
  exec ../../bin/wqrpc "$@"
fi
cmake --build --preset default -j "$(nproc)" --target zrrpc zrstore_build vcstore_build >&2
# The tool checks that a named home's installation can be opened; it builds the sample only into the default
# home.
build/default/bin/zrstore_build --if-missing platform/zrstore/sample/sample_installation.xml >&2
# The sample version-control site goes into its default home too, ready for `./run.sh wqrpc`; a named one
# is left as it is.
if [ -z "${VCSTORE_HOME:-}" ]; then
  build/default/bin/vcstore_build --if-missing platform/vcstore/sample/sample_site.xml >&2
fi
# zrrpc writes its key file, its single sign-on file and its crash dumps into its working folder: one under
# the build folder, never the checkout.
mkdir -p build/default/var/zrrpc
chmod 700 build/default/var/zrrpc
cd build/default/var/zrrpc
echo "Starting zrrpc on the sample installation; its handshake line follows. Ctrl-C stops it." >&2
exec ../../bin/zrrpc "$@"
