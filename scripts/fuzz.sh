#!/usr/bin/env bash
# Fuzzes the program's input from outside with libFuzzer, under the address and
# undefined-behaviour sanitizers: builds the targets of tests/fuzz with clang into
# build-fuzz/ and runs them side by side for the given seconds each.
#   scripts/fuzz.sh [seconds]      600 by default; the test command runs it short
# Ends non-zero when a target crashes, a sanitizer reports or a check fails; the
# input that shows it is kept in build-fuzz/artifacts/, the run's output in
# build-fuzz/logs/. Inputs that reached new code are kept in build-fuzz/corpus/
# for the next run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
build="$top/build-fuzz"
targets=(fuzz_config fuzz_period fuzz_reply fuzz_receive)

if ! command -v clang++ >/dev/null; then
  echo "fuzz: clang++ is not installed; 'scripts/setup.sh test' installs Debian's clang and libclang-rt-dev" >&2
  exit 1
fi
if ! ls "$(clang++ -print-runtime-dir)"/libclang_rt.fuzzer-*.a >/dev/null 2>&1; then
  echo "fuzz: clang has no libFuzzer runtime; 'scripts/setup.sh test' installs libclang-rt-dev" >&2
  exit 1
fi
for tool in Xvfb trayer openbox xwininfo unshare; do
  if ! command -v "$tool" >/dev/null; then
    echo "fuzz: $tool is not installed; 'scripts/setup.sh test' installs it" >&2
    exit 1
  fi
done

# A build directory configured for another compiler cannot be switched over.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++' "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DQORT_FUZZ=ON \
  -DCMAKE_BUILD_TYPE= -DCMAKE_CXX_FLAGS="-O1 -g" >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzzers >"$build/build.log" 2>&1 || {
  cat "$build/build.log" >&2
  echo "fuzz: the build failed" >&2
  exit 1
}

mkdir -p "$build/artifacts" "$build/logs"
# Scratch files (the receive target's SQLite database) in memory where there is room.
scratch=$(mktemp -d "$([ -d /dev/shm ] && echo /dev/shm || echo /tmp)/qort-fuzz.XXXXXX")
chmod 700 "$scratch"
mkdir -m 700 "$scratch/xdg" "$scratch/tmp"
cleanup() {
  "$top/scripts/xserver.sh" stop "$scratch/x" || true
  rm -rf "$scratch"
}
trap cleanup EXIT
# An X server of its own with a tray host for the program's objects, apart from
# any display that tests use at the same time.
xvars=$("$top/scripts/xserver.sh" start "$scratch/x")
eval "$xvars"

export XDG_RUNTIME_DIR="$scratch/xdg" TMPDIR="$scratch/tmp"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

declare -A pids
for t in "${targets[@]}"; do
  # The receive target binds port 51 in a network namespace of its own; the others
  # need widgets at most, and no display. A few frames or keys an input are enough:
  # shorter inputs give more of them.
  wrap=() platform=offscreen seeds="$top/tests/fuzz/corpus/$t" maxlen=4096
  case $t in
  fuzz_period) maxlen=128 ;;
  fuzz_reply) maxlen=512 ;;
  fuzz_receive) wrap=("$top/scripts/in-netns.sh") platform=xcb seeds="$top/tests/fuzz/corpus/fuzz_reply" maxlen=161 ;;
  esac
  mkdir -p "$build/corpus/$t"
  # The plant's locale: a decimal comma in the log lines' values.
  env LANG=ru_RU.UTF-8 LC_ALL=ru_RU.UTF-8 QT_QPA_PLATFORM=$platform "${wrap[@]}" "$build/tests/fuzz/$t" \
    -max_total_time="$seconds" -max_len=$maxlen -timeout=30 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
    "$build/corpus/$t" "$seeds" >"$build/logs/$t.log" 2>&1 &
  pids[$t]=$!
done

passed=0
failed=0
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then status=0; else status=$?; fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
    echo "$t: ${runs:-?} inputs in ${seconds} s, no fault"
  else
    failed=$((failed + 1))
    echo "$t: FAULT (exit $status) after ${runs:-?} inputs; log build-fuzz/logs/$t.log:"
    grep -E '^(==|SUMMARY|.*runtime error|artifact_prefix|Test unit written)' "$build/logs/$t.log" | head -n 20 || true
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
