#!/bin/bash
# Builds (when needed) and starts the recorder and its network daemon on the
# default data root (./vigil-root under the working directory, or
# $VIGIL_ROOT). vigilnet starts once vigil's main loop runs; both stop when
# this script ends (Ctrl-C, SIGTERM) or the recorder is powered off from its
# menus, and an orderly stop is told as one. A restart (menus, watchdog)
# keeps both: each starts again in its own process. Once the recorder is up
# the next steps are printed: the factory login (the recorder tells it),
# the menus and the monitor through the board console. Extra arguments go
# to vigilnet (e.g. --listen ADDR). Missing Debian packages are installed
# first (scripts/deps.sh, through sudo apt-get when not root); only the
# programs and tools are built, not the test programs. VIGIL_BIN=DIR runs
# the programs already built in DIR instead (nothing installed or built).
set -euo pipefail
SRC="$(cd "$(dirname "$0")/.." && pwd)"
if [ -n "${VIGIL_BIN:-}" ]; then
  BIN="$VIGIL_BIN"
else
  bash "$SRC/scripts/deps.sh"
  cmake --preset default -S "$SRC" >/dev/null
  cmake --build "$SRC/build/default" -j "$(nproc)" --target programs
  BIN="$SRC/build/default/bin"
fi
ROOT="${VIGIL_ROOT:-$PWD/vigil-root}"
mkdir -p "$ROOT"
BOARD="$BIN/vigil-board --root $ROOT"
echo "data root: $ROOT"
echo "board console: $BOARD help"
echo "logs: $ROOT/vigil.log, $ROOT/vigilnet.log"

VIGIL_PID=""
NET_PID=""
asked=0  # stops asked of this script (Ctrl-C, SIGTERM)
stop_all() {
  trap - EXIT INT TERM
  [ -n "$NET_PID" ] && kill "$NET_PID" 2>/dev/null && wait "$NET_PID" 2>/dev/null || true
  [ -n "$VIGIL_PID" ] && kill "$VIGIL_PID" 2>/dev/null && wait "$VIGIL_PID" 2>/dev/null || true
}
# A stop asked of the script is the recorder's orderly stop: vigil is told
# (SIGTERM) and waited for.
ask_stop() {
  asked=$((asked + 1))
  [ -n "$VIGIL_PID" ] && kill -TERM "$VIGIL_PID" 2>/dev/null || true
}
trap stop_all EXIT
trap ask_stop INT TERM

: > "$ROOT/vigil.log"
"$BIN/vigil" --root "$ROOT" > "$ROOT/vigil.log" 2>&1 &
VIGIL_PID=$!
up=0
for _ in $(seq 120); do
  grep -q "Main init OK" "$ROOT/vigil.log" && { up=1; break; }
  [ "$asked" -gt 0 ] && break
  kill -0 "$VIGIL_PID" 2>/dev/null || { echo "vigil ended during start-up"; tail -20 "$ROOT/vigil.log"; exit 1; }
  sleep 0.5
done
if [ "$up" = 1 ]; then
  echo "vigil is up (pid $VIGIL_PID)"
  "$BIN/vigilnet" --root "$ROOT" "$@" > "$ROOT/vigilnet.log" 2>&1 &
  NET_PID=$!
  echo "vigilnet started (pid $NET_PID); Ctrl-C stops both"
  # The factory login as the recorder writes it (the root's installation
  # setting, else the factory value); a password changed since is the user's.
  login=$($BOARD factory 2>/dev/null || true)
  read -r _ user _ password <<< "$login" || true
  echo "next steps:"
  if [ -n "${user:-}" ]; then
    echo "  log in: user $user, password ${password:-?} (the factory login, unless it was changed):"
    echo "    $BOARD login $user ${password:-PASSWORD}"
  else
    echo "  log in: $BOARD login USER PASSWORD"
  fi
  echo "  open the menus (the short-cut list; the login page while locked): $BOARD key menu"
  echo "  see the monitor: $BOARD monitor 0 vga.png   (the picture is $ROOT/board/vga.png)"
  echo "  every board command (keys, mouse, alarms, disks): $BOARD help"
elif [ "$asked" = 0 ]; then
  echo "vigil did not come up in time; see $ROOT/vigil.log"
fi

# vigil's own status: a wait cut short by a stop asked for is waited again.
status=0
last=0
while :; do
  seen=$asked
  status=0
  wait "$VIGIL_PID" || status=$?
  if [ "$status" = 127 ]; then status=$last; break; fi  # waited for already
  [ "$asked" = "$seen" ] && break
  last=$status
done
VIGIL_PID=""
if [ "$status" = 0 ] || { [ "$asked" -gt 0 ] && [ "$status" -gt 128 ]; }; then
  if [ "$asked" -gt 0 ]; then
    echo "the recorder stopped (an orderly stop: Ctrl-C or SIGTERM)"
  elif grep -q "recorder stopped" "$ROOT/vigil.log"; then
    echo "the recorder stopped (powered off)"
  else
    echo "the recorder stopped (an orderly stop)"
  fi
  exit 0
fi
echo "vigil ended with status $status (a fault: see $ROOT/vigil.log)"
tail -20 "$ROOT/vigil.log"
exit "$status"
