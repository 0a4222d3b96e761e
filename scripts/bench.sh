#!/usr/bin/env bash
# The benchmark (bench/README.md), in rounds: each round runs every program of a
# part once, in an order that turns from round to round, so that the programs see
# the same machine; the table shows the median of the rounds with the lowest and
# the highest. Its parts:
#   store   the collector, the floor (Qt Sql alone) and on PostgreSQL the limit
#           (libpq) storing the same replies, on SQLite and on PostgreSQL; also the
#           statements and the instructions (callgrind) that a reply costs each
#   logon   the collector's logon and the same selects by the floor and the limit,
#           with growing totals tables
#   memory  the real collector beside a window with the same log and tray icon and
#           no work, started together: idle CPU time and resident memory
# Not part of the test command. The table also goes to build-bench/bench-table.txt.
#
#   QORT_BENCH_PARTS="store logon memory"   the parts to run
#   QORT_BENCH_ROUNDS=N       rounds of each part (default 5)
#   QORT_BENCH_FLOOD=N        replies of each flood (default 5000)
#   QORT_BENCH_LATENCY=N      replies sent one at a time (default 1000)
#   QORT_BENCH_LOGON_ROWS="0 100000 1000000 10000000"   rows in each totals table
#   QORT_BENCH_IDLE=S         seconds of the idle measurement (default 30)
#   QORT_BENCH_BURST=N        replies flooded before the memory is read (default 3000)
#   QORT_BENCH_BASELINE=DIR   the build-bench folder of another commit: its collector
#                             stores replies beside this one's, as "baseline"
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" bench
. "$top/bench/env.sh"
bench_build

parts=${QORT_BENCH_PARTS:-store logon memory}
rounds=${QORT_BENCH_ROUNDS:-5}
flood=${QORT_BENCH_FLOOD:-5000}
latency=${QORT_BENCH_LATENCY:-1000}
logon_rows=${QORT_BENCH_LOGON_ROWS:-0 100000 1000000 10000000}
idle=${QORT_BENCH_IDLE:-30}
burst=${QORT_BENCH_BURST:-3000}
warmup=300
started=$(date +%s)

work=$(mktemp -d /tmp/qort-bench.XXXXXX)
trap 'bench_stop "$work"; rm -rf "$work"' EXIT
bench_start "$work"
bench_pg_start "$work"
figures="$work/figures"
: >"$figures"

