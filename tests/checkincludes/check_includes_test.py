#!/usr/bin/env python3
"""Runs scripts/check-includes over the fixture tree: the clean table passes (the lower library's own
test may include its private headers), and the planted table fails with one line for each planted
include and one for the two libraries that link each other, and nothing else.

    check_includes_test.py CHECK CLEAN_TABLE PLANTED_TABLE FIXTURE
"""

import subprocess
import sys


def run(check, table):
    done = subprocess.run([sys.executable, check, table], capture_output=True, text=True)
    return done.returncode, done.stdout.splitlines()


def main(check, clean, planted, fixture):
    failures = []
    code, lines = run(check, clean)
    if code != 0:
        failures.append(f"the clean tree failed ({code}): {lines}")

    planted_file = f"{fixture}/app/Planted.cpp"
    expected = [
        f'{planted_file}:2: "low/LowLocal.h" is private to low',
        f'{planted_file}:3: "low/LowTable.h" is internal to low',
        f'{planted_file}:4: "other/Other.h" belongs to other, which app does not link',
        "a cycle of links between targets: low -> other -> low",
    ]
    code, lines = run(check, planted)
    if code != 1:
        failures.append(f"the planted tree answered {code}, not 1")
    if lines != expected:
        failures.append("the planted tree printed:\n  " + "\n  ".join(lines))

    code, _ = run(check, f"{clean}.missing")
    if code != 2:
        failures.append(f"a missing table answered {code}, not 2")

    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))
