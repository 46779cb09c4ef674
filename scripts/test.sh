#!/bin/bash
# Installs what is missing, builds the normal and the sanitizer build, and
# runs every test under both; then builds the fuzz targets with clang and runs
# them side by side (three per core at most), each for a bounded time from its
# seeds (VIGIL_FUZZ_SECONDS, 30 s by default).
#
# Builds are bound by the processor; the end-to-end tests mostly wait on the
# programs they started (the normal test phase keeps the cores four-fifths
# idle). The Wine prefixes are made beside the builds. The two builds share
# the processor from the start, then the normal and the sanitizer tests run
# side by side with the fuzz build and then the fuzz runs beside them at a
# lower priority (the tests keep the processor when they want it): on two
# cores as on eight, the idle time of waiting tests goes to the builds.
# A compiler cache (ccache, where installed) serves a fresh clone what an
# earlier clone on the machine compiled: see the README for the costs.
#
# --busy runs all of it beside a CPU burner that overcommits the cores about
# five times (scripts/busy.sh): the suite must pass on a machine busy with
# other work too.
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  "") ;;
  --busy) exec bash scripts/busy.sh bash scripts/test.sh ;;
  *) echo "usage: $0 [--busy]" >&2; exit 2 ;;
esac
bash scripts/deps.sh
JOBS=$(nproc)
start=$SECONDS
# The tests mostly wait on what they started (a recorder, each counted for
# two, leaves its core more than half idle, under the sanitizers too; a
# normal run alone keeps about two cores of eight busy): each test phase
# runs three times as many at once as the machine has cores (twice on a
# machine of fewer than six, where the two phases and a build share two or
# four cores), four at least.
TEST_JOBS=$(( JOBS >= 6 ? 3 * JOBS : 2 * JOBS ))
if [ "$TEST_JOBS" -lt 4 ]; then TEST_JOBS=4; fi
# On a machine of fewer than six cores the sanitizer build runs the unit and
# process tests, and the client library's end-to-end tests through its
# shared object (sdk_lib_tests) run in the normal build only: the library's
# classes and the recorder and daemon they talk to are under the sanitizers
# in the other programs.
ASAN_LEAVE=()
if [ "$JOBS" -lt 6 ]; then ASAN_LEAVE=(-LE '^sdk_lib_tests$'); fi
mkdir -p build
status=0

phase() { echo "=== $1 ($(( SECONDS - start )) s, load $(cut -d" " -f1 /proc/loadavg))"; }

# The Windows programs' tests (normal build only) run in private Wine
# prefixes under the build directory, one per slot of
# tests/wine-resources.json. Making one needs Wine only, not the build: they
# are made side by side beside the builds (wineboot mostly waits on its own
# server) and waited for before the normal tests.
wine_prefixes_start() {
  wine_pids=()
  if command -v wine64 >/dev/null || [ -x /usr/lib/wine/wine64 ]; then
    local id dir
    mkdir -p build/default
    for id in $(grep -o '"id": "[0-9]*"' tests/wine-resources.json | grep -o '[0-9]\+'); do
      dir=build/default/wineprefix
      if [ "$id" != 0 ]; then dir="$dir-$id"; fi
      bash scripts/wineprefix.sh "$dir" >"build/wineprefix-$id.log" 2>&1 &
      wine_pids+=($!)
    done
  fi
}
wine_prefixes_end() {
  local pid ok=1
  for pid in "${wine_pids[@]}"; do wait "$pid" || ok=0; done
  phase "wine prefixes (made beside the builds)"
  [ "$ok" = 1 ] || { cat build/wineprefix-*.log; echo "=== a Wine prefix could not be made"; return 1; }
}