alias_of() { # backend name -> a fresh database's alias
  case $1 in
    sqlite) local f="$work/$2.db"; rm -f "$f"; "$MKDB_BIN" --alias "sqlite:$f" --meters 1,2,3 >/dev/null; echo "sqlite:$f" ;;
    postgresql) "$MKDB_BIN" --alias "$QORT_TEST_PG_ALIAS" --user qort --password qort --meters 1,2,3 --replace >/dev/null
                echo "$QORT_TEST_PG_ALIAS" ;;
  esac
}
connection_of() { # backend alias -> the floor's and the limit's connection options
  case $1 in
    sqlite) echo "--sqlite ${2#sqlite:}" ;;
    postgresql) echo "--pg-host $QORT_TEST_PG_SOCKET_DIR --pg-port $QORT_TEST_PG_PORT --pg-db qort" ;;
  esac
}
baseline=${QORT_BENCH_BASELINE:+baseline}
# The floor and the limit that the collector is measured against send what it
# sends: floor-ac and limit-ac. The others send less (floor-ac-once looks the row of
# latest values up once) or more (the -tx ones make every write a transaction of
# its own), and are shown beside them only; floor-ac-rx is floor-ac receiving its
# replies over a loopback connection, as the collector does.
programs_of() { # part backend -> its programs
  case $1-$2 in
    store-sqlite) echo collector $baseline floor-ac floor-ac-rx floor-ac-once floor-tx-once ;;
    store-postgresql) echo collector $baseline floor-ac limit-ac floor-ac-rx floor-ac-once floor-tx-once limit-tx ;;
    logon-sqlite) echo collector floor ;;
    logon-postgresql) echo collector floor limit ;;
  esac
}
turned() { # round words... -> the words, turned by the round
  local n=$1; shift
  local words=("$@") i
  for ((i = 0; i < ${#words[@]}; i++)); do echo "${words[(i + n) % ${#words[@]}]}"; done
}
record() { # section backend program round: the figures on standard input, one "key value" a line
  awk -v p="$1 $2 $3 $4" 'NF == 2 {print p, $1, $2}' >>"$figures"
}

# One store run of a program; its figures on standard output. The program runs
# under the command in wrap, when it holds one.
wrap=()
store_run() { # backend alias program [flood latency warmup]
  local variant=()
  case $3 in *-ac*) variant+=(--autocommit) ;; esac
  case $3 in *-once) variant+=(--look-up-once) ;; esac
  case $3 in *-rx) variant+=(--receive) ;; esac
  local counts=(--warmup "${6:-$warmup}" --flood "${4:-$flood}" --latency "${5:-$latency}") connection
  read -ra connection <<<"$(connection_of "$1" "$2")"
  case $3 in
    collector) bench_netns "${wrap[@]}" "$BENCH_BIN/qort-bench" store --dir "$work/run-$1" --alias "$2" "${counts[@]}" ;;
    baseline) bench_netns "${wrap[@]}" "$QORT_BENCH_BASELINE/bench/qort-bench" store --dir "$work/run-$1" --alias "$2" "${counts[@]}" ;;
    floor*) "${wrap[@]}" "$BENCH_BIN/qort-floor" store "${connection[@]}" "${counts[@]}" "${variant[@]}" ;;
    limit*) "${wrap[@]}" "$BENCH_BIN/qort-limit" store "${connection[@]}" "${counts[@]}" "${variant[@]}" ;;
  esac
}

# Statements per reply as PostgreSQL logs them (log_statement = all for the role):
# the difference between a run of 600 replies and one of 100, so that what a run
# sends besides its replies (the logon, the meter numbers) drops out.
pg_superuser() {
  PGPASSWORD=$(cat "$work/pg/superuser.pw") psql -X -q -v ON_ERROR_STOP=1 -h "$QORT_TEST_PG_SOCKET_DIR" \
    -p "$QORT_TEST_PG_PORT" -U postgres -d postgres -c "$1" >/dev/null
}
logged_statements() { grep -cE 'LOG:  (statement|execute [^:]*):' "$work/pg/server.log" || true; }
statements_per_reply() { # program
  local counts=() n a before
  for n in 100 600; do
    a=$(alias_of postgresql store)
    before=$(logged_statements)
    store_run postgresql "$a" "$1" $n 0 0 >/dev/null
    sleep 0.5 # the server's log is written behind
    counts+=($(( $(logged_statements) - before )))
  done
  awk -v a="${counts[0]}" -v b="${counts[1]}" 'BEGIN {printf "statements %.4f\n", (b - a) / 500}'
}

# Instructions per reply in the thread that stores them (the main thread; not the
# module's thread in the collector and in floor-ac-rx), as callgrind counts them:
# unlike CPU time they do not move with the machine's load, though they leave the
# system's time out. From runs of 100 and 600 replies, as the statements are.
instructions_per_reply() { # backend program
  local counts=() n a out
  for n in 100 600; do
    a=$(alias_of $1 store)
    out="$work/callgrind.$n"
    rm -f "$out"*
    wrap=(valgrind --tool=callgrind --separate-threads=yes --callgrind-out-file="$out" -q)
    store_run $1 "$a" "$2" $n 0 0 >/dev/null
    wrap=()
    counts+=($(awk '/^(summary|totals):/ {print $2; exit}' "$out-01"))
  done
  awk -v a="${counts[0]}" -v b="${counts[1]}" 'BEGIN {printf "instructions %.0f\n", (b - a) / 500}'
}

