#!/usr/bin/env bash
# Starts or stops the private PostgreSQL cluster the tests use:
#
#   pg_test_cluster.sh start BINDIR FOLDER [LINK]   made afresh in FOLDER, listening on a socket in FOLDER only
#   pg_test_cluster.sh stop BINDIR FOLDER [LINK]    stopped, its data kept for a resume
#   pg_test_cluster.sh finish BINDIR FOLDER [LINK]  stopped and its data removed; the logs stay until the next start
#   pg_test_cluster.sh remove BINDIR FOLDER         stopped and its folder removed, logs and all
#   pg_test_cluster.sh restart BINDIR FOLDER fast|immediate    restarted as an operator restarts it
#   pg_test_cluster.sh resume BINDIR FOLDER   started again after a stop, its data kept
#
# A socket's path must fit a socket address (107 bytes), on the path the server listens on and on the one
# the clients connect through: FOLDER as given (which may lead through a link, see start), or LINK. LINK, a
# short path in /tmp (a name there, or one in a folder of the caller's there that the server's user may
# pass), is for a FOLDER too deep for that: the start makes it a link to the cluster's folder, the server
# listens through it and the tests connect through it; the stop and the finish remove it.
#
# CTest runs start before the first test that needs the cluster and finish after the last one, whether the
# tests passed or not, so that one cluster serves one ctest run. The data goes at the finish: a cluster in a
# folder of /tmp (see start) is not found again by a start in a fresh checkout, and every run of such a
# checkout would otherwise leave its data there. A cluster of one test or bench is removed at its end. A
# cluster left running by a run that was killed before its stop is stopped by the next start. The server programs refuse to run as root: a run as
# root makes the cluster as the `postgres` system user (or `nobody`) and hands it the folder.
#
# Tests connect as the cluster's superuser `tav` with the password the start made, which is in FOLDER/pgpass
# (libpq's password file, owner-only and owned by the one who runs the tests); it is never on a command line.
set -euo pipefail

