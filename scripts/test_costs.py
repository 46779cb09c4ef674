#!/usr/bin/env python3
"""How long each test takes, for the test runner's order.

ctest starts the tests it was told cost most first, so that no long test is
left alone at the end of a run. A fresh build directory has no record of its
own: this script writes one from tests/test-costs.txt (seconds of a normal
run, one line a test: NAME SECONDS).

  test_costs.py seed BUILD_DIR COSTS
      writes BUILD_DIR/Testing/Temporary/CTestCostData.txt unless one is
      there: every test of the build (as ctest lists it) with its seconds
      from COSTS; a test COSTS does not name takes NEW_RECORDER seconds when
      it starts the recorder (it asks for more than one processor), else 0.
      A test that holds a unit of a resource (a Wine prefix) waits for a
      free one: those form chains as long as their sum over the units, so
      they are put before every other (their seconds plus 1000) and each
      takes a unit as the one before lets it go.

  test_costs.py refresh LOG COSTS
      writes COSTS anew from the lines "Test #N: NAME ... Passed X sec" (or
      Failed) of a ctest output LOG (a normal build's run of every test).
      Tests named with a blank (parameters printed as bytes, which change
      from build to build) are left out: they are quick and take 0.
"""
import json
import os
import re
import subprocess
import sys

NEW_RECORDER = 30.0
RESOURCE_FIRST = 1000.0


def read_costs(path):
    costs = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 2:
                costs[parts[0]] = float(parts[1])
    return costs


def seed(build, costs_path):
    data = os.path.join(build, "Testing", "Temporary", "CTestCostData.txt")
    if os.path.exists(data):
        return 0
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                             capture_output=True, text=True).stdout
    costs = read_costs(costs_path)
    lines = []
    for test in json.loads(listing)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        name = test["name"]
        if " " in name:
            continue  # the test runner's record holds names without blanks
        cost = costs.get(name)
        if cost is None:
            cost = NEW_RECORDER if int(props.get("PROCESSORS", 1)) > 1 else 0.0
        if props.get("RESOURCE_GROUPS"):
            cost += RESOURCE_FIRST
        lines.append(f"{name} 1 {cost:g}\n")
    os.makedirs(os.path.dirname(data), exist_ok=True)
    with open(data, "w", encoding="utf-8") as f:
        f.writelines(lines)
        f.write("---\n")
    return 0


def refresh(log, costs_path):
    ran = re.compile(r"Test +#\d+: (\S+) \.+ +(?:Passed|\*\*\*Failed) +([0-9.]+) sec")
    costs = {}
    with open(log, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = ran.search(line)
            if m:
                costs[m.group(1)] = float(m.group(2))
    if not costs:
        print(f"{log}: no test found", file=sys.stderr)
        return 1
    with open(costs_path, "w", encoding="utf-8") as f:
        for name in sorted(costs):
            f.write(f"{name} {costs[name]:.1f}\n")
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "seed":
        return seed(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "refresh":
        return refresh(argv[2], argv[3])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
