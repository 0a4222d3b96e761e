#!/usr/bin/env bash
# Runs the collector on its embedded default on a fresh Debian 12 machine: installs
# what is missing, builds, prepares an SQLite database with a few meters in run/,
# and starts the Zelva-1 module simulator and the collector beside it.
#
# Both run in a private network namespace of their own, where the collector may
# bind its port 51 without any right on the machine and the simulator plays the
# router at 127.0.0.1. Without a desktop (no DISPLAY) an X server with a tray host
# is started for the window.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" run

build="$top/build-run"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target qort qort-mkdb zelva-sim

run="$top/run"
mkdir -p "$run"
cd "$run"
[ -f qort.db ] || "$build/tools/mkdb/qort-mkdb" --alias sqlite:qort.db --meters 1,2,3,4,5
# Leading number (ignored), database alias, user, password, polling period in ms,
# router address. SQLite takes no user or password.
[ -f QORT.cfg ] || printf '1 sqlite:qort.db qort - 3000 127.0.0.1\n' >QORT.cfg

if [ -z "${DISPLAY:-}" ]; then
  xdir=$(mktemp -d /tmp/qort-x.XXXXXX)
  trap '"$top/scripts/xserver.sh" stop "$xdir"; rm -rf "$xdir"' EXIT
  eval "$("$top/scripts/xserver.sh" start "$xdir")"
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    mkdir -m 700 "$xdir/xdg"
    export XDG_RUNTIME_DIR="$xdir/xdg"
  fi
  echo "No desktop: the window is on the virtual display $DISPLAY"
fi

echo "Collector running in $run (log in its window); rows arrive in $run/qort.db."
echo "Look at them with: sqlite3 $run/qort.db 'select * from CurrentData order by IDCURRENT desc limit 10'"
"$top/scripts/in-netns.sh" sh -c '
  "$1" --address 127.0.0.1 --collector 127.0.0.1 --mode mixed >"$3/simulator.log" 2>&1 &
  sim=$!
  "$2"
  kill $sim 2>/dev/null
  wait $sim 2>/dev/null || true
' run "$build/tools/zelvasim/zelva-sim" "$build/qort" "$run"
