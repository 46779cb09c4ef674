#!/bin/bash
# Builds (when needed) and starts the recorder on its default data root
# (./vigil-root under the working directory, or $VIGIL_ROOT).
set -euo pipefail
SRC="$(cd "$(dirname "$0")/.." && pwd)"
bash "$SRC/scripts/deps.sh"
cmake --preset default -S "$SRC" >/dev/null
cmake --build "$SRC/build/default" -j "$(nproc)"
ROOT="${VIGIL_ROOT:-$PWD/vigil-root}"
echo "data root: $ROOT"
echo "board console: $SRC/build/default/bin/vigil-board --root $ROOT help"
exec "$SRC/build/default/bin/vigil" --root "$ROOT" "$@"
