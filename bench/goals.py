#!/usr/bin/env python3
"""Runs the benchmarks that bench/goals.txt names and prints one line a goal: the figure (median of the
runs), the goal, and whether it is met. Exits 1 when a goal is not met or its figure is missing.

    goals.py BIN_DIR [GOALS_FILE]
"""
import json
import operator
import os
import re
import subprocess
import sys

TESTS = {"<": operator.lt, "<=": operator.le, ">": operator.gt, ">=": operator.ge}


def read_goals(path):
    goals = []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            if not line.strip() or line.startswith("#"):
                continue
            fields = [field.strip() for field in line.split("|")]
            if len(fields) != 7 or fields[3] not in TESTS:
                sys.exit(f"goals.py: {path}:{number}: a goal is 7 fields: program | benchmark | figure | test | goal | runs | what")
            program, bench, figure, test, goal, runs, what = fields
            goals.append({"program": program, "bench": bench, "figure": figure, "test": test,
                          "goal": float(goal), "runs": int(runs), "what": what})
    return goals


def without_options(name):
    """A benchmark's name without the run options the library appends to it."""
    return re.sub(r"/(manual_time|real_time|iterations:\d+|min_time:[0-9.]+|repeats:\d+)", "", name)


def run_name(entry):
    return without_options(entry.get("run_name", entry["name"]))


def figures_of(bin_dir, program, bench, runs):
    """The benchmark's entries: its median aggregate when it ran more than once, else its one run."""
    pattern = "^" + re.escape(bench) + "(/|$)"
    command = [os.path.join(bin_dir, program), f"--benchmark_filter={pattern}", "--benchmark_format=json",
               f"--benchmark_repetitions={runs}", "--benchmark_report_aggregates_only=" + ("true" if runs > 1 else "false")]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        return None, f"{program} exited {result.returncode}: {result.stderr.strip()[-300:]}"
    entries = [e for e in json.loads(result.stdout).get("benchmarks", []) if run_name(e) == without_options(bench)]
    if runs > 1:
        entries = [e for e in entries if e.get("aggregate_name") == "median"]
    if not entries:
        return None, f"{program} printed no run of {bench}"
    if entries[0].get("error_occurred"):
        return None, entries[0].get("error_message", "the benchmark failed")
    return entries[0], None


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    bin_dir = sys.argv[1]
    goals = read_goals(sys.argv[2] if len(sys.argv) == 3 else os.path.join(os.path.dirname(__file__), "goals.txt"))
    runs = {}
    all_met = True
    for goal in goals:
        key = (goal["program"], goal["bench"], goal["runs"])
        if key not in runs:
            runs[key] = figures_of(bin_dir, *key)
        entry, error = runs[key]
        figure = entry.get(goal["figure"]) if entry else None
        if figure is None:
            all_met = False
            print(f"MISSING  {goal['what']}: {error or 'no figure ' + goal['figure']}", flush=True)
            continue
        met = TESTS[goal["test"]](float(figure), goal["goal"])
        all_met = all_met and met
        print(f"{'met    ' if met else 'NOT MET'}  {goal['what']}: {float(figure):.4g}, goal {goal['test']} {goal['goal']:g}"
              f"  [{goal['bench']} {goal['figure']}]", flush=True)
    return 0 if all_met else 1


if __name__ == "__main__":
    sys.exit(main())
