#!/usr/bin/env bash
# The installed autostart entry under the test X server, run by the window manager's
# own autostart launcher (openbox-xdg-autostart) as at a desktop log-in: it starts
# qort-session, which starts the collector in the account's folder; the test ends
# the collector (its window closed, then a kill) and it is back after the restart
# delay; a second start finds it running; ending qort-session ends the collector;
# a collector whose X display goes is not started again. As root, the installed
# program, granted port 51, listens there under an account without any right.
#   session.sh BUILD_DIR SOURCE_DIR          (DISPLAY: the test X server)
set -euo pipefail
build=$1 top=$2
restart_delay=10 # qort-session's
scratch=$(mktemp -d /tmp/qort-session.XXXXXX)
chmod 755 "$scratch"
prefix=$scratch/prefix
started=() # the processes to end if the test stops early
cleanup() {
  for pid in "${started[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  [ ! -d "$scratch/x" ] || "$top/scripts/xserver.sh" stop "$scratch/x"
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Up to SECONDS for CONDITION, looked at ten times a second.
wait_for() {
  local tenths=$(($1 * 10))
  shift
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# Gone, or ended and not yet reaped by its parent.
is_gone() {
  local state
  state=$(ps -o stat= -p "$1") || return 0
  [[ $state == Z* ]]
}

cmake --install "$build" --prefix "$prefix" >/dev/null
# The account: a home of its own, whose folder holds QORT.cfg readable by it alone,
# with an SQLite database made by the installed tool. The link stays down (nothing
# plays the module), which does not matter here.
export HOME=$scratch/home
unset XDG_CONFIG_HOME
folder=$HOME/.config/qort
mkdir -p "$HOME/.config"
install -d -m 700 "$folder"
"$prefix/bin/qort-mkdb" --alias "sqlite:$folder/qort.db" --meters 1 >/dev/null
(umask 077 && printf '1 sqlite:qort.db - - 15000 127.0.0.1\n' >"$folder/QORT.cfg")
# The session finds the installed entry among its system-wide ones, and the
# entry's command on its PATH.
export XDG_CONFIG_DIRS=$prefix/etc/xdg PATH=$prefix/bin:$PATH

launcher=$(ls /usr/lib/*/openbox-xdg-autostart 2>/dev/null | head -n 1)
[ -n "$launcher" ] || fail "openbox-xdg-autostart (openbox, python3-xdg) is needed"
"$launcher" --list | grep -B1 -F "File: $prefix/etc/xdg/autostart/qort.desktop" | grep -F '[*]' ||
  fail "the session's launcher would not run the installed entry"

# The wrapper of the folder (its command line names the scratch prefix) and its collector.
wrapper_pid() { pgrep -f "^/bin/sh $prefix/bin/qort-session\$" | head -n 1; }
collector_of() {
  local child
  for child in $(pgrep -P "$1"); do
    [ "$(readlink "/proc/$child/exe")" != "$prefix/bin/qort" ] || echo "$child"
  done
}
# Its main window: the tray icon's small window matches the name as well.
window_of() {
  local id
  for id in $(xdotool search --onlyvisible --pid "$1" --name ' Zelva-1$' 2>/dev/null); do
    xdotool getwindowgeometry "$id" 2>/dev/null | grep -qE 'Geometry: [0-9]{3,}x' && echo "$id" && return
  done
}
has_window() { [ -n "$(window_of "$1")" ]; }
has_collector() { [ -n "$(collector_of "$1")" ]; }
started_again() { local now; now=$(collector_of "$1"); [ -n "$now" ] && [ "$now" != "$2" ]; }

# Log-in: the launcher starts the entry's command in the test's network namespace
# (the collector binds port 51) and returns.
"$top/scripts/in-netns.sh" "$launcher"
wait_for 10 test -n "$(wrapper_pid)" || fail "the entry started no qort-session"
wrapper=$(wrapper_pid)
started+=("$wrapper")
wait_for 10 has_collector "$wrapper" || fail "qort-session started no collector"
collector=$(collector_of "$wrapper")
started+=("$collector")
wait_for 20 has_window "$collector" || fail "the collector showed no window"
[ "$(readlink "/proc/$collector/cwd")" = "$folder" ] || fail "the collector runs in $(readlink "/proc/$collector/cwd")"
echo "started by the autostart entry: qort-session $wrapper, collector $collector in $folder"

# Each way the collector may end: its own end through the message loop (here its
# window closed with the window manager's key, as the stall timer's end is one too),
# and a kill.
for how in close kill; do
  case $how in
  close)
    window=$(window_of "$collector")
    [ -n "$window" ] || fail "the collector's window has gone before the test closed it"
    timeout 10 xdotool windowactivate --sync "$window" key --clearmodifiers alt+F4 || fail "xdotool could not close the window"
    ;;
  kill) kill -KILL "$collector" ;;
  esac
  wait_for 20 is_gone "$collector" || fail "the collector did not end ($how)"
  ended=$(date +%s.%N)
  wait_for $((restart_delay + 10)) started_again "$wrapper" "$collector" ||
    fail "no collector again within $((restart_delay + 10)) s after its end ($how)"
  back=$(date +%s.%N)
  collector=$(collector_of "$wrapper")
  started+=("$collector")
  wait_for 20 has_window "$collector" || fail "the collector started again showed no window"
  gap=$(awk -v a="$ended" -v b="$back" 'BEGIN { printf "%.1f", b - a }')
  echo "ended ($how): started again $gap s later (restart delay $restart_delay s), collector $collector with its window"
done

# A second start, from the applications menu say, leaves the running one alone.
second=$(qort-session 2>&1) || fail "a second qort-session failed"
echo "a second start: $second"
[[ $second == *"already runs"* ]] || fail "a second qort-session did not say that the collector runs"
[ "$(collector_of "$wrapper")" = "$collector" ] || fail "a second start changed the collector"

# Log-out: ending qort-session ends the collector with it, and nothing starts again.
kill -TERM "$wrapper"
wait_for 10 is_gone "$wrapper" || fail "qort-session did not end"
wait_for 10 is_gone "$collector" || fail "the collector outlived qort-session"
echo "qort-session ended: the collector $collector ended with it"

# The X display goes: the collector ends with it, and qort-session does not start it again.
xvars=$("$top/scripts/xserver.sh" start "$scratch/x")
own_display=${xvars#export DISPLAY=}
has_window_on_own() { DISPLAY=$own_display has_window "$1"; }
(
  eval "$xvars"
  exec "$top/scripts/in-netns.sh" qort-session
) 2>"$scratch/own-display.log" &
wait_for 10 test -n "$(wrapper_pid)" || fail "qort-session did not start on its own display"
wrapper=$(wrapper_pid)
started+=("$wrapper")
wait_for 10 has_collector "$wrapper" || fail "qort-session started no collector on its own display"
collector=$(collector_of "$wrapper")
started+=("$collector")
wait_for 20 has_window_on_own "$collector" || fail "the collector showed no window on its own display"
"$top/scripts/xserver.sh" stop "$scratch/x"
wait_for 20 is_gone "$collector" || fail "the collector outlived its X display"
wait_for 10 is_gone "$wrapper" || fail "qort-session outlived its X display"
grep -F 'qort-session:' "$scratch/own-display.log"
grep -qF 'not started again' "$scratch/own-display.log" || fail "qort-session did not say why it ended"

# The grant of port 51 (the install's, as root): the installed program listens there
# under the account nobody, in a network namespace of its own.
if [ "$(id -u)" -ne 0 ]; then
  echo "not root: the grant of port 51 is not tried"
else
  nobody=$scratch/nobody
  install -d -m 755 "$nobody"
  install -d -m 700 -o nobody "$nobody/xdg"
  printf '1 sqlite:missing.db - - 15000 127.0.0.1\n' >"$nobody/QORT.cfg"
  chmod 644 "$nobody/QORT.cfg"
  listener=$(unshare --net sh -c '
    ip link set lo up
    cd "$1"
    XDG_RUNTIME_DIR="$1/xdg" HOME=/nonexistent setpriv --reuid=nobody --regid=nogroup --clear-groups "$2" >/dev/null 2>&1 &
    pid=$!
    for _ in $(seq 200); do ss -Hltnp "sport = :51" | grep -q "pid=$pid," && break; sleep 0.1; done
    ss -Hltnp "sport = :51"
    echo "as $(ps -o user= -p $pid), capabilities $(getpcaps $pid 2>&1 | sed "s/.*: //")"
    kill $pid
  ' grant "$nobody" "$prefix/bin/qort")
  echo "$listener"
  [[ $listener == *'"qort"'* ]] || fail "the granted program did not listen on port 51 as nobody"
fi
echo "PASS: the autostart entry and qort-session start the collector and start it again"
