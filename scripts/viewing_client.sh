#!/bin/bash
# Starts the viewing client as a person meets it: tamo-host embeds the
# viewing control (TamoClient, registered with regsvr32 first) as a web page
# does, in a window on this desktop ($DISPLAY). The address decides the
# login: the recorder's web address (http://HOST[:PORT]/) gives the web
# login, which logs in on PORT + 2; a file:/// address the local login.
# Builds what is missing first; Wine runs in the build's private prefix
# (build/default/wineprefix), never in the home directory.
#
#   bash scripts/viewing_client.sh http://127.0.0.1:40001/
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 1 ]; then sed -n '2,10p' "$0"; exit 2; fi
if [ -z "${DISPLAY:-}" ]; then echo "viewing_client.sh: no DISPLAY" >&2; exit 2; fi
bash scripts/deps.sh
bin=build/default/bin
if [ ! -f build/default/build.ninja ]; then cmake --preset default >/dev/null; fi
cmake --build --preset default -j 4 --target TamoClient tamo-host quvoConfig quvoConfig_language >/dev/null
prefix=build/default/wineprefix
bash scripts/wineprefix.sh "$prefix"
prefix=$(realpath "$prefix")
cp "$bin/lirvConfig2.txt" "$prefix/drive_c/windows/system32/lirvConfig2.txt"
export WINEPREFIX="$prefix" WINEDEBUG=-all
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
"$wine" regsvr32 /s "Z:$(realpath "$bin/TamoClient.dll.so" | tr / '\\')"
exec "$wine" "$bin/tamo-host.exe.so" "$1"