action=${1:?start or stop}
bindir=${2:?the folder of the PostgreSQL server programs}
folder=${3:?the folder of the cluster}
link=
[[ $action == start || $action == stop || $action == finish ]] && link=${4:-}
# The caller's folder may be one the server's user cannot enter (a test's working folder in a checkout under
# root's home): the programs run from the root folder, every path made whole first.
[[ $bindir == /* ]] || bindir=$PWD/$bindir
[[ $folder == /* ]] || folder=$PWD/$folder
cd /
# The folder as the server's user reaches it (see start); the data folder in it.
resolve_folder() {
  real_folder=$(readlink -f "$folder" 2>/dev/null || printf '%s' "$folder")
  data=$real_folder/data
}
resolve_folder

# The server's user: the caller, or an unprivileged system user when the caller is root.
as_server=()
server_user=$(id -un)
if [[ $(id -u) -eq 0 ]]; then
  for candidate in postgres nobody; do
    if id -u "$candidate" >/dev/null 2>&1; then
      server_user=$candidate
      break
    fi
  done
  [[ $server_user != root ]] || { echo "pg_test_cluster: no unprivileged user to run the server as" >&2; exit 1; }
  as_server=(setpriv --reuid="$server_user" --regid="$(id -g "$server_user")" --clear-groups --)
fi

stop_cluster() {
  [[ -f $data/postmaster.pid ]] || return 0
  # A fast stop ends the sessions tests left open; an immediate one follows if the server does not go.
  "${as_server[@]}" "$bindir/pg_ctl" -D "$data" -m fast -w -t 30 stop >/dev/null 2>&1 ||
    "${as_server[@]}" "$bindir/pg_ctl" -D "$data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
  if [[ -f $data/postmaster.pid ]]; then
    local pid
    pid=$(head -n 1 "$data/postmaster.pid")
    if [[ $pid =~ ^[0-9]+$ ]] && kill -0 "$pid" 2>/dev/null; then
      echo "pg_test_cluster: the server $pid in $data did not stop" >&2
      return 1
    fi
  fi
}

# The cluster's folder; when it is a link to a folder the start made in /tmp (see start), that folder too.
remove_folder() {
  if [[ -L $folder ]]; then
    local target
    target=$(readlink "$folder")
    [[ $target == /tmp/tav_pgtest.* ]] && rm -rf "$target"
  fi
  rm -rf "$folder"
}

# The link of an earlier start, when it is ours; anything else at its name is left alone and named.
remove_link() {
  [[ -n $link ]] || return 0
  if [[ -L $link && $(stat -c %u "$link") -eq $(id -u) ]]; then
    rm -f "$link"
  elif [[ -e $link || -L $link ]]; then
    echo "pg_test_cluster: $link is not a link of ours" >&2
    return 1
  fi
}

case $action in
  stop)
    stop_cluster
    remove_link
    ;;
  finish)
    stop_cluster
    remove_link
    rm -rf "$data"
    ;;
  remove)
    stop_cluster
    remove_folder
    ;;
  restart)
    mode=${4:?fast or immediate}
    [[ $mode == fast || $mode == immediate ]] || { echo "pg_test_cluster: fast or immediate, not $mode" >&2; exit 1; }
    "${as_server[@]}" "$bindir/pg_ctl" -D "$data" -m "$mode" -l "$real_folder/server.log" -w -t 60 restart >/dev/null
    ;;
  resume)
    "${as_server[@]}" "$bindir/pg_ctl" -D "$data" -l "$real_folder/server.log" -w -t 60 start >/dev/null
    ;;
  start)
    stop_cluster
    remove_link
    remove_folder
    mkdir -p "$(dirname "$folder")"
    # A build folder below a closed one (a checkout in root's home) cannot be reached by the server's user:
    # the cluster then lives in a fresh folder of /tmp, and the build folder's name for it is a link there,
    # which the tests, run by root, follow.
    if ((${#as_server[@]})) && ! "${as_server[@]}" test -x "$(dirname "$folder")"; then
      ln -s "$(mktemp -d /tmp/tav_pgtest.XXXXXX)" "$folder"
    else
      mkdir -p "$folder"
    fi
    chmod 0700 "$folder"
    resolve_folder
    socket_folder=$real_folder
    if [[ -n $link ]]; then
      [[ $link == /tmp/* && $link != */../* ]] || { echo "pg_test_cluster: the link must lie in /tmp: $link" >&2; exit 1; }
      ln -s "$real_folder" "$link"
      socket_folder=$link
    fi
    # The socket's path must fit a socket address (107 bytes), its lock file's name too, both where the server
    # listens and where the clients connect: a folder reached through a link of /tmp (see above) is short for
    # the server alone.
    for path in "$socket_folder" "${link:-$folder}"; do
      if ((${#path} + 19 > 107)); then
        echo "pg_test_cluster: the folder's path is too long for a socket (name a short link in /tmp): $path" >&2
        remove_link
        exit 1
      fi
    done
    password=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
    (
      umask 077
      printf '%s\n' "$password" >"$folder/password"
      printf '*:*:*:tav:%s\n' "$password" >"$folder/pgpass"
    )
    if ((${#as_server[@]})); then
      chown "$server_user" "$real_folder" "$real_folder/password"
      # The server must reach its folder: every folder above it has to let others pass.
      if ! "${as_server[@]}" test -x "$real_folder"; then
        echo "pg_test_cluster: $server_user cannot reach $folder (a folder above it is closed)" >&2
        exit 1
      fi
    fi
    "${as_server[@]}" "$bindir/initdb" -D "$data" -U tav --pwfile="$real_folder/password" -A scram-sha-256 \
      -E UTF8 --locale=C --no-sync --no-instructions >"$real_folder/initdb.log" 2>&1 ||
      { cat "$real_folder/initdb.log" >&2; exit 1; }
    rm -f "$folder/password"
    # No TCP; the socket in the folder, for its owner only (and root). The cluster's data is thrown away
    # after the run: nothing is flushed to disk for a crash of the machine. A commit's log is still written
    # out before the commit is answered, so that what a server was told stored survives an immediate stop
    # or a crash of the database server, as the tests that restart it require.
    cat >>"$data/postgresql.conf" <<EOF
listen_addresses = ''
unix_socket_directories = '$socket_folder'
unix_socket_permissions = 0700
port = 5432
max_connections = 300
shared_buffers = 64MB
fsync = off
synchronous_commit = on
full_page_writes = off
log_min_messages = warning
EOF
    if ! "${as_server[@]}" "$bindir/pg_ctl" -D "$data" -l "$real_folder/server.log" -w -t 60 start >/dev/null; then
      cat "$real_folder/server.log" >&2 || true
      stop_cluster || true
      exit 1
    fi
    ;;
  *)
    echo "pg_test_cluster: start, stop, finish, remove, restart or resume, not $action" >&2
    exit 1
    ;;
esac