if [[ " $parts " == *" store "* ]]; then
  for b in sqlite postgresql; do
    for p in $(programs_of store $b); do
      case $p in *-once | *-tx*) continue ;; esac # sending less or more than the collector
      echo "== store: instructions per reply on $b, $p" >&2
      instructions_per_reply $b "$p" | record store $b "$p" 1
    done
  done
  echo "== store: statements per reply on PostgreSQL" >&2
  pg_superuser "ALTER ROLE qort SET log_statement = 'all'"
  for p in $(programs_of store postgresql); do
    statements_per_reply "$p" | record store postgresql "$p" 1
  done
  pg_superuser "ALTER ROLE qort RESET log_statement"
  for ((r = 1; r <= rounds; r++)); do
    for b in sqlite postgresql; do
      for p in $(turned $r $(programs_of store $b)); do
        echo "== store, round $r of $rounds: $b, $p" >&2
        a=$(alias_of $b store)
        store_run $b "$a" "$p" | record store $b "$p" $r
      done
    done
  done
fi

if [[ " $parts " == *" logon "* ]]; then
  declare -A logon_alias=()
  for n in $logon_rows; do
    for b in sqlite postgresql; do
      echo "== logon: $n rows in each totals table on $b" >&2
      logon_alias[$b]=$(alias_of $b "logon-$b")
      bench_ru "$BENCH_BIN/qort-bench" fill --alias "${logon_alias[$b]}" --rows "$n"
    done
    for ((r = 1; r <= rounds; r++)); do
      for b in sqlite postgresql; do
        a=${logon_alias[$b]}
        for p in $(turned $r $(programs_of logon $b)); do
          echo "== logon, $n rows, round $r of $rounds: $b, $p" >&2
          read -ra connection <<<"$(connection_of $b "$a")"
          case $p in
            collector) bench_ru "$BENCH_BIN/qort-bench" logon --alias "$a" ;;
            *) "$BENCH_BIN/qort-$p" logon "${connection[@]}" ;;
          esac | record "logon:$n" $b "$p" $r
        done
      done
    done
  done
fi

# The real program and qort-gui, started together in one network namespace with the
# simulator answering the collector's polls: their CPU time over the idle seconds
# once the logon, the link and the hiding are past (perf stat's task-clock, every
# thread of the process, those that end in between too); then a burst of replies
# at 300 a second, and the resident memory of both once the collector has stored
# them.
memory_run() { # backend alias
  local dir="$work/memory-$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  printf '1 %s qort qort 15000 127.0.0.1\n' "$2" >"$dir/QORT.cfg"
  bench_netns sh -c '
    cd "$1"
    status() { awk -v k="$2:" "\$1 == k {print \$2}" /proc/$1/status; }
    cpu() { perf stat -x, -e task-clock -p "$1" -o "$2" -- sleep "$3" >/dev/null 2>&1; }
    mkfifo control
    "$2" --address 127.0.0.1 --collector 127.0.0.1 --meters 1,2,3 --mode mixed --control \
      --record sent.txt <control >sim.out 2>&1 &
    sim=$!
    exec 3>control
    "$3" >collector.log 2>&1 &
    collector=$!
    "$4" >gui.log 2>&1 &
    gui=$!
    sleep 12
    cpu $collector collector.cpu "$5" &
    cpu $gui gui.cpu "$5"
    wait $!
    for p in collector gui; do
      echo "$p idle_cpu_ms $(awk -F, "/task-clock/ {print (\$1 ~ /^[0-9.]+\$/) ? \$1 : 0}" $p.cpu)"
    done
    echo "collector idle_rss_kib $(status $collector VmRSS)"
    echo "gui idle_rss_kib $(status $gui VmRSS)"
    sent=$(wc -l <sent.txt 2>/dev/null || echo 0)
    echo "rate 300" >&3
    echo "mode flood,mixed" >&3
    for _ in $(seq 600); do
      [ "$(wc -l <sent.txt)" -ge $((sent + $6)) ] && break
      sleep 0.1
    done
    echo "mode mixed" >&3
    sleep 3
    for p in collector gui; do
      pid=$collector; [ $p = gui ] && pid=$gui
      echo "$p rss_kib $(status $pid VmRSS)"
      echo "$p anon_kib $(status $pid RssAnon)"
      echo "$p file_kib $(status $pid RssFile)"
      echo "$p hwm_kib $(status $pid VmHWM)"
      cat /proc/$pid/smaps >$p.smaps
    done
    kill $collector $gui $sim 2>/dev/null; wait $collector $gui $sim 2>/dev/null || true
  ' memory "$dir" "$SIM_BIN" "$QORT_BIN" "$BENCH_BIN/qort-gui" "$idle" "$burst"
  # The pages of the files that the collector maps and the bare window does not:
  # the database's driver and client libraries, Qt Sql, the program itself.
  echo "collector own_files_kib $(awk '
    FNR == 1 { file++ }
    /^[0-9a-f]+-[0-9a-f]+ / { name = NF >= 6 ? $6 : ""; next }
    /^Rss:/ { if (file == 1) rss[name] += $2; else seen[name] = 1 }
    END { for (n in rss) if (n ~ /^\// && !(n in seen)) sum += rss[n]; print sum + 0 }
  ' "$dir/collector.smaps" "$dir/gui.smaps")"
}
stored_items() { # backend alias: the rows that replies left (one per stored item)
  local q="SELECT (SELECT COUNT(*) FROM CurrentData) + (SELECT COUNT(*) FROM ResetForDay) + (SELECT COUNT(*) FROM ResetForMonth)"
  case $1 in
    sqlite) sqlite3 "${2#sqlite:}" "$q" ;;
    postgresql) PGPASSWORD=qort psql -X -At -h "$QORT_TEST_PG_SOCKET_DIR" -p "$QORT_TEST_PG_PORT" -U qort -d qort -c "$q" ;;
  esac
}

