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
# Each program's output goes through vigil-logcap into <root>/vigil.log and
# <root>/vigilnet.log: a file at VIGIL_LOG_MAX_BYTES (default 16 MiB) moves
# to <name>.1, so each program keeps at most twice that on the disk.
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
CAP=()  # vigil-logcap's own cap (16 MiB) unless VIGIL_LOG_MAX_BYTES is given
[ -n "${VIGIL_LOG_MAX_BYTES:-}" ] && CAP=(--max-bytes "$VIGIL_LOG_MAX_BYTES")
mkdir -p "$ROOT"
BOARD="$BIN/vigil-board --root $ROOT"
echo "data root: $ROOT"
echo "board console: $BOARD help"
echo "logs: $ROOT/vigil.log, $ROOT/vigilnet.log (each capped, the part before in <log>.1)"

VIGIL_PID=""
NET_PID=""
VIGIL_LOG_PID=""
NET_LOG_PID=""
asked=0  # stops asked of this script (Ctrl-C, SIGTERM)

# Starts a program with both its streams through vigil-logcap into a log
# file: a pipe opened here and unnamed at once, so neither end waits for
# the other and nothing of it stays under the root. STARTED_PID is the
# program's, LOGGER_PID the logger's (it ends once the program's output
# closes).
start_logged() {
  local file=$1 rw r
  shift
  rm -f "$file.pipe"
  mkfifo -m 600 "$file.pipe"
  exec {rw}<>"$file.pipe" {r}<"$file.pipe"
  rm -f "$file.pipe"
  "$BIN/vigil-logcap" "${CAP[@]}" "$file" <&"$r" {r}<&- {rw}>&- &
  LOGGER_PID=$!
  "$@" >&"$rw" 2>&1 {r}<&- {rw}>&- &
  STARTED_PID=$!
  exec {rw}>&- {r}<&-
}
# Waits (bounded) for a logger to write the last lines it was given.
logger_done() {
  [ -n "$1" ] || return 0
  for _ in $(seq 50); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
}
# Whether a line of the log (or of the part moved aside) holds the text.
log_has() { grep -qs "$2" "$1.1" "$1"; }

stop_all() {
  trap - EXIT INT TERM
  [ -n "$NET_PID" ] && kill "$NET_PID" 2>/dev/null && wait "$NET_PID" 2>/dev/null || true
  [ -n "$VIGIL_PID" ] && kill "$VIGIL_PID" 2>/dev/null && wait "$VIGIL_PID" 2>/dev/null || true
  logger_done "$NET_LOG_PID"
  logger_done "$VIGIL_LOG_PID"
}
# A stop asked of the script is the recorder's orderly stop: vigil is told
# (SIGTERM) and waited for.
ask_stop() {
  asked=$((asked + 1))
  [ -n "$VIGIL_PID" ] && kill -TERM "$VIGIL_PID" 2>/dev/null || true
}
trap stop_all EXIT
trap ask_stop INT TERM

start_logged "$ROOT/vigil.log" "$BIN/vigil" --root "$ROOT"
VIGIL_PID=$STARTED_PID
VIGIL_LOG_PID=$LOGGER_PID
up=0
for _ in $(seq 120); do
  log_has "$ROOT/vigil.log" "Main init OK" && { up=1; break; }
  [ "$asked" -gt 0 ] && break
  kill -0 "$VIGIL_PID" 2>/dev/null || {
    echo "vigil ended during start-up"
    logger_done "$VIGIL_LOG_PID"
    tail -20 "$ROOT/vigil.log"
    exit 1
  }
  sleep 0.5
done
if [ "$up" = 1 ]; then
  echo "vigil is up (pid $VIGIL_PID)"
  start_logged "$ROOT/vigilnet.log" "$BIN/vigilnet" --root "$ROOT" "$@"
  NET_PID=$STARTED_PID
  NET_LOG_PID=$LOGGER_PID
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
logger_done "$VIGIL_LOG_PID"  # its last lines are in the log before it is read
if [ "$status" = 0 ] || { [ "$asked" -gt 0 ] && [ "$status" -gt 128 ]; }; then
  if [ "$asked" -gt 0 ]; then
    echo "the recorder stopped (an orderly stop: Ctrl-C or SIGTERM)"
  elif log_has "$ROOT/vigil.log" "recorder stopped"; then
    echo "the recorder stopped (powered off)"
  else
    echo "the recorder stopped (an orderly stop)"
  fi
  exit 0
fi
echo "vigil ended with status $status (a fault: see $ROOT/vigil.log)"
tail -20 "$ROOT/vigil.log"
exit "$status"
