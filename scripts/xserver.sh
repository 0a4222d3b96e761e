#!/usr/bin/env bash
# Starts an X server with a system-tray host for windows, menus and the tray icon.
#   xserver.sh start DIR   prints "export DISPLAY=:N" to eval; keeps its state in DIR
#   xserver.sh stop DIR
set -euo pipefail
cmd=$1 dir=$2

case "$cmd" in
start)
  mkdir -p "$dir"
  n=90
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  echo $! >"$dir/xvfb.pid"
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
  # A window manager, so that windows can be minimised as on a desktop.
  DISPLAY=":$n" openbox >"$dir/openbox.log" 2>&1 &
  echo $! >"$dir/openbox.pid"
  DISPLAY=":$n" trayer --edge top --align right --widthtype pixel --width 200 --height 32 \
    --transparent false --SetDockType true >"$dir/trayer.log" 2>&1 &
  echo $! >"$dir/trayer.pid"
  # The tray is there once trayer owns the system-tray selection of screen 0.
  for _ in $(seq 100); do
    DISPLAY=":$n" xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null 2>&1 || true
    if DISPLAY=":$n" xwininfo -root -tree 2>/dev/null | grep -qi 'panel\|trayer'; then break; fi
    sleep 0.05
  done
  sleep 0.2
  echo "export DISPLAY=:$n"
  ;;
stop)
  for p in trayer openbox xvfb; do
    [ -f "$dir/$p.pid" ] && kill "$(cat "$dir/$p.pid")" 2>/dev/null || true
  done
  ;;
esac
