#!/usr/bin/env python3
"""The recorder's folders are layers: a file includes headers of its own
layer and of the layers below it, never of one above. A call that must go up
goes through a mailbox message or an outbox of the base instead.

Usage: include_order.py SOURCE_DIR [STAMP]

Reads every .cpp and .h under SOURCE_DIR/recorder, prints each include that
runs against the order (file, line, both layers) and exits 1 when there is
one; exits 0 and touches STAMP (when given) when there is none. base/,
common/ and platform/ are below every layer of the recorder and include
none of it.
"""
import os
import re
import sys

# From the ground up. A folder not named here takes the layer of the nearest
# folder above it that is; a file straight in recorder/ is the program's
# entry.
LAYERS = [
    ("base", ["core"]),
    ("display framework", ["osd"]),
    ("media", ["media"]),
    ("playback", ["playback"]),
    ("alarm", ["alarm"]),
    ("settings", ["settings"]),
    ("page drawing", ["menus"]),
    ("menu controller", ["setup"]),
    ("program", ["program", "."]),
]

# Includes that still run upward, each until the call behind it goes through
# a seam; listed as "file -> included file". The check also fails when one of
# them is gone, so the list only ever shrinks.
PENDING = set()

INCLUDE = re.compile(r'^\s*#\s*include\s*"(recorder/[^"]+)"')
LOWER_TREES = ("base", "common", "platform")


def layer_of(path):
    """Index in LAYERS of a path under recorder/, or None."""
    parts = path.split("/")[1:-1]
    while True:
        folder = "/".join(parts) or "."
        for i, (_, folders) in enumerate(LAYERS):
            if folder in folders:
                return i
        if not parts:
            return None
        parts.pop()


def sources(root, tree):
    for d, dirs, files in os.walk(os.path.join(root, tree)):
        dirs.sort()
        for f in sorted(files):
            if f.endswith((".cpp", ".h")):
                yield os.path.relpath(os.path.join(d, f), root)


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for n, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield n, m.group(1)


def main():
    if len(sys.argv) not in (2, 3):
        print("usage: include_order.py SOURCE_DIR [STAMP]", file=sys.stderr)
        return 2
    root = sys.argv[1]
    faults = []
    seen = set()
    for path in sources(root, "recorder"):
        own = layer_of(path)
        if own is None:
            faults.append(f"{path}: its folder is on no layer (add it to LAYERS in {sys.argv[0]})")
            continue
        for n, target in includes(root, path):
            if not os.path.isfile(os.path.join(root, target)):
                faults.append(f"{path}:{n}: includes {target}, which is not there")
                continue
            other = layer_of(target)
            if other is None or other <= own:
                continue
            pair = f"{path} -> {target}"
            if pair in PENDING:
                seen.add(pair)
                continue
            faults.append(f"{path}:{n}: the {LAYERS[own][0]} layer includes {target} "
                          f"of the {LAYERS[other][0]} layer above it")
    for tree in LOWER_TREES:
        for path in sources(root, tree):
            for n, target in includes(root, path):
                faults.append(f"{path}:{n}: {tree}/ includes {target} of the recorder")
    for pair in sorted(PENDING - seen):
        faults.append(f"listed as pending but no longer included: {pair} (strike it from PENDING)")
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} include(s) against the recorder's layers "
              f"(ground up: {', '.join(name for name, _ in LAYERS)})")
        return 1
    if len(sys.argv) == 3:
        with open(sys.argv[2], "w", encoding="utf-8") as f:
            f.write(f"{len(PENDING)} pending\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
