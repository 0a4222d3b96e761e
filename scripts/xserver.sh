#!/usr/bin/env bash
# Starts an X server with a system-tray host for windows, menus and the tray icon.
#   xserver.sh start DIR   prints "export DISPLAY=:N" to eval; keeps its state in DIR.
#                          When the X server or the tray host does not come up, it
#                          says so, stops what it started and fails: take its output
#                          with vars=$(xserver.sh start DIR) before eval "$vars", so
#                          that the failure stops the caller.
#   xserver.sh stop DIR
set -euo pipefail
cmd=$1 dir=$2

stop() {
  for p in trayer openbox xvfb; do
    [ -f "$dir/$p.pid" ] && kill "$(cat "$dir/$p.pid")" 2>/dev/null || true
  done
}

# Ends the start: what went wrong, the end of the server's log, and nothing left running.
fail() {
  echo "xserver.sh: $1" >&2
  tail -n 5 "$2" >&2 || true
  stop
  exit 1
}

# Waits while the process of PIDFILE runs, up to 10 seconds (the machine may be busy
# with other builds and tests), for CONDITION.
wait_for() {
  local pid
  pid=$(cat "$1")
  shift
  for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || return 1
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

case "$cmd" in
start)
  mkdir -p "$dir"
  # The server takes a free display number itself and writes it once it listens:
  # two starts at the same moment cannot pick the same one.
  : >"$dir/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  echo $! >"$dir/xvfb.pid"
  display_written() { grep -q '^[0-9][0-9]*$' "$dir/display"; }
  wait_for "$dir/xvfb.pid" display_written || fail "the X server did not come up (its log: $dir/xvfb.log)" "$dir/xvfb.log"
  n=$(cat "$dir/display")
  server_answers() { DISPLAY=":$n" xprop -root >/dev/null 2>&1; }
  wait_for "$dir/xvfb.pid" server_answers || fail "the X server :$n does not answer (its log: $dir/xvfb.log)" "$dir/xvfb.log"

  # A window manager, so that windows can be minimised as on a desktop.
  DISPLAY=":$n" openbox >"$dir/openbox.log" 2>&1 &
  echo $! >"$dir/openbox.pid"
  DISPLAY=":$n" trayer --edge top --align right --widthtype pixel --width 200 --height 32 \
    --transparent false --SetDockType true >"$dir/trayer.log" 2>&1 &
  echo $! >"$dir/trayer.pid"
  # The tray is there once trayer shows its panel, which it makes after taking the
  # system-tray selection of screen 0.
  tray_is_up() { DISPLAY=":$n" xwininfo -root -tree 2>/dev/null | grep -q '"panel": ("panel" "trayer")'; }
  wait_for "$dir/trayer.pid" tray_is_up || fail "the tray host (trayer) did not come up on :$n (its log: $dir/trayer.log)" "$dir/trayer.log"
  sleep 0.2
  echo "export DISPLAY=:$n"
  ;;
stop)
  stop
  ;;
esac
