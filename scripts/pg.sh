#!/bin/sh
# A throwaway PostgreSQL cluster for the tests and for trying the program.
#
#   scripts/pg.sh start DIR   creates a cluster in DIR, starts it on 127.0.0.1 at a
#                             free port with its Unix socket in DIR, creates the role
#                             qort (password qort, may create databases) and its
#                             database qort, and prints shell assignments to eval
#   scripts/pg.sh stop DIR    stops the cluster and removes DIR
#
# Both the socket and TCP ask for passwords (scram-sha-256), so that a wrong password
# really fails a logon. Tests inside a private network namespace cannot reach the
# host's loopback; they use QORT_TEST_PG_ALIAS, which names the socket folder.
set -eu

usage() { echo "usage: $0 start|stop DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
action=$1
dir=$2

bindir() {
    if command -v initdb >/dev/null 2>&1; then
        dirname "$(command -v initdb)"
    else
        ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1
    fi
}
BIN=$(bindir)
[ -n "$BIN" ] && [ -x "$BIN/initdb" ] || { echo "pg.sh: PostgreSQL server binaries not found" >&2; exit 1; }

# initdb and postgres refuse to run as root.
if [ "$(id -u)" -eq 0 ]; then
    as_owner() { runuser -u postgres -- "$@"; }
    owner=postgres
else
    as_owner() { "$@"; }
    owner=$(id -un)
fi

# Free when nothing listens on the TCP port (ss lists the listening sockets of this
# network namespace) and no socket file of that number is in DIR.
port_is_free() {
    listeners=$(ss -Hltn "sport = :$1") || return 1
    [ -z "$listeners" ] && [ ! -e "$dir/.s.PGSQL.$1" ]
}

start() {
    case $dir in /*) ;; *) dir=$(pwd)/$dir ;; esac
    [ ! -e "$dir/data" ] || { echo "pg.sh: $dir already holds a cluster" >&2; exit 1; }
    mkdir -p "$dir"
    chmod 0755 "$dir"
    chown "$owner" "$dir"
    superpw=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
    printf '%s\n' "$superpw" >"$dir/superuser.pw"
    chown "$owner" "$dir/superuser.pw"
    chmod 0600 "$dir/superuser.pw"
    as_owner "$BIN/initdb" -D "$dir/data" -U postgres --pwfile="$dir/superuser.pw" \
        --auth-local=scram-sha-256 --auth-host=scram-sha-256 \
        -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 \
        || { cat "$dir/initdb.log" >&2; exit 1; }

    started=
    for attempt in 1 2 3 4 5 6 7 8 9 10; do
        port=$(( 20000 + $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 30000 ))
        port_is_free "$port" || continue
        if as_owner "$BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
            -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c fsync=off -c max_connections=200" \
            start >/dev/null 2>&1; then
            started=1
            break
        fi
    done
    [ -n "$started" ] || { echo "pg.sh: the server did not start" >&2; cat "$dir/server.log" >&2; exit 1; }

    PGPASSWORD=$superpw psql -X -q -v ON_ERROR_STOP=1 -h "$dir" -p "$port" -U postgres -d postgres \
        -c "CREATE ROLE qort LOGIN PASSWORD 'qort' CREATEDB" \
        -c "CREATE DATABASE qort OWNER qort" >&2

    encoded=$(printf '%s' "$dir" | sed 's|%|%25|g; s|/|%2F|g; s| |%20|g')
    echo "export QORT_TEST_PG_SOCKET_DIR='$dir'"
    echo "export QORT_TEST_PG_PORT=$port"
    echo "export QORT_TEST_PG_USER=qort"
    echo "export QORT_TEST_PG_PASSWORD=qort"
    echo "export QORT_TEST_PG_ALIAS='postgresql://$encoded:$port/qort'"
    echo "export QORT_TEST_PG_TCP_ALIAS='postgresql://127.0.0.1:$port/qort'"
}

stop() {
    if [ -e "$dir/data/postmaster.pid" ]; then
        as_owner "$BIN/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    fi
    rm -rf "$dir"
}

case $action in
    start) start ;;
    stop) stop ;;
    *) usage ;;
esac
