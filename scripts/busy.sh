#!/bin/bash
# Runs a command with the processor overcommitted, as on a machine shared
# with other builds and tests: busy processes at the command's own priority
# are started beside it and kept at the number that holds about
# VIGIL_BUSY_LEVEL (5 by default) runnable tasks per core, counting the
# command's own work and whatever else the machine runs (a machine already
# busy gets fewer of them). The burners only burn the processor; they end
# with the command, and by themselves after VIGIL_BUSY_MINUTES (90 by
# default). At the end the level held is printed (runnable tasks per core,
# averaged over the run). The command's exit status is the result.
#   bash scripts/busy.sh ctest --preset default -R RecordingE2E
set -uo pipefail
if [ $# -eq 0 ]; then
  echo "usage: $0 command [args...]" >&2
  exit 2
fi
cores=$(nproc)
target=$(( cores * ${VIGIL_BUSY_LEVEL:-5} ))
most=$(( cores * ${VIGIL_BUSY_LEVEL:-5} ))  # burners at most
limit=$(( SECONDS + 60 * ${VIGIL_BUSY_MINUTES:-90} ))
pids=()

# Burners are ended with SIGKILL: they hold nothing, and a SIGTERM sent to
# one just started can reach it before it runs its own program (while it
# still carries this script's trap) and be lost, leaving it burning.
stop() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  pids=()
}
trap stop EXIT
trap 'exit 130' INT TERM

# Runnable tasks now (the kernel's count, burners included).
running() { awk '/^procs_running/ {print $2}' /proc/stat; }

"$@" &
cmd=$!
samples=0
sum=0
while kill -0 "$cmd" 2>/dev/null; do
  if [ "$SECONDS" -ge "$limit" ]; then
    stop
    sleep 1
    continue
  fi
  # Five looks a fifth of a second apart: the level now.
  now=0
  for _ in 1 2 3 4 5; do
    now=$(( now + $(running) ))
    sleep 0.2
  done
  now=$(( now / 5 ))
  samples=$(( samples + 1 ))
  sum=$(( sum + now ))
  want=$(( ${#pids[@]} + target - now ))
  [ "$want" -lt 0 ] && want=0
  [ "$want" -gt "$most" ] && want=$most
  while [ "${#pids[@]}" -lt "$want" ]; do
    bash -c 'while :; do :; done' &
    pids+=($!)
  done
  while [ "${#pids[@]}" -gt "$want" ]; do
    last=$(( ${#pids[@]} - 1 ))
    kill -KILL "${pids[$last]}" 2>/dev/null
    wait "${pids[$last]}" 2>/dev/null
    unset "pids[$last]"
  done
done
wait "$cmd"
status=$?
stop
if [ "$samples" -gt 0 ]; then
  echo "=== busy: $(awk -v s="$sum" -v n="$samples" -v c="$cores" 'BEGIN {printf "%.1f", s / n / c}') runnable tasks per core on average over $(( samples )) looks; status $status"
fi
exit $status