build() {  # preset [targets...]
  local preset=$1; shift
  cmake --preset "$preset" >/dev/null || return 1
  if [ $# -gt 0 ]; then cmake --build --preset "$preset" -j "$JOBS" --target "$@"
  else cmake --build --preset "$preset" -j "$JOBS"; fi
}

# A fresh build directory has no record of how long each test took, and the
# test runner would start the longest ones last: scripts/test_costs.py seeds
# that record from tests/test-costs.txt (seconds of a normal run; refresh it
# with `scripts/test_costs.py refresh LOG tests/test-costs.txt` from the
# output of a normal build's run when tests change a lot), so the longest
# start first and the run ends with short ones. The Windows programs' tests
# take the few Wine prefixes in turn: their chains start first and each test
# takes a prefix as the one before lets it go.
seed_costs() {  # preset
  python3 scripts/test_costs.py seed "build/$1" tests/test-costs.txt
}

run_tests() {  # preset
  seed_costs "$1"
  rm -f "build/$1/Testing/Temporary/LastTestsFailed.log"  # a list of an earlier run
  if [ "$1" = asan ]; then
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      ctest --preset "$1" -j "$TEST_JOBS" "${ASAN_LEAVE[@]}"
  else
    ctest --preset "$1" -j "$TEST_JOBS"
  fi
}

fuzz_count=$(ls tests/fuzz/*_fuzz.cpp | wc -l)
FUZZ_JOBS=$(( 3 * JOBS < fuzz_count ? 3 * JOBS : fuzz_count ))
export VIGIL_FUZZ_SECONDS=${VIGIL_FUZZ_SECONDS:-30}

# Each fuzz target is one process: they run side by side, three per core at
# most (a machine of eight cores runs them all at once, each at a share of a
# core: the time bound holds, the runs are fewer).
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

fuzz_build() {
  local targets=()
  for src in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$src" .cpp)"); done
  build fuzz "${targets[@]}"
}
fuzz_run() {
  printf '%s\n' build/fuzz/bin/*_fuzz | xargs -P "$FUZZ_JOBS" -I{} bash -c 'fuzz_one "$1"' _ {}
}
export -f build fuzz_build fuzz_one fuzz_run
export JOBS FUZZ_JOBS

# Work beside a test phase, at a lower priority, writes to its log; it is
# shown when the tests ended. The fuzz targets run as soon as they are built,
# at the lowest priority: their bound is a time, so they take the cores the
# tests leave idle and the tests keep them when they want them.
beside() {  # name command
  nice -n 10 bash -c "$2" >"build/$1.log" 2>&1 &
  beside_pid=$!
}
beside_end() {  # name what
  local ok=1
  wait "$beside_pid" || ok=0
  phase "$2 (ran beside the tests)"
  cat "build/$1.log"
  [ "$ok" = 1 ] || { echo "=== $2 failed"; status=1; }
}

wine_prefixes_start
phase "build: default and asan"
nice -n 5 bash -c 'build asan' >build/asan.log 2>&1 &
asan_pid=$!
build default
wine_prefixes_end
phase "test: default (the asan build goes on)"
run_tests default >build/test-default.log 2>&1 &
default_pid=$!
asan_ok=1
wait "$asan_pid" || asan_ok=0
phase "build: asan"
cat build/asan.log
if [ "$asan_ok" = 1 ]; then
  beside fuzz 'fuzz_build && nice -n 9 bash -c fuzz_run'
  phase "test: asan (beside the normal tests)"
  run_tests asan || status=1
else
  echo "=== the asan build failed"; status=1
fi
wait "$default_pid" || status=1
phase "test: default (ran beside)"
cat build/test-default.log
[ "$asan_ok" = 1 ] || exit 1
beside_end fuzz "build and run: fuzz"
# The tests that failed, last, where a short tail of the output shows them:
# each with the first lines of what its failures said.
failure_lines() {  # log name
  awk -v name="$2" '
    $0 ~ /^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); inside = ($0 == name); next }
    inside && /<end of output>/ { inside = 0 }
    inside && /Failure|ERROR: |runtime error|Segmentation|Timeout|Exception/ { left = 6 }
    inside && left > 0 { print "        " $0; left-- }
  ' "$1" | head -40
}
for preset in default asan; do
  failed="build/$preset/Testing/Temporary/LastTestsFailed.log"
  if [ -s "$failed" ]; then
    echo "=== failed in $preset:"
    while IFS= read -r line || [ -n "$line" ]; do  # the list ends without a newline
      echo "    $line"
      failure_lines "build/$preset/Testing/Temporary/LastTest.log" "${line#*:}"
    done <"$failed"
  fi
done
phase "end: $([ $status = 0 ] && echo passed || echo FAILED)"
exit $status
