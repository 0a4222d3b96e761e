#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: installs what is missing,
# builds with the sanitizers, starts an X server with a tray host and a throwaway
# PostgreSQL server, runs every test and stops the servers again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" test

build="$top/build-test"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQORT_SANITIZE=ON -DQORT_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

work=$(mktemp -d /tmp/qort-test.XXXXXX)
chmod 755 "$work"
cleanup() {
  "$top/scripts/pg.sh" stop "$work/pg" >/dev/null 2>&1 || true
  "$top/scripts/xserver.sh" stop "$work/x" || true
  rm -rf "$work"
}
trap cleanup EXIT

# Each fails here, with its reason, when its server does not come up.
xvars=$("$top/scripts/xserver.sh" start "$work/x")
eval "$xvars"
pgvars=$("$top/scripts/pg.sh" start "$work/pg")
eval "$pgvars"

mkdir -m 700 "$work/xdg"
export XDG_RUNTIME_DIR="$work/xdg" QT_QPA_PLATFORM=xcb QORT_REQUIRE_PG=1
# The log's time and date follow the system locale; the tests are written for it.
# (Qt has its own locale data: no glibc locale needs generating. LC_ALL is given to
# the test runner alone, so that this shell does not look for the glibc one.)
export LANG=ru_RU.UTF-8 TZ=Europe/Moscow
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QORT_TEST_ARTIFACTS="$top/build-test/artifacts"
mkdir -p "$QORT_TEST_ARTIFACTS"

# A short run of every fuzzer of the outside input (its own build, X server and
# namespace); the long run is scripts/fuzz.sh alone. Arguments pick tests for
# CTest, and then the fuzzers are left out.
[ $# -gt 0 ] || "$top/scripts/fuzz.sh" 20

# CTest's output as it comes, but for its closing line ("N% tests passed, ..."),
# which is kept for the very end.
status=0
closing='^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+'
env LC_ALL=ru_RU.UTF-8 ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@" |
  while IFS= read -r line; do
    if [[ $line =~ $closing ]]; then
      printf '%s\n' "$line" >"$work/ctest.closing"
    else
      printf '%s\n' "$line"
    fi
  done ||
  status=$? # pipefail: CTest's own status

# How many database cases passed on each database, from the tests' own output;
# only when cases ran on the databases at all (a filter may have left them out).
log="$build/Testing/Temporary/LastTest.log"
if [ -f "$log" ] && grep -qiE '^[A-Z!]+ +: .*\((sqlite|postgres)' "$log"; then
  sqlite=$(grep -ciE '^PASS .*\(.*sqlite' "$log" || true)
  postgres=$(grep -ciE '^PASS .*\(.*postgres' "$log" || true)
  echo "Database cases passed: $sqlite on SQLite, $postgres on PostgreSQL"
fi
[ ! -f "$work/ctest.closing" ] || cat "$work/ctest.closing"
exit "$status"
