#!/bin/bash
# Installs what is missing, builds the normal and the sanitizer build, and
# runs every test under both; then builds the fuzz targets with clang and runs
# them side by side, each for a bounded time from its seeds
# (VIGIL_FUZZ_SECONDS; by default about two minutes of fuzzing in all, from
# 10 to 30 s per target).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
JOBS=$(nproc)
# Most end-to-end tests spend their time waiting on the programs they
# started: at least four run side by side even on a small machine (the
# heavy ones count for two).
TEST_JOBS=$(( JOBS < 4 ? 4 : JOBS ))
status=0
for preset in default asan; do
  echo "=== build: $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$JOBS"
  echo "=== test: $preset"
  if [ "$preset" = asan ]; then
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  fi
  ctest --preset "$preset" -j "$TEST_JOBS" || status=1
done
echo "=== build: fuzz"
cmake --preset fuzz >/dev/null
fuzz_targets=()
for src in tests/fuzz/*_fuzz.cpp; do fuzz_targets+=("$(basename "$src" .cpp)"); done
fuzz_seconds=$(( 120 * JOBS / ${#fuzz_targets[@]} ))
fuzz_seconds=$(( fuzz_seconds < 10 ? 10 : fuzz_seconds > 30 ? 30 : fuzz_seconds ))
export VIGIL_FUZZ_SECONDS=${VIGIL_FUZZ_SECONDS:-$fuzz_seconds}
cmake --build --preset fuzz -j "$JOBS" --target "${fuzz_targets[@]}"
# Each fuzz target is one process: run them side by side, a job per core.
fuzz_one() {
  target=$1
  name=$(basename "$target")
  mkdir -p "build/fuzz/corpus/$name"
  seeds=()
  if [ -d "tests/fuzz/corpus/$name" ]; then seeds=("tests/fuzz/corpus/$name"); fi
  if "$target" -max_total_time="${VIGIL_FUZZ_SECONDS:-30}" -rss_limit_mb=2048 \
      -artifact_prefix="build/fuzz/$name-" "build/fuzz/corpus/$name" "${seeds[@]}" \
      >"build/fuzz/$name.log" 2>&1; then
    echo "=== fuzz: $name: $(grep -a -E '^Done [0-9]+ runs' "build/fuzz/$name.log" | tail -1)"
  else
    echo "=== fuzz: $name FAILED"; tail -40 "build/fuzz/$name.log"; return 1
  fi
}
export -f fuzz_one
printf '%s\n' build/fuzz/bin/*_fuzz | xargs -P "$JOBS" -I{} bash -c 'fuzz_one "$1"' _ {} || status=1
exit $status
