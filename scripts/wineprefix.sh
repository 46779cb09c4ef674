#!/bin/bash
# Makes the private Wine prefix the Windows programs run in (once; a prefix
# that is ready is left as it is): wineboot without the Mono and Gecko
# installers, then the settings the dialogs need:
# - windows are not handed to a window manager ("Managed"="N"), so closing
#   a dialog does not wait for one;
# - the dialog fonts ("MS Shell Dlg", "MS Shell Dlg 2", "System") are
#   WenQuanYi Micro Hei, so Chinese texts show as characters, not boxes:
#   as font substitutes, and as Wine's font replacements, which Wine keeps
#   when a program starts in another locale (it rewrites the substitutes
#   for the locale's code page); the caption font (Tahoma) too.
# Usage: scripts/wineprefix.sh DIR   (DIR under the build directory; never
# the user's home). Takes 15-30 s the first time. Safe to run side by side:
# the second caller waits for the first.
set -euo pipefail
prefix=${1:?usage: wineprefix.sh DIR}
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
[ -f "$prefix/.vigil-ready-2" ] && exit 0
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.vigil-ready-2" ] && exit 0
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
"$wine" wineboot -i >/dev/null 2>&1
cat >"$prefix/vigil-settings.reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"MS Shell Dlg"="WenQuanYi Micro Hei"
"MS Shell Dlg 2"="WenQuanYi Micro Hei"
"System"="WenQuanYi Micro Hei"

[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]
"MS Shell Dlg"="WenQuanYi Micro Hei"
"MS Shell Dlg 2"="WenQuanYi Micro Hei"
"System"="WenQuanYi Micro Hei"
"Tahoma"="WenQuanYi Micro Hei"
"Microsoft Sans Serif"="WenQuanYi Micro Hei"
REG
"$wine" regedit /S "$prefix/vigil-settings.reg" >/dev/null 2>&1
"$wineserver" -w
touch "$prefix/.vigil-ready-2"
