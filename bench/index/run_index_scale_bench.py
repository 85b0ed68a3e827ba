#!/usr/bin/env python3
"""Index benchmark at real sizes: pairs per second, fixed cost and peak memory, per vector level.

At 20,000 pictures a whole run is timed (pairs = n * n). At 200,000, 500,000, 1M and 10M
pictures the scoring rate is the time of a shard of many groups less the time of a shard of
one group (`K/N` with N the number of groups), so that loading and layout cancel:
    pairs/s = (pairs of the many-group shard - pairs of the one-group shard) / (difference)
The rate shown is that of the two runs' median times (the fixed cost varies by more than a
small shard's scoring time on a shared machine); the range is that of the single repeats.
The one-group shard's time is the run's fixed cost (load, check, layout). Peak memory is the
larger of the two runs' maximum resident set (/usr/bin/time). Every figure is the median of
--repeats runs, with the range; with --old-driver, the same runs of another build (the commit
before a change, built from `git archive`) are interleaved with these, run by run, and their
shard result files must be byte for byte the same.

The vector level is capped through the driver's KINVIEW_BENCH_VECTOR_LEVEL (avx512, avx2,
portable). With --parallel-kinview, the whole index of the 1M x 64 hex database is also run
through scripts/kinview-index-parallel on all cores.

Databases (gen_db.py --numeric-ids) are written to --folder and kept there between runs:
several GB at 10M pictures. Run from the project root, for example:
    python3 bench/index/run_index_scale_bench.py \\
        --driver build/bench/bench/index/index_bench_driver --folder /tmp/kinview-scale \\
        --parallel-kinview build/release/src/tool/kinview
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

# name, pictures, gen_db.py arguments, the many-group shard's N
CASES = [
    ("hex64", 20000, ["--hash-len", "64", "--alphabet", "hex"], 1),
    ("hex16", 20000, ["--hash-len", "16", "--alphabet", "hex"], 1),
    ("unicode64", 20000, ["--hash-len", "64", "--alphabet", "unicode"], 1),
    ("hex64", 200000, ["--hash-len", "64", "--alphabet", "hex"], 10),
    ("hex16", 200000, ["--hash-len", "16", "--alphabet", "hex"], 5),
    ("unicode64", 200000, ["--hash-len", "64", "--alphabet", "unicode"], 10),
    ("hex64", 500000, ["--hash-len", "64", "--alphabet", "hex"], 25),
    ("hex16", 500000, ["--hash-len", "16", "--alphabet", "hex"], 25),
    ("hex64", 1000000, ["--hash-len", "64", "--alphabet", "hex"], 100),
    ("hex16", 1000000, ["--hash-len", "16", "--alphabet", "hex"], 50),
    ("unicode64", 1000000, ["--hash-len", "64", "--alphabet", "unicode"], 100),
    ("hex64", 10000000, ["--hash-len", "64", "--alphabet", "hex"], 1000),
]

GROUP = 30


def shard_pictures(n, number, count):
    """Pictures of shard number/count, as groups_of_shard cuts the groups."""
    groups = (n + GROUP - 1) // GROUP
    base, longer = divmod(groups, count)
    before = number - 1
    first = before * base + min(before, longer)
    end = first + base + (1 if before < longer else 0)
    return max(0, min(end * GROUP, n) - first * GROUP)


def timed(command, env, folder):
    """Wall time in seconds and peak resident memory in bytes of one run."""
    memory_file = os.path.join(folder, "peak.txt")
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", memory_file] + command, env=env)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("%s failed with status %d" % (" ".join(command), done.returncode))
    with open(memory_file) as f:
        return elapsed, int(f.read().split()[-1]) * 1024


def database_for(args, name, n, extra):
    path = os.path.join(args.folder, "%s_%d.json" % (name, n))
    if not os.path.exists(path + ".meta.json"):
        subprocess.run([sys.executable, args.generator, "--pictures", str(n), "--numeric-ids",
                        "--quiet"] + extra + [path], check=True)
    return path


def median_range(values):
    return statistics.median(values), min(values), max(values)


def measure(args, builds, level, name, n, extra, many):
    """One case at one level: per build, rates (or whole-run times), fixed costs and peaks."""
    database = database_for(args, name, n, extra)
    size = os.path.getsize(database)
    groups = (n + GROUP - 1) // GROUP
    env = dict(os.environ, KINVIEW_BENCH_VECTOR_LEVEL=level)
    results = {build: {"rate": [], "fixed": [], "many": [], "pairs": 0, "peak": []}
               for build in builds}
    for _ in range(args.repeats):
        outputs = {}
        for build, driver in builds.items():
            out = os.path.join(args.folder, "result-%s.txt" % build)
            if many == 1:
                elapsed, peak = timed([driver, database, out], env, args.folder)
                results[build]["rate"].append(n * n / elapsed)
                results[build]["fixed"].append(elapsed)
                results[build]["peak"].append(peak)
            else:
                one, peak_one = timed([driver, database, out, "1/%d" % groups], env, args.folder)
                os.remove(out)
                whole, peak_many = timed([driver, database, out, "1/%d" % many], env,
                                         args.folder)
                pairs = (shard_pictures(n, 1, many) - shard_pictures(n, 1, groups)) * n
                results[build]["rate"].append(pairs / max(whole - one, 1e-9))
                results[build]["fixed"].append(one)
                results[build]["many"].append(whole)
                results[build]["pairs"] = pairs
                results[build]["peak"].append(max(peak_one, peak_many))
            with open(out, "rb") as f:
                outputs[build] = f.read()
            os.remove(out)
        if len(set(outputs.values())) != 1:
            sys.exit("result files differ between builds on %s at %d" % (name, n))
    return size, results


def run_parallel(args):
    database = database_for(args, "hex64", 1000000, ["--hash-len", "64", "--alphabet", "hex"])
    out = os.path.join(args.folder, "parallel.txt")
    times = []
    for _ in range(args.parallel_repeats):
        if os.path.exists(out):
            os.remove(out)
        start = time.perf_counter()
        subprocess.run([args.parallel_script, "-p", database, "-r", out, "-k",
                        args.parallel_kinview], check=True)
        times.append(time.perf_counter() - start)
    os.remove(out)
    return times


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--driver", required=True)
    parser.add_argument("--old-driver", help="another build's driver, run interleaved")
    parser.add_argument("--generator", default="../shared/tools/gen_db.py")
    parser.add_argument("--folder", required=True, help="where the databases are kept")
    parser.add_argument("--levels", default="avx512,avx2")
    parser.add_argument("--min-pictures", type=int, default=0)
    parser.add_argument("--max-pictures", type=int, default=10000000)
    parser.add_argument("--only", help="comma-separated hash kinds (hex64, hex16, unicode64)")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--parallel-kinview", help="kinview program for the parallel run")
    parser.add_argument("--parallel-script", default="scripts/kinview-index-parallel")
    parser.add_argument("--parallel-repeats", type=int, default=3)
    parser.add_argument("--json", help="also write the figures to this file")
    args = parser.parse_args()
    if not os.path.exists(args.generator):
        sys.exit("database generator not found: %s (run from the project root)" % args.generator)
    os.makedirs(args.folder, exist_ok=True)
    builds = {"new": os.path.abspath(args.driver)}
    if args.old_driver:
        builds["old"] = os.path.abspath(args.old_driver)
    only = set(args.only.split(",")) if args.only else None

    rows = []
    print("%-10s %9s %-7s %-4s %8s %22s %18s %16s %8s" % (
        "hashes", "pictures", "level", "run", "file MB", "pairs/s median (range)",
        "fixed s (range)", "peak MB (/file)", "vs old"))
    for level in args.levels.split(","):
        for name, n, extra, many in CASES:
            if not args.min_pictures <= n <= args.max_pictures or (only and name not in only):
                continue
            size, results = measure(args, builds, level, name, n, extra, many)
            for build in builds:
                r = results[build]
                rate, rate_low, rate_high = median_range(r["rate"])
                fixed, fixed_low, fixed_high = median_range(r["fixed"])
                if r["many"]:
                    rate = r["pairs"] / max(statistics.median(r["many"]) - fixed, 1e-9)
                peak = max(r["peak"])
                ratio = ""
                if build == "new" and "old" in results:
                    old = results["old"]
                    old_rate = statistics.median(old["rate"])
                    if old["many"]:
                        old_rate = old["pairs"] / max(statistics.median(old["many"]) -
                                                      statistics.median(old["fixed"]), 1e-9)
                    ratio = "%.2f x" % (rate / old_rate)
                print("%-10s %9d %-7s %-4s %8.1f %9.2e (%.2f-%.2f) %6.2f (%.2f-%.2f) %8.0f (%.2f) %8s" % (
                    name, n, level, build, size / 1e6, rate, rate_low / 1e9, rate_high / 1e9,
                    fixed, fixed_low, fixed_high, peak / 2**20, peak / size, ratio), flush=True)
                rows.append({"hashes": name, "pictures": n, "level": level, "build": build,
                             "file_bytes": size, "whole_run": many == 1, "rates": r["rate"],
                             "fixed": r["fixed"], "many_group_times": r["many"],
                             "many_group_pairs": r["pairs"], "peaks": r["peak"]})
    if args.parallel_kinview:
        times = run_parallel(args)
        print("whole 1M x 64 hex index, %s on %d cores: median %.1f s (%.1f-%.1f)" % (
            args.parallel_script, os.cpu_count(), statistics.median(times), min(times),
            max(times)))
        rows.append({"parallel_1m_hex64_seconds": times, "cores": os.cpu_count()})
    if args.json:
        with open(args.json, "w") as f:
            json.dump(rows, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
