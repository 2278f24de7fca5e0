#!/usr/bin/env bash
# Runs the commands the documents give, as written, where a user runs them: from the top of a checkout after
# the README's two commands. The checkout is planted in a temporary folder: the sources' documents, scripts
# and samples, and build/default and build/asan holding the programs of the build under test. Every line of
# every code block of the documents (docs/postgresql.md and platform/vcstore/README.md, whose block is a
# config-spec format, apart) must be one this test knows: a command it
# runs, or a line it names as no command to run here (the two commands themselves, which ./test.sh is;
# synopses with placeholders, run in a form of theirs; formats that are no commands).
#
#   docs_commands_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "${1:?the source folder}" && pwd)
build_dir=$(cd "${2:?the build folder}" && pwd)
tmp=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill -INT "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
failures=0
pass() { echo "ok: $1"; }
fail() {
  echo "FAIL: $1" >&2
  [ -s "$tmp/out" ] && sed 's/^/  /' "$tmp/out" >&2
  failures=$((failures + 1))
}

documents=(README.md bench/README.md docs/wire.md platform/zrstore/README.md server/tav/wqrpc/README.md
  applets/webcm/wqweb/lib/README.md applets/webcm/wqweb/lib/testdata/README.md)

# The indented code blocks of a document, without their indentation, each ended by a NUL.
code_blocks() {
  awk 'BEGIN { blank = 1 }
    /^```/ { fence = !fence; next }
    fence { next }
    { if ($0 ~ /^    / && (blank || block)) { block = 1; sub(/^    /, ""); text = text $0 "\n" }
      else if ($0 !~ /^$/) { if (block) printf "%s%c", text, 0; block = 0; text = "" }
      blank = ($0 ~ /^$/) }
    END { if (block) printf "%s%c", text, 0 }' "$source_dir/$1"
}

# The lines of the indented code blocks of a document, without their indentation.
code_lines() { code_blocks "$1" | tr -d '\0'; }

# Every code line the test knows, with what it does with it.
known=(
  "./run.sh                   # builds and starts zrrpc on the sample installation|the README's two commands"
  "./run.sh wqrpc [options]   # builds and starts wqrpc on the sample site instead|the README's two commands"
  "./test.sh                  # builds everything under ASan+UBSan and runs every test|the README's two commands"
  "cd build/default/var/zrrpc && ZRSTORE_HOME=\$PWD/../zrstore ../../bin/zrrpc -port 5000|run"
  "scripts/deps.sh test|run"
  "cmake --preset default && cmake --build --preset default --target sha256_bench|a build: every bench is built by the default preset's whole build"
  "cmake --preset default && cmake --build --preset default --target zrsvcctl|a build: every whole build makes zrsvcctl; its program is checked"
  "cd build/default && export TAV_BUILD_DIR=\$PWD|run"
  "bin/zrrpc_fetch_bench --backend=postgres|run"
  "bin/zrrpc_sessions_bench --backend=postgres|run"
  "bin/zrrpc_sessions_bench --backend=postgres --stored|run"
  "bin/zrrpc_query_bench --backend=postgres|run"
  "for stream in '' --stream; do|run"
  "  bin/wqrpc_checkout_list_bench --items=1 --one_file --more=100000 --rounds=41 \$stream|run"
  "  bin/wqrpc_checkout_list_bench --items=100 --more=100000 --rounds=15 \$stream; done|run"
  "bin/wqrpc_checkout_list_bench --items=8000 --rounds=5|run"
  "\$ rpcinfo -a 127.0.0.1.19.136 -T tcp 537073749 1|run"
  "\$ rpcinfo -a ::1.19.136 -T tcp6 537073749 1|run"
  "program 537073749 version 1 ready and waiting|the output of the command before it"
  "build/default/bin/zrstore_build [--home DIR] [--replace | --if-missing] FIXTURE.xml|a synopsis, run in its forms"
  "build/default/bin/zrstore_build --home DIR --database 'service=zrstore' [--replace] FIXTURE.xml|needs a PostgreSQL service (docs/postgresql.md)"
  "build/default/bin/zrstore_move [--home DIR] [--replace] --database 'service=zrstore'|needs a PostgreSQL service (docs/postgresql.md)"
)
for document in "${documents[@]}"; do
  while IFS= read -r line; do
    found=
    for entry in "${known[@]}"; do
      [ "${entry%|*}" = "$line" ] && found=1
    done
    [ -n "$found" ] || { : >"$tmp/out"; fail "$document holds a command this test does not run: $line"; }
  done < <(code_lines "$document")
done
pass "every code line of the documents is known"

# The checkout: the documents' world from the sources, the programs from the build under test.
checkout=$tmp/checkout
mkdir -p "$checkout/build/default/var"
for entry in README.md bench docs platform scripts; do ln -s "$source_dir/$entry" "$checkout/$entry"; done
ln -s "$build_dir/bin" "$checkout/build/default/bin"
ln -s "$build_dir" "$checkout/build/asan"
cd "$checkout"

# After ./run.sh the default homes hold the samples; the zrstore README's synopsis makes the installation's, and
# the README's vcstore_build command the site.
build/default/bin/zrstore_build --home build/default/var/zrstore platform/zrstore/sample/sample_installation.xml \
  >"$tmp/out" 2>&1 && pass "zrstore_build --home DIR FIXTURE.xml" || fail "zrstore_build --home DIR FIXTURE.xml"
build/default/bin/zrstore_build --home build/default/var/zrstore --if-missing \
  platform/zrstore/sample/sample_installation.xml >"$tmp/out" 2>&1 && grep -q "already exists" "$tmp/out" &&
  pass "zrstore_build --home DIR --if-missing FIXTURE.xml" || fail "zrstore_build --home DIR --if-missing FIXTURE.xml"
DIR=build/default/var/vcstore
build/default/bin/vcstore_build --home "$DIR" platform/vcstore/sample/sample_site.xml >"$tmp/out" 2>&1 &&
  pass "vcstore_build --home DIR platform/vcstore/sample/sample_site.xml" ||
  fail "vcstore_build --home DIR platform/vcstore/sample/sample_site.xml"

# The README's start of zrrpc by hand, at the port the documents use, in the working folder ./run.sh made; a
# machine where another program holds that port cannot show the command.
mkdir -p build/default/var/zrrpc
chmod 700 build/default/var/zrrpc
start_line=$(code_lines README.md | grep '^cd build/default/var/zrrpc && ')
if (exec 3<>/dev/tcp/127.0.0.1/5000) 2>/dev/null; then
  echo "skipped: port 5000 is taken on this machine; the commands at that port were not run"
else
  mkfifo "$tmp/handshake"
  setsid bash -c "$start_line" >"$tmp/handshake" 2>"$tmp/server_err" &
  server_pid=$!
  read -r -t 120 handshake <"$tmp/handshake" || handshake=
  if [[ $handshake == "port=5000;pid="*";" ]]; then
    pass "$start_line"
  else
    cp "$tmp/server_err" "$tmp/out"
    fail "$start_line gave no handshake: $handshake"
  fi
  # The README's client, run as `python3 read_record.py 127.0.0.1 <port>`.
  awk '/^```python$/ { on = 1; next } /^```$/ { on = 0 } on' README.md >"$tmp/read_record.py"
  (cd "$tmp" && python3 read_record.py 127.0.0.1 5000) >"$tmp/out" 2>&1 &&
    [ "$(cat "$tmp/out")" = "DEFCT00000001: Server crashes on an empty request" ] &&
    pass "python3 read_record.py 127.0.0.1 <port>" || fail "python3 read_record.py 127.0.0.1 <port>"
  # The README's ping of a port p, and docs/wire.md's of port 5000, each with the output it shows.
  p=5000
  rpcinfo -a 127.0.0.1.$((p / 256)).$((p % 256)) -T tcp 537073749 1 >"$tmp/out" 2>&1 &&
    pass "rpcinfo -a 127.0.0.1.\$((p / 256)).\$((p % 256)) -T tcp 537073749 1" ||
    fail "rpcinfo -a 127.0.0.1.\$((p / 256)).\$((p % 256)) -T tcp 537073749 1"
  while IFS= read -r command && IFS= read -r output; do
    bash -c "${command#\$ }" >"$tmp/out" 2>&1 && [ "$(cat "$tmp/out")" = "$output" ] &&
      pass "docs/wire.md: $command" || fail "docs/wire.md: $command"
  done < <(code_lines docs/wire.md)
  # Ctrl-C stops it in order.
  kill -INT -- "-$server_pid"
  wait "$server_pid" && pass "Ctrl-C stops zrrpc with 0" || { cp "$tmp/server_err" "$tmp/out"; fail "Ctrl-C stops zrrpc with 0"; }
  server_pid=
fi

scripts/deps.sh test >"$tmp/out" 2>&1 && pass "scripts/deps.sh test" || fail "scripts/deps.sh test"

# The README's build of zrsvcctl: a build, made by every whole build; its program is there.
[ -x build/default/bin/zrsvcctl ] && pass "cmake --build --preset default --target zrsvcctl: build/default/bin/zrsvcctl" ||
  { : >"$tmp/out"; fail "cmake --build --preset default --target zrsvcctl: no build/default/bin/zrsvcctl"; }

# The web library's README promises a README.md in each room of its web operations.
: >"$tmp/out"
for room in "$source_dir"/applets/webcm/wqweb/lib/rpcs/*/; do
  [ -s "${room}README.md" ] || echo "${room#"$source_dir"/} holds no README.md" >>"$tmp/out"
done
[ ! -s "$tmp/out" ] && pass "every room of applets/webcm/wqweb/lib/rpcs/ says what lives there" ||
  fail "every room of applets/webcm/wqweb/lib/rpcs/ says what lives there"

# The README's `ctest --test-dir build/asan -R <regex>`.
ctest --test-dir build/asan -R '^WholeNumber\.' >"$tmp/out" 2>&1 &&
  pass "ctest --test-dir build/asan -R <regex>" || fail "ctest --test-dir build/asan -R <regex>"

# The benchmark blocks of bench/README.md, run as written from a copy of the checkout whose benches add --help
# to their arguments: each bench takes every option as written, and runs nothing.
if [ -x build/default/bin/sha256_bench ]; then
  mkdir -p "$tmp/help/build/default/bin"
  for program in build/default/bin/*_bench; do
    name=$(basename "$program")
    printf '#!/bin/sh\nexec %s "$@" --help >/dev/null\n' "$build_dir/bin/$name" >"$tmp/help/build/default/bin/$name"
    chmod +x "$tmp/help/build/default/bin/$name"
  done
  # The blocks of bench/README.md that start in build/default.
  code_blocks bench/README.md >"$tmp/blocks"
  while IFS= read -r -d '' block; do
    [[ $block == "cd build/default"* ]] || continue
    missing=
    for name in $(grep -o 'bin/[a-z_0-9]*' <<<"$block" | sort -u); do
      [ -x "build/default/$name" ] || missing="$missing ${name#bin/}"
    done
    if [ -n "$missing" ]; then
      echo "skipped: bench/README.md: $(sed -n 2p <<<"$block") ...: not built here:$missing"
      continue
    fi
    (cd "$tmp/help" && bash -euo pipefail -c "$block") >"$tmp/out" 2>&1 &&
      pass "bench/README.md: $(sed -n 2p <<<"$block") ..." || fail "bench/README.md: $(sed -n 2p <<<"$block") ..."
  done <"$tmp/blocks"
else
  # A build without benches (the sanitizers' one) checks the blocks against the sources instead: each program
  # a block runs is a bench bench/CMakeLists.txt makes, and each option the block gives is one that one of its
  # benches reads (bench/bench_args.h: args.number("rounds", ...)).
  echo "the benches are not built in $build_dir (the default preset builds them): bench/README.md's blocks are checked against the sources"
  code_blocks bench/README.md >"$tmp/blocks"
  while IFS= read -r -d '' block; do
    [[ $block == "cd build/default"* ]] || continue
    : >"$tmp/out"
    names=$(grep -o 'bin/[a-z_0-9]*' <<<"$block" | sort -u | sed 's|^bin/||')
    sources=()
    for name in $names; do
      grep -q "^ *add_executable($name $name\.cpp)" bench/CMakeLists.txt ||
        echo "bin/$name is no bench that bench/CMakeLists.txt makes" >>"$tmp/out"
      sources+=("bench/$name.cpp")
    done
    for option in $(grep -o -- '--[a-z_]*' <<<"$block" | sort -u); do
      grep -q -- "(\"${option#--}\"," "${sources[@]}" bench/*.h 2>/dev/null ||
        echo "$option is read by none of:$(printf ' %s' $names)" >>"$tmp/out"
    done
    [ ! -s "$tmp/out" ] && pass "bench/README.md: $(sed -n 2p <<<"$block") ... names benches and options they take" ||
      fail "bench/README.md: $(sed -n 2p <<<"$block") ..."
  done <"$tmp/blocks"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
