#!/usr/bin/env bash
# Shows what ./run.sh does with the homes of the stores, on a copy of it in a planted checkout whose package
# step, build and programs are stand-ins that write down how they were called: the sample goes only into the
# default homes, a home the user names must hold its store already (refused otherwise, before anything is
# built, with the setting, the path and the way to build one), and a relative home is taken from the folder
# the command was run in and handed on whole.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

checkout=$tmp/checkout
calls=$tmp/calls
mkdir -p "$checkout/scripts" "$checkout/build/default/bin" "$tmp/path"
cp "$here/../run.sh" "$checkout/run.sh"
# Each stand-in writes one line: its name, its arguments, the homes it was given and the folder it ran in.
stand_in() {
  cat >"$1" <<EOF
#!/usr/bin/env bash
echo "\$(basename "\$0") \$* ZRSTORE_HOME=\${ZRSTORE_HOME:-} VCSTORE_HOME=\${VCSTORE_HOME:-} in \$PWD" >>"$calls"
EOF
  chmod +x "$1"
}
stand_in "$checkout/scripts/deps.sh"
stand_in "$tmp/path/cmake"
for program in zrrpc wqrpc zrstore_build vcstore_build; do
  stand_in "$checkout/build/default/bin/$program"
done

# run FOLDER [SETTING=VALUE...] -- ARGS...: runs the copy of run.sh from FOLDER; its status, its standard
# error in $tmp/err, the calls it made in $calls.
run() {
  local folder=$1
  shift
  local settings=()
  while [ "$1" != -- ]; do
    settings+=("$1")
    shift
  done
  shift
  : >"$calls"
  (cd "$folder" && env -u ZRSTORE_HOME -u VCSTORE_HOME PATH="$tmp/path:$PATH" "${settings[@]}" \
    "$checkout/run.sh" "$@") >/dev/null 2>"$tmp/err" && status=0 || status=$?
}
check() { # check NAME CONDITION...: CONDITION holds after the last run
  local name=$1
  shift
  if "$@"; then
    echo "ok: $name"
  else
    echo "FAIL: $name" >&2
    sed 's/^/  error: /' "$tmp/err" >&2
    sed 's/^/  call: /' "$calls" >&2
    failures=$((failures + 1))
  fi
}
said() { grep -q -F -- "$1" "$tmp/err"; }
called() { grep -q -F -- "$1" "$calls"; }
not_called() { ! grep -q -F -- "$1" "$calls"; }

empty=$tmp/empty
mkdir -p "$empty" "$tmp/user/homes/zr" "$tmp/user/homes/vc"
touch "$tmp/user/homes/zr/installation.zrdb" "$tmp/user/homes/vc/site.db"

run "$tmp" VCSTORE_HOME="$empty" -- wqrpc
check "a named site home without a site is refused" test "$status" -ne 0
check "the refusal names the setting, the path and the tool" said "VCSTORE_HOME $empty holds no site"
check "the refusal says how to build one" said "vcstore_build --home '$empty'"
check "nothing is built or started for a refused site home" test ! -s "$calls"

run "$tmp" ZRSTORE_HOME="$empty" -- -port 5000
check "a named installation home without an installation is refused" test "$status" -ne 0
check "the refusal names the setting and the path" said "ZRSTORE_HOME $empty holds no installation"
check "the refusal says how to build one" said "zrstore_build --home '$empty'"
check "nothing is built or started for a refused installation home" test ! -s "$calls"

run "$tmp" VCSTORE_HOME="$empty" -- -port 5000
check "zrrpc starts beside a named site home" called "zrrpc -port 5000"
check "no sample site goes into a named site home" not_called "vcstore_build --if-missing"
check "the default installation home gets the sample" \
  called "zrstore_build --if-missing platform/zrstore/sample/sample_installation.xml ZRSTORE_HOME= "

run "$tmp" -- wqrpc -port 5000
check "wqrpc starts with the options after its name" called "wqrpc -port 5000"
check "the default site home gets the sample" \
  called "vcstore_build --if-missing platform/vcstore/sample/sample_site.xml ZRSTORE_HOME= VCSTORE_HOME= "

run "$tmp/user" ZRSTORE_HOME=homes/zr -- -port 5000
check "a relative installation home is taken from where the command ran, whole" \
  called "zrrpc -port 5000 ZRSTORE_HOME=$tmp/user/homes/zr VCSTORE_HOME= in $checkout/build/default/var/zrrpc"
check "the tool gets the same home" called "zrstore_build --if-missing"
check "the tool's home is the whole path" not_called "ZRSTORE_HOME=homes/zr"

run "$tmp/user" VCSTORE_HOME=homes/vc -- wqrpc
check "a relative site home is taken from where the command ran, whole" \
  called "wqrpc  ZRSTORE_HOME= VCSTORE_HOME=$tmp/user/homes/vc in $checkout/build/default/var/wqrpc"
check "the site tool gets the whole path" not_called "VCSTORE_HOME=homes/vc"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
