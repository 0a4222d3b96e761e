#!/usr/bin/env bash
# Runs the collector beside the Zelva-1 module simulator on a fresh Debian 12
# machine: installs what is missing, builds, and starts both in run/.
#
# The collector reads run/QORT.cfg. Without one, the command writes one for an
# SQLite database, run/qort.db, with five meters; an existing one is used as it
# stands (the README's way to try PostgreSQL), and the command says where the rows
# go and warns when the collector cannot reach that database.
#
# Both run in a private network namespace of their own, where the collector may
# bind its port 51 without any right on the machine and the simulator plays the
# router at 127.0.0.1. Only Unix sockets reach out of it: the X server's, and a
# database server's socket folder; no TCP address outside it can be reached.
# Without a desktop (no DISPLAY) an X server with a tray host is started for the
# window. Ctrl-C ends the collector, then the simulator, then the X server.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" run

build="$top/build-run"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target qort qort-mkdb zelva-sim

run="$top/run"
mkdir -p "$run"
cd "$run"
# Leading number (ignored), database alias, user, password, polling period in ms,
# router address. SQLite takes no user or password.
[ -f QORT.cfg ] || printf '1 sqlite:qort.db qort - 3000 127.0.0.1\n' >QORT.cfg
read -r -d '' -a tokens <QORT.cfg || true
alias=${tokens[1]:-} user=${tokens[2]:-}

warn() { echo "Warning: $*" >&2; }
case $alias in
sqlite:*)
  db=${alias#sqlite:}
  [[ $db == /* ]] || db="$run/$db"
  [ -f "$db" ] || "$build/tools/mkdb/qort-mkdb" --alias "sqlite:$db" --meters 1,2,3,4,5
  where="the SQLite database $db"
  look="sqlite3 $db 'select * from CurrentData order by IDCURRENT desc limit 10'"
  ;;
postgresql://*)
  rest=${alias#postgresql://}
  host=${rest%%/*} dbname=${rest#*/}
  port=5432
  if [[ $host =~ ^(.*):([0-9]+)$ ]]; then host=${BASH_REMATCH[1]} port=${BASH_REMATCH[2]}; fi
  host=$(printf '%b' "${host//%/\\x}") # the alias percent-encodes a socket folder
  where="the PostgreSQL database $dbname at $host, port $port"
  look="psql -h $host -p $port -U $user -d $dbname -c 'select count(*) from CurrentData'"
  if [[ $host != /* ]]; then
    warn "$host is reached over TCP, and TCP does not reach out of the collector's private network namespace: it will not log on. Give the server's socket folder instead, postgresql://%2Fsocket%2Ffolder:$port/$dbname (README, \"Trying PostgreSQL\")."
  elif [ ! -S "$host/.s.PGSQL.$port" ]; then
    warn "no PostgreSQL server has its socket in $host for port $port ($host/.s.PGSQL.$port): the collector will not log on."
  fi
  ;;
odbc:*)
  where="the ODBC data source ${alias#odbc:}"
  look=
  warn "an ODBC data source is reached only if its driver takes a Unix socket: TCP does not reach out of the collector's private network namespace."
  ;;
*)
  where="the Oracle database $alias"
  look=
  warn "Oracle is reached over TCP, which does not reach out of the collector's private network namespace: it will not log on."
  ;;
esac
[ "${tokens[5]:-}" = 127.0.0.1 ] ||
  warn "QORT.cfg names the router ${tokens[5]:-(none)}, but the simulator plays it at 127.0.0.1: no replies will come."

work=$(mktemp -d /tmp/qort-run.XXXXXX)
chmod 755 "$work"
cleanup() {
  [ ! -d "$work/x" ] || "$top/scripts/xserver.sh" stop "$work/x"
  rm -rf "$work"
}
trap cleanup EXIT

# The X server, the simulator and the collector run in sessions of their own, away
# from the terminal's Ctrl-C, which reaches this script alone: it ends the collector,
# the simulator follows, and the X server goes last, once nothing uses it.
if [ -z "${DISPLAY:-}" ]; then
  xvars=$(setsid "$top/scripts/xserver.sh" start "$work/x")
  eval "$xvars"
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$work/xdg"
    export XDG_RUNTIME_DIR="$work/xdg"
  fi
  echo "No desktop: the window is on the virtual display $DISPLAY, which nobody sees; Ctrl-C ends the run."
fi

echo "Collector running in $run (log in its window); rows go to $where."
[ -z "$look" ] || echo "Look at them with: $look"
end_collector() { echo; [ ! -s "$work/collector.pid" ] || kill -TERM "$(cat "$work/collector.pid")" 2>/dev/null || true; }
trap end_collector INT TERM HUP
setsid "$top/scripts/in-netns.sh" sh -c '
  "$1" --address 127.0.0.1 --collector 127.0.0.1 --mode mixed >"$3/simulator.log" 2>&1 &
  sim=$!
  "$2" &
  echo $! >"$4/collector.pid"
  wait $! 2>/dev/null # (no "Terminated" when Ctrl-C has ended it)
  kill $sim 2>/dev/null
  wait $sim 2>/dev/null || true
' run "$build/tools/zelvasim/zelva-sim" "$build/qort" "$run" "$work" &
job=$!
# A signal cuts the wait short; the job ends soon after the collector.
while kill -0 "$job" 2>/dev/null; do wait "$job" || true; done
if [ -d "$work/x" ]; then
  "$top/scripts/xserver.sh" stop "$work/x"
  rm -rf "$work/x"
  echo "Ended: the collector, the simulator and the X server."
else
  echo "Ended: the collector and the simulator."
fi