if [[ " $parts " == *" memory "* ]]; then
  for ((r = 1; r <= rounds; r++)); do
    for b in sqlite postgresql; do
      echo "== memory, round $r of $rounds: $b (${idle} s idle, then $burst replies)" >&2
      a=$(alias_of $b memory)
      memory_run $b "$a" >"$work/memory.txt"
      echo "stored $(stored_items $b "$a")" | record memory $b collector $r
      for p in collector gui; do
        awk -v p=$p '$1 == p {print $2, $3}' "$work/memory.txt" | record memory $b $p $r
      done
    done
  done
fi

took=$(( $(date +%s) - started ))
{
  echo "qort benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo '?'); took $((took / 60)) min"
  echo "Machine: $(bench_machine)"
  echo "SQLite: a file on $(stat -f -c %T "$work"), journal and sync as the collector leaves them (each commit synchronised)."
  echo "PostgreSQL 15 of scripts/pg.sh (fsync=off), by its Unix socket."
  echo "$rounds rounds; each runs every program once, in an order that turns from round to round."
  echo "Figures: median [lowest, highest] over the rounds; a ratio is taken within each round."
  echo "Programs: collector = the collector's objects (qort-bench; the real qort for memory);"
  echo "  floor-ac = Qt Sql alone, the collector's statements and commits (a one-statement write committed alone);"
  echo "  limit-ac = libpq, the same statements, each prepared once; the ratios that the targets speak of are to these."
  echo "  Beside them: floor-ac-rx = floor-ac receiving the replies' frames over a loopback connection, as the collector does;"
  echo "  floor-ac-once = floor-ac looking the row of latest values up once, not twice;"
  echo "  floor-tx-once = the same with a transaction per write; limit-tx = limit-ac with a transaction per write."
  echo "  Logon: floor = Qt Sql, limit = libpq, the collector's six selects, every row received."
  echo "  gui = Qt alone: the collector's window, log and tray icon, and no work (qort-gui)."
  echo "Store: the simulator's mixed replies for meters 1, 2, 3; $warmup to warm up, a flood of $flood with at most"
  echo "  64 unstored, then $latency one at a time. Memory: ${idle} s idle once hidden, then $burst replies at 300 a second."
  echo
  "$BENCH_BIN/qort-bench-table" "$figures"
} | tee "$top/build-bench/bench-table.txt"
cp "$figures" "$top/build-bench/bench-figures.txt"
