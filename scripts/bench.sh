#!/usr/bin/env bash
# The benchmark (bench/README.md): the collector against the floor on SQLite and on
# PostgreSQL, a logon with large totals' tables, and the idle collector. Prints one
# table. Not part of the test command; takes about five minutes.
#
#   QORT_BENCH_FLOOD=N    replies of each flood (default 5000)
#   QORT_BENCH_LATENCY=N  replies sent one at a time (default 1000)
#   QORT_BENCH_ROWS=N     rows in each totals' table at the logon (default 100000)
#   QORT_BENCH_IDLE=S     seconds of the idle measurement (default 60)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" test
. "$top/bench/env.sh"
bench_build

flood=${QORT_BENCH_FLOOD:-5000}
latency=${QORT_BENCH_LATENCY:-1000}
rows=${QORT_BENCH_ROWS:-100000}
idle=${QORT_BENCH_IDLE:-60}
warmup=300

work=$(mktemp -d /tmp/qort-bench.XXXXXX)
trap 'bench_stop "$work"; rm -rf "$work"' EXIT
bench_start "$work"
bench_pg_start "$work"
out="$work/results"
mkdir -p "$out"

alias_of() { # backend name -> a fresh database's alias
  case $1 in
    sqlite) local f="$work/$2.db"; rm -f "$f"; "$MKDB_BIN" --alias "sqlite:$f" --meters 1,2,3 >/dev/null; echo "sqlite:$f" ;;
    postgresql) "$MKDB_BIN" --alias "$QORT_TEST_PG_ALIAS" --user qort --password qort --meters 1,2,3 --replace >/dev/null
                echo "$QORT_TEST_PG_ALIAS" ;;
  esac
}
floor_db() { # backend name, database -> the floor's connection options
  case $1 in
    sqlite) echo "--sqlite ${2#sqlite:}" ;;
    postgresql) echo "--pg-host $QORT_TEST_PG_SOCKET_DIR --pg-port $QORT_TEST_PG_PORT --pg-db qort" ;;
  esac
}

for backend in sqlite postgresql; do
  echo "== $backend: collector, $flood replies flooded and $latency one at a time" >&2
  a=$(alias_of $backend collector)
  bench_netns "$BENCH_BIN/qort-bench" store --dir "$work/run-$backend" --alias "$a" \
    --warmup $warmup --flood "$flood" --latency "$latency" >"$out/collector-$backend"
  echo "== $backend: floor" >&2
  a=$(alias_of $backend floor)
  # shellcheck disable=SC2046
  "$BENCH_BIN/qort-floor" store $(floor_db $backend "$a") --warmup $warmup --flood "$flood" \
    --latency "$latency" >"$out/floor-$backend"
  echo "== $backend: logon with $rows rows in each totals' table" >&2
  a=$(alias_of $backend logon)
  bench_ru "$BENCH_BIN/qort-bench" logon --alias "$a" --rows "$rows" >>"$out/collector-$backend"
  # shellcheck disable=SC2046
  "$BENCH_BIN/qort-floor" logon $(floor_db $backend "$a") >>"$out/floor-$backend"
done

# The real program with the simulator answering its polls, every 15 s: CPU time of
# the collector's process over a minute, once logon, link and the hiding are past.
idle_run() { # backend
  local dir="$work/idle-$1" a
  a=$(alias_of "$1" "idle")
  mkdir -p "$dir"
  printf '1 %s qort qort 15000 127.0.0.1\n' "$a" >"$dir/QORT.cfg"
  bench_netns sh -c '
    cd "$1"
    "$2" --address 127.0.0.1 --collector 127.0.0.1 --record sent.txt >sim.log 2>&1 &
    sim=$!
    "$3" >qort.log 2>&1 &
    qort=$!
    sleep 12
    ticks() { awk "{print \$14 + \$15}" /proc/$qort/stat; }
    t0=$(ticks); r0=$(wc -l <sent.txt)
    sleep "$4"
    t1=$(ticks); r1=$(wc -l <sent.txt)
    kill $qort $sim; wait $qort $sim 2>/dev/null || true
    hz=$(getconf CLK_TCK)
    echo "idle_cpu_ms $(( (t1 - t0) * 1000 / hz ))"
    echo "idle_replies $(( r1 - r0 ))"
  ' idle "$dir" "$SIM_BIN" "$QORT_BIN" "$idle" >>"$out/collector-$1"
}
echo "== the idle collector, ${idle} s (SQLite, then PostgreSQL)" >&2
idle_run sqlite
idle_run postgresql

value() { awk -v k="$2" '$1 == k {print $2}' "$out/$1"; }
row() { # label, key, scale, format
  local line b c f
  line=$(printf '%-40s' "$1")
  for b in sqlite postgresql; do
    c=$(value collector-$b "$2"); f=$(value floor-$b "$2")
    line+=$(awk -v c="$c" -v f="$f" -v s="$3" -v fmt="$4" 'BEGIN {
      cc = (c == "") ? "-" : sprintf(fmt, c * s); ff = (f == "") ? "-" : sprintf(fmt, f * s)
      r = (c == "" || f == "" || f == 0) ? "-" : sprintf("%.2f", c / f)
      printf " | %10s %10s %6s", cc, ff, r }')
  done
  echo "$line"
}
{
  echo "qort benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo '?')"
  echo "Machine: $(bench_machine)"
  echo "SQLite file on $(stat -f -c %T "$work") (journal and sync as the collector leaves them); PostgreSQL 15 of scripts/pg.sh (fsync=off), by its Unix socket"
  echo "Replies: the simulator's mixed content (current, day, month, no data in turn) for meters 1, 2, 3; ratio = collector / floor"
  printf '%-40s | %-29s | %-29s\n' "" "SQLite" "PostgreSQL"
  printf '%-40s | %10s %10s %6s | %10s %10s %6s\n' "metric" collector floor ratio collector floor ratio
  row "replies stored per second (flood)" rate 1 "%.0f"
  row "arrival to commit, median (ms)" latency_median_ms 1 "%.2f"
  row "arrival to commit, 99th percentile (ms)" latency_p99_ms 1 "%.2f"
  row "  under flood, 64 waiting: median (ms)" flood_latency_median_ms 1 "%.1f"
  row "CPU time per reply (us)" cpu_us 1 "%.0f"
  row "peak memory, VmHWM (MiB)" peak_kib 0.0009765625 "%.1f"
  row "logon, $rows rows in each total (ms)" logon_median_ms 1 "%.0f"
  row "idle collector: CPU over ${idle} s (ms)" idle_cpu_ms 1 "%.0f"
  row "idle collector: replies stored in ${idle} s" idle_replies 1 "%.0f"
} | tee "$top/build-bench/bench-table.txt"
