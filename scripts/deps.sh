#!/usr/bin/env bash
# Installs the Debian packages that are missing, and only those, so that a second run costs one dpkg-query.
#   scripts/deps.sh run    what building and running the servers needs (./run.sh)
#   scripts/deps.sh test   that and what the tests and benchmarks need besides (./test.sh); also the default
set -euo pipefail

# Building and running: the compilers and build tools, and the libraries the servers link. GoogleTest is
# here too because configuring the project looks for it; xmllint checks the XML vocabulary at build time;
# Python 3 runs the README's example client.
run_packages=(
  cmake ninja-build g++ pkg-config ccache
  libicu-dev libxerces-c-dev libsqlite3-dev zlib1g-dev libcrypt-dev libssl-dev
  libpng-dev libjpeg62-turbo-dev libpq-dev
  libgtest-dev libgmock-dev libxml2-utils python3
)
# The tests and benchmarks: outside peers (libtirpc and rpcbind, GNU diff, a PostgreSQL server for the
# private test cluster, image tools), the benchmark library and the test vectors one test reads.
test_packages=(
  libbenchmark-dev
  libtirpc-dev rpcbind gzip
  diffutils libc-bin
  python3-cryptography-vectors
  curl
  libpng-tools libjpeg-turbo-progs
  postgresql util-linux
)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: scripts/deps.sh [run|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}" >&2
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends --no-upgrade \
    "${missing[@]}" >&2
fi
