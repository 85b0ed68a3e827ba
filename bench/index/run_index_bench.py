#!/usr/bin/env python3
"""Whole-process benchmark of the whole-database index.

Generates databases of 20,000 pictures with numeric ord IDs into a temporary folder, runs
the index driver on each (best of several runs), and reports pairs per second (n * n / wall
time), peak memory (/usr/bin/time -f %M) and, in the same run, the plain baseline's time on
the same database, whose result file must be byte-for-byte the same.

Run from the project root (the build does this with `cmake --build <dir> --target
run_index_bench`):
    python3 bench/index/run_index_bench.py --driver BUILD/bench/index/index_bench_driver \
        --baseline BUILD/bench/index/index_baseline
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

TARGET_PAIRS_PER_SECOND = {"hex64": 1.0e9, "hex16": 2.2e9}
NON_ASCII_LIMIT = 3.0  # non-ASCII time over ASCII time of the same hash length

DATABASES = [
    # name, gen_db.py arguments
    ("hex64", ["--hash-len", "64", "--alphabet", "hex"]),
    ("hex16", ["--hash-len", "16", "--alphabet", "hex"]),
    ("unicode64", ["--hash-len", "64", "--alphabet", "unicode"]),
    ("b64-64-jitter", ["--hash-len", "64", "--alphabet", "b64", "--len-jitter", "8"]),
]


def timed_run(program, database, result, cwd):
    """Wall time in seconds and peak resident memory in bytes of one run."""
    if os.path.exists(result):
        os.remove(result)
    memory_file = os.path.join(cwd, "peak.txt")
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", memory_file, program, database,
                           result], cwd=cwd)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("%s failed on %s with status %d" % (program, database, done.returncode))
    with open(memory_file) as f:
        peak_kib = int(f.read().split()[-1])
    return elapsed, peak_kib * 1024


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--driver", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--generator", default="../shared/tools/gen_db.py")
    parser.add_argument("--pictures", type=int, default=20000)
    parser.add_argument("--runs", type=int, default=5, help="runs of the driver per database")
    parser.add_argument("--no-baseline", action="store_true",
                        help="skip the baseline (it takes about a minute per database)")
    args = parser.parse_args()
    driver = os.path.abspath(args.driver)
    baseline = os.path.abspath(args.baseline)
    if not os.path.exists(args.generator):
        sys.exit("database generator not found: %s (run from the project root)" % args.generator)

    with tempfile.TemporaryDirectory(prefix="kinview-index-bench-") as folder:
        rows = {}
        for name, extra in DATABASES:
            database = os.path.join(folder, name + ".json")
            subprocess.run([sys.executable, args.generator, "--pictures", str(args.pictures),
                            "--numeric-ids", "--quiet"] + extra + [database], check=True)
            with open(database + ".meta.json") as f:
                meta = json.load(f)
            n = meta.get("string_pictures", args.pictures)
            size = os.path.getsize(database)

            timed_run(driver, database, os.path.join(folder, "warm.txt"), folder)  # warm cache
            times, peaks = [], []
            for _ in range(args.runs):
                elapsed, peak = timed_run(driver, database, os.path.join(folder, "fast.txt"),
                                          folder)
                times.append(elapsed)
                peaks.append(peak)
            row = {"n": n, "size": size, "best": min(times), "median": statistics.median(times),
                   "peak": max(peaks)}
            if not args.no_baseline:
                elapsed, peak = timed_run(baseline, database, os.path.join(folder, "plain.txt"),
                                          folder)
                row["baseline"] = elapsed
                row["baseline_peak"] = peak
                with open(os.path.join(folder, "fast.txt"), "rb") as a, \
                        open(os.path.join(folder, "plain.txt"), "rb") as b:
                    row["same_file"] = a.read() == b.read()
            rows[name] = row

    failures = 0
    print("%-14s %7s %9s %9s %9s %12s %9s %10s" % ("database", "n", "file MB", "best s",
                                                    "median s", "pairs/s", "peak MB",
                                                    "limit MB"))
    for name, row in rows.items():
        limit = 64 * 2**20 + 4 * row["size"]
        print("%-14s %7d %9.2f %9.3f %9.3f %12.3e %9.1f %10.1f" % (
            name, row["n"], row["size"] / 1e6, row["best"], row["median"],
            row["n"] ** 2 / row["best"], row["peak"] / 2**20, limit / 2**20))
        if row["peak"] >= limit:
            print("  MISSED: peak memory %.1f MB is not below %.1f MB" % (
                row["peak"] / 2**20, limit / 2**20))
            failures += 1
        target = TARGET_PAIRS_PER_SECOND.get(name)
        if target is not None:
            rate = row["n"] ** 2 / row["best"]
            verdict = "met" if rate >= target else "MISSED"
            failures += rate < target
            print("  target %.1e pairs/s: %s" % (target, verdict))
        if "baseline" in row:
            print("  baseline %.1f s (peak %.1f MB): the index run is %.0f times faster; "
                  "result files %s" % (row["baseline"], row["baseline_peak"] / 2**20,
                                       row["baseline"] / row["best"],
                                       "identical" if row["same_file"] else "DIFFER"))
            failures += not row["same_file"]
    ratio = rows["unicode64"]["best"] / rows["hex64"]["best"]
    verdict = "met" if ratio <= NON_ASCII_LIMIT else "MISSED"
    failures += ratio > NON_ASCII_LIMIT
    print("non-ASCII / ASCII time at 64 characters: %.2f (limit %.1f): %s" % (
        ratio, NON_ASCII_LIMIT, verdict))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
