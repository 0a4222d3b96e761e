# What scripts/bench.sh and scripts/soak.sh share; sourced, not run. Expects $top.
#   bench_build          Release build of the collector, the simulator and the harness in build-bench/
#   bench_start WORK     an X server with a tray host when there is no DISPLAY, and the
#                        locale, runtime folder and binaries' paths the runs need
#   bench_pg_start WORK  a PostgreSQL cluster of its own (scripts/pg.sh); exports QORT_TEST_PG_*
#   bench_stop WORK      stops what bench_start and bench_pg_start started
#   bench_netns CMD...   CMD in a private network namespace, where ports 50 and 51 are free

build="$top/build-bench"
BENCH_BIN="$build/bench"
QORT_BIN="$build/qort"
SIM_BIN="$build/tools/zelvasim/zelva-sim"
MKDB_BIN="$build/tools/mkdb/qort-mkdb"

bench_build() {
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQORT_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)" --target qort zelva-sim qort-mkdb qort-bench qort-floor qort-limit \
    qort-gui qort-bench-table >/dev/null
}

bench_start() {
  local work=$1
  mkdir -p "$work/xdg"
  chmod 700 "$work/xdg"
  chmod 755 "$work"
  export XDG_RUNTIME_DIR="$work/xdg" QT_QPA_PLATFORM=xcb TZ=Europe/Moscow
  if [ -z "${DISPLAY:-}" ]; then
    local xvars
    xvars=$("$top/scripts/xserver.sh" start "$work/x")
    eval "$xvars"
  fi
}

bench_pg_start() {
  local pgvars
  pgvars=$("$top/scripts/pg.sh" start "$1/pg")
  eval "$pgvars"
}

bench_stop() {
  local work=$1
  [ -d "$work/pg" ] && "$top/scripts/pg.sh" stop "$work/pg" >/dev/null 2>&1 || true
  [ -d "$work/x" ] && "$top/scripts/xserver.sh" stop "$work/x"
  return 0
}

# The log's numbers and dates follow this locale, as in the tests. Qt has its own
# locale data; the C library need not know the locale, so it is set for the
# programs only (a shell would warn about it).
bench_ru() { env LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 "$@"; }
bench_netns() { "$top/scripts/in-netns.sh" env LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 "$@"; }

# The machine, for the record.
bench_machine() {
  printf '%s CPUs (%s), %s MiB memory, %s\n' "$(nproc)" \
    "$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//')" \
    "$(awk '/MemTotal/ {printf "%d", $2 / 1024}' /proc/meminfo)" "$(uname -sr)"
}
