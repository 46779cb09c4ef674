#!/bin/bash
# Records across minute turns with several recorders at once, each on its own
# data root, and checks the minute rhythm of every file they wrote: each
# index block holds the frames coded in one minute and closes at the first
# frame of the next (recinfo --minutes). Meant to run on a loaded machine,
# where the record writers fall behind the encoders:
#   bash scripts/busy.sh bash scripts/minute_rhythm.sh
# VIGIL_RHYTHM_RECORDERS recorders (3 by default) each cross
# VIGIL_RHYTHM_TURNS minute turns (4 by default): the board clock is set to
# a second before a minute and the next index block is waited for (at most
# VIGIL_RHYTHM_WAIT seconds, 120 by default). Exit status 0 when every file
# passed, 1 otherwise.
set -uo pipefail
cd "$(dirname "$0")/.."
bin=${VIGIL_BIN:-build/default/bin}
recorders=${VIGIL_RHYTHM_RECORDERS:-3}
turns=${VIGIL_RHYTHM_TURNS:-4}
wait_s=${VIGIL_RHYTHM_WAIT:-120}

roots=()
pids=()
cleanup() {
  local pid root
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  for root in "${roots[@]}"; do rm -rf "$root"; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Minute 10 of the hour after next: no file of that hour exists anywhere,
# and the turns below stay inside the hour.
start=$(( $(date +%s) / 3600 * 3600 + 7200 + 600 ))
for i in $(seq 1 "$recorders"); do
  root=$(mktemp -d "${TMPDIR:-/tmp}/vigil-rhythm-XXXXXX")
  roots+=("$root")
  mkdir -p "$root/board"
  printf 'disk0_size_mb=8192\ndisk1_size_mb=8192\n' > "$root/board/board.conf"
  echo $(( start + 30 - $(date +%s) )) > "$root/board/clock_offset"
  "$bin/vigil" --root "$root" > "$root/vigil.out" 2>&1 &
  pids+=($!)
done

# The blocks of the file being written on a root (0 while there is none).
blocks() {
  local f
  f=$(ls -t "$1"/hdd?/*.h264 2>/dev/null | head -1)
  [ -n "$f" ] || { echo 0; return; }
  "$bin/recinfo" -q "$f" 2>/dev/null | sed -n 's/.*: \([0-9]*\) blocks,.*/\1/p' | tail -1 | grep . || echo 0
}
# Waits until cond (a command) succeeds, at most wait_s seconds.
await() {
  local until=$(( SECONDS + wait_s ))
  until "$@"; do
    [ "$SECONDS" -lt "$until" ] || return 1
    sleep 0.5
  done
}
recording() { ls "$1"/hdd?/*.h264 > /dev/null 2>&1; }

for root in "${roots[@]}"; do
  await grep -q "Main init OK" "$root/vigil.out" || { echo "=== $root: the recorder did not start"; tail "$root/vigil.out"; exit 1; }
  await recording "$root" || { echo "=== $root: nothing recorded"; exit 1; }
done
more_blocks() { [ "$(blocks "$1")" -gt "$2" ]; }
for turn in $(seq 1 "$turns"); do
  minute=$(( start + 120 * turn ))  # two minutes apart: always ahead of the running clocks
  before=()
  for root in "${roots[@]}"; do
    before+=("$(blocks "$root")")
    "$bin/vigil-board" --root "$root" clock set $(( minute - 1 )) > /dev/null
  done
  i=0
  for root in "${roots[@]}"; do
    await more_blocks "$root" "${before[$i]}" || { echo "=== $root: no block after the turn to $minute"; exit 1; }
    i=$(( i + 1 ))
  done
done
for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
pids=()

files=0
failed=0
total_blocks=0
for root in "${roots[@]}"; do
  for f in "$root"/hdd?/*.h264; do
    [ -e "$f" ] || continue
    files=$(( files + 1 ))
    out=$("$bin/recinfo" -q --minutes "$f")
    if [ $? -ne 0 ]; then
      failed=$(( failed + 1 ))
      echo "=== $f"
      echo "$out" | head -20
    fi
    n=$(echo "$out" | sed -n 's/.*: \([0-9]*\) blocks,.*/\1/p' | tail -1)
    total_blocks=$(( total_blocks + ${n:-0} ))
  done
done
echo "=== minute rhythm: $recorders recorders, $turns turns each: $files files, $total_blocks blocks, $failed failed"
[ "$failed" -eq 0 ] && [ "$files" -gt 0 ]
