#!/usr/bin/env bash
# The soak run (bench/README.md): the simulator floods the collector at full speed
# with replies of all four kinds until it has stored REPLIES of them (default one
# million); prints its memory after the first thousand and at the end, the rows of
# its log against the log's budget and its open descriptors. The database is an
# SQLite file on the tmpfs /dev/shm, so that the disk does not set the pace. Not
# part of the test command.
#
#   scripts/soak.sh [REPLIES]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
replies=${1:-1000000}
"$top/scripts/setup.sh" bench
. "$top/bench/env.sh"
bench_build

work=$(mktemp -d /tmp/qort-soak.XXXXXX)
data=$(mktemp -d /dev/shm/qort-soak.XXXXXX)
trap 'bench_stop "$work"; rm -rf "$work" "$data"' EXIT
bench_start "$work"
"$MKDB_BIN" --alias "sqlite:$data/qort.db" --meters 1,2,3 >/dev/null

echo "== soak: $replies replies" >&2
start=$(date +%s)
bench_netns sh -c '
  "$1" --address 127.0.0.1 --collector 127.0.0.1 --mode flood,mixed --rate max --meters 1,2,3 >"$3/sim.log" 2>&1 &
  sim=$!
  rc=0
  "$2/qort-bench" soak --dir "$3/run" --alias "$4" --replies "$5" || rc=$?
  kill $sim 2>/dev/null; wait $sim 2>/dev/null || true
  exit $rc
' soak "$SIM_BIN" "$BENCH_BIN" "$work" "sqlite:$data/qort.db" "$replies" >"$work/soak.txt"
took=$(( $(date +%s) - start ))

v() { awk -v k="$1" '$1 == k {print $2}' "$work/soak.txt"; }
{
  echo "qort soak run, $(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo '?')"
  echo "Machine: $(bench_machine)"
  echo "SQLite on tmpfs ($data); simulator: --mode flood,mixed --rate max --meters 1,2,3"
  printf '%-44s %s\n' "replies stored" "$(v replies) in $(printf '%.0f' "$(v seconds)") s ($took s with start-up)"
  printf '%-44s %s\n' "CPU time per reply (us)" "$(printf '%.0f' "$(v cpu_us)")"
  printf '%-44s %s\n' "RSS after 1000 replies (KiB)" "$(v rss_1000_kib)"
  printf '%-44s %s\n' "RSS at the end (KiB)" "$(v rss_end_kib)"
  printf '%-44s %s\n' "RSS growth (KiB)" "$(( $(v rss_end_kib) - $(v rss_1000_kib) ))"
  printf '%-44s %s\n' "peak RSS, VmHWM (KiB)" "$(v peak_kib)"
  printf '%-44s %s\n' "log rows: most seen, at the end / budget" "$(v memo_rows_max), $(v memo_rows_end) / $(v memo_budget)"
  printf '%-44s %s\n' "open descriptors: start, 1000 replies, end" "$(v fd_start), $(v fd_1000), $(v fd_end)"
  printf '%-44s %s\n' "rows: CurrentData, latest, day, month" \
    "$(v rows_CurrentData), $(v rows_CURRENTDATA35S), $(v rows_ResetForDay), $(v rows_ResetForMonth)"
} | tee "$top/build-bench/soak-table.txt"
