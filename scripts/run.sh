#!/bin/bash
# Builds (when needed) and starts the recorder and its network daemon on the
# default data root (./vigil-root under the working directory, or
# $VIGIL_ROOT). vigilnet starts once vigil's main loop runs; both stop when
# this script ends (Ctrl-C) or the recorder is powered off from its menus.
# A restart (menus, watchdog) keeps both: each starts again in its own
# process. Extra arguments go to vigilnet (e.g. --listen ADDR).
# Missing Debian packages are installed first (scripts/deps.sh, through
# sudo apt-get when not root); only the programs and tools are built, not
# the test programs.
set -euo pipefail
SRC="$(cd "$(dirname "$0")/.." && pwd)"
bash "$SRC/scripts/deps.sh"
cmake --preset default -S "$SRC" >/dev/null
cmake --build "$SRC/build/default" -j "$(nproc)" --target programs
BIN="$SRC/build/default/bin"
ROOT="${VIGIL_ROOT:-$PWD/vigil-root}"
mkdir -p "$ROOT"
echo "data root: $ROOT"
echo "board console: $BIN/vigil-board --root $ROOT help"
echo "logs: $ROOT/vigil.log, $ROOT/vigilnet.log"

VIGIL_PID=""
NET_PID=""
stop_all() {
  trap - EXIT INT TERM
  [ -n "$NET_PID" ] && kill "$NET_PID" 2>/dev/null && wait "$NET_PID" 2>/dev/null || true
  [ -n "$VIGIL_PID" ] && kill "$VIGIL_PID" 2>/dev/null && wait "$VIGIL_PID" 2>/dev/null || true
}
trap stop_all EXIT INT TERM

: > "$ROOT/vigil.log"
"$BIN/vigil" --root "$ROOT" > "$ROOT/vigil.log" 2>&1 &
VIGIL_PID=$!
for _ in $(seq 120); do
  grep -q "Main init OK" "$ROOT/vigil.log" && break
  kill -0 "$VIGIL_PID" 2>/dev/null || { echo "vigil ended during start-up"; tail -20 "$ROOT/vigil.log"; exit 1; }
  sleep 0.5
done
echo "vigil is up (pid $VIGIL_PID)"
"$BIN/vigilnet" --root "$ROOT" "$@" > "$ROOT/vigilnet.log" 2>&1 &
NET_PID=$!
echo "vigilnet started (pid $NET_PID); Ctrl-C stops both"
status=0
wait "$VIGIL_PID" || status=$?
echo "vigil ended (status $status)"
