#!/bin/bash
# Opens the configuration dialogs (quvoConfig) against a running recorder,
# as the viewing control does: a real window on this desktop ($DISPLAY), or
# with --shot FILE.png a screenshot of the dialog on a display of its own
# (Xvfb) instead. Builds what is missing first; Wine runs in the build's
# private prefix (build/default/wineprefix), never in the home directory.
#
#   bash scripts/config_dialogs.sh [--host 127.0.0.1] [--port 40003] [--user admin]
#        [--password PASSWORD] [--language 0|1|2] [--caption TEXT] [--shot FILE.png]
#
# The password defaults to $VIGIL_PASSWORD, else the factory password
# 24681357. Language 1 is Chinese, 2 English (the language file that comes
# with the dialogs), 0 the computer's language.
set -euo pipefail
cd "$(dirname "$0")/.."
host=127.0.0.1 port=40003 user=admin password=${VIGIL_PASSWORD:-24681357}
language=1 caption=DVR shot=""
while [ $# -gt 0 ]; do
  case "$1" in
    --host) host=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --user) user=$2; shift 2 ;;
    --password) password=$2; shift 2 ;;
    --language) language=$2; shift 2 ;;
    --caption) caption=$2; shift 2 ;;
    --shot) shot=$(realpath -m "$2"); shift 2 ;;
    *) sed -n '2,15p' "$0"; exit 2 ;;
  esac
done
# The driver's script takes words, a quoted word without quotes inside.
for v in "$host" "$port" "$user" "$password" "$language" "$caption"; do
  case "$v" in *'"'* | *$'\n'*) echo "config_dialogs.sh: quotes and line breaks are not allowed: $v" >&2; exit 2 ;; esac
done
bash scripts/deps.sh
bin=build/default/bin
if [ ! -f build/default/build.ninja ]; then cmake --preset default >/dev/null; fi
cmake --build --preset default -j 4 --target quvoConfig quvoConfig_language windrive >/dev/null
prefix=build/default/wineprefix
bash scripts/wineprefix.sh "$prefix"
prefix=$(realpath "$prefix")
cp "$bin/lirvConfig2.txt" "$prefix/drive_c/windows/system32/lirvConfig2.txt"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
umask 077
{
  echo "login $host $port \"$user\" \"$password\""
  echo "open-config $(realpath "$bin/quvoConfig.dll.so") \"$caption\" $language"
  echo "window \"$caption\""
  if [ -n "$shot" ]; then
    echo "shot \"$shot\""
    echo "close"
    echo "wait-closed"
  else
    echo "wait-closed forever"
  fi
} >"$work/script.txt"
export WINEPREFIX="$prefix" WINEDEBUG=-all
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
if [ -n "$shot" ]; then
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null &
  xvfb=$!
  trap 'WINEPREFIX="$prefix" /usr/lib/wine/wineserver -k 2>/dev/null; kill $xvfb; rm -rf "$work"' EXIT
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  DISPLAY=:$(head -1 "$work/display") "$wine" "$bin/windrive.exe.so" "$work/script.txt"
  echo "screenshot: $shot"
else
  if [ -z "${DISPLAY:-}" ]; then echo "config_dialogs.sh: no DISPLAY (use --shot FILE.png without a desktop)" >&2; exit 2; fi
  "$wine" "$bin/windrive.exe.so" "$work/script.txt"
fi
