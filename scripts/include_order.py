#!/usr/bin/env python3
"""The order of the source folders, read from the sources themselves.

The shared folders: base/ includes nothing of the project, platform/ only
base/, common/ only platform/ and base/ (so common/ and platform/ include
each other in one direction only), the simulated outside world only the
platform's interfaces, the class library only itself. The recorder's
folders are layers above them: a file includes headers of its own layer and
of the layers below it, never of one above. A call that must go up goes
through a mailbox message or an outbox of the base instead.

Usage: include_order.py SOURCE_DIR [STAMP]
       include_order.py SOURCE_DIR --drawing

Reads every .c, .cpp and .h of the folders below, prints each include that
runs against the order (file, line, what it included and why that is
refused) and exits 1 when there is one; exits 0 and touches STAMP (when
given) when there is none. The build runs it before it compiles the
recorder; tests/scripts/include_order_test.py shows that it refuses.
--drawing prints the recorder's layers against the code instead: for each
layer, how many includes reach each layer, and the rules ("a lower layer
never includes a higher one") that an include breaks.
"""
import os
import re
import sys

# The shared folders: each file of FOLDER may include only paths that
# start with one of ALLOWED and with none of REFUSED. A file is held to
# every row whose folder holds it (platform/sim/ to both of its rows).
SHARED = [
    # (folder, allowed, refused)
    ("base/", ["base/"], []),
    ("platform/", ["base/", "platform/"], []),
    ("platform/sim/", ["base/", "platform/"], ["platform/host/"]),
    ("common/", ["base/", "platform/", "common/"], []),
    ("classlib/", ["classlib/"], []),
]

# The recorder's layers from the ground up, all above the shared folders
# (which they may include). A folder not named here takes the layer of the
# nearest folder above it that is; a file straight in recorder/ is the
# program's entry.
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
RECORDER_MAY_INCLUDE = ["base/", "platform/", "common/", "recorder/"]

# Includes that still run upward, each until the call behind it goes through
# a seam; listed as "file -> included file". The check also fails when one of
# them is gone, so the list only ever shrinks.
PENDING = set()

# A quoted include with a folder; a bare name is a neighbour or a generated
# file of the same folder.
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+/[^"]+)"')
SOURCE_EXTENSIONS = (".c", ".cpp", ".h")


def layer_of(path):
    """Index in LAYERS of a path under recorder/, or None."""
    parts = path.split("/")[1:-1] or ["."]
    while parts:
        folder = "/".join(parts)
        for i, (_, folders) in enumerate(LAYERS):
            if folder in folders:
                return i
        parts.pop()
    return None


def sources(root, tree):
    for d, dirs, files in os.walk(os.path.join(root, tree)):
        dirs.sort()
        for f in sorted(files):
            if f.endswith(SOURCE_EXTENSIONS):
                yield os.path.relpath(os.path.join(d, f), root).replace(os.sep, "/")


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for n, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield n, m.group(1)


def check_shared(root, faults):
    for folder, allowed, refused in SHARED:
        if not os.path.isdir(os.path.join(root, folder)):
            faults.append(f"{folder} is not there (a row of SHARED in {os.path.basename(__file__)})")
            continue
        for path in sources(root, folder):
            for n, target in includes(root, path):
                ok = any(target.startswith(p) for p in allowed) and not any(target.startswith(p) for p in refused)
                if not ok:
                    faults.append(f'{path}:{n}: includes "{target}", which {folder} may not include')


def check_recorder(root, faults):
    seen = set()
    if not os.path.isdir(os.path.join(root, "recorder")):
        faults.append("recorder/ is not there")
    for path in sources(root, "recorder"):
        own = layer_of(path)
        if own is None:
            faults.append(f"{path}: its folder is on no layer (add it to LAYERS in {os.path.basename(__file__)})")
            continue
        for n, target in includes(root, path):
            if not target.startswith(tuple(RECORDER_MAY_INCLUDE)):
                faults.append(f'{path}:{n}: includes "{target}", which recorder/ may not include')
                continue
            if not target.startswith("recorder/"):
                continue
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
    for pair in sorted(PENDING - seen):
        faults.append(f"listed as pending but no longer included: {pair} (strike it from PENDING)")


def check(root):
    """Every include of the tree at root against the order, as messages."""
    faults = []
    check_shared(root, faults)
    check_recorder(root, faults)
    return faults


def drawing(root):
    """The recorder's layers against the code, as lines of text."""
    count = [[0] * len(LAYERS) for _ in LAYERS]
    for path in sources(root, "recorder"):
        own = layer_of(path)
        for _, target in includes(root, path):
            other = layer_of(target) if target.startswith("recorder/") else None
            if own is not None and other is not None:
                count[own][other] += 1
    width = max(len(name) for name, _ in LAYERS)
    lines = [f"{'includes of':<{width + 2}}  " + " ".join(f"{i:>4}" for i in range(len(LAYERS)))]
    for i, (name, _) in enumerate(LAYERS):
        lines.append(f"{i} {name:<{width}}  " + " ".join(f"{n:>4}" for n in count[i]))
    rules = len(LAYERS) * (len(LAYERS) - 1) // 2
    broken = [(i, j) for i in range(len(LAYERS)) for j in range(i + 1, len(LAYERS)) if count[i][j]]
    for i, j in broken:
        lines.append(f"broken: the {LAYERS[i][0]} layer includes the {LAYERS[j][0]} layer {count[i][j]} time(s)")
    lines.append(f"{len(LAYERS)} layers, {rules} rules, {len(broken)} broken")
    return lines


def main():
    if len(sys.argv) == 3 and sys.argv[2] == "--drawing":
        print("\n".join(drawing(sys.argv[1])))
        return 0
    if len(sys.argv) not in (2, 3):
        print("usage: include_order.py SOURCE_DIR [STAMP | --drawing]", file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} include(s) against the order (shared folders: "
              f"{', '.join(folder for folder, _, _ in SHARED)}; the recorder's layers "
              f"from the ground up: {', '.join(name for name, _ in LAYERS)})")
        return 1
    if len(sys.argv) == 3:
        with open(sys.argv[2], "w", encoding="utf-8") as f:
            f.write(f"{len(PENDING)} pending\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
