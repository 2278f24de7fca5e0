#!/usr/bin/env bash
# Installs the Debian packages the build, the servers and the tests need, but only when one is missing,
# so that a second run costs one dpkg-query.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  libicu-dev libxerces-c-dev libsqlite3-dev zlib1g-dev libcrypt-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libtirpc-dev rpcbind libxml2-utils libssl-dev gzip
  diffutils libc-bin
  python3 python3-cryptography-vectors
  curl
  libpng-dev libjpeg62-turbo-dev libpng-tools libjpeg-turbo-progs
  postgresql libpq-dev util-linux
)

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
