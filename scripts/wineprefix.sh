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
#   for the locale's code page); the caption font (Tahoma) too;
# - the window frames' symbol font (Marlett, which Wine ships in its fonts
#   directory, package fonts-wine) in the prefix's Fonts folder, so title
#   bars show the minimize, maximize and close symbols, not "0 1 r".
# Usage: scripts/wineprefix.sh DIR   (DIR under the build directory; never
# the user's home). Takes 15-30 s the first time. Safe to run side by side:
# the second caller waits for the first.
set -euo pipefail
prefix=${1:?usage: wineprefix.sh DIR}
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
[ -f "$prefix/.vigil-ready-3" ] && exit 0
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.vigil-ready-3" ] && exit 0
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
"$wine" wineboot -i >/dev/null 2>&1
marlett=""
for dir in /usr/share/wine/fonts /usr/local/share/wine/fonts "$(dirname "$wine")/../../share/wine/fonts"; do
  if [ -f "$dir/marlett.ttf" ]; then marlett="$dir/marlett.ttf"; break; fi
done
if [ -z "$marlett" ]; then
  echo "wineprefix.sh: Wine's marlett.ttf not found (package fonts-wine, scripts/deps.sh)" >&2
  exit 1
fi
mkdir -p "$prefix/drive_c/windows/Fonts"
cp "$marlett" "$prefix/drive_c/windows/Fonts/marlett.ttf"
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

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\Fonts]
"Marlett (TrueType)"="marlett.ttf"
REG
"$wine" regedit /S "$prefix/vigil-settings.reg" >/dev/null 2>&1
"$wineserver" -w
rm -f "$prefix/.vigil-ready-2"
touch "$prefix/.vigil-ready-3"
