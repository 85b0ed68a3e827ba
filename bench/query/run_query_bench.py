#!/usr/bin/env python3
"""Whole-process benchmark of a single query, as ratios measured in one run.

Generates a database of 1,000,000 pictures with 64-character hex hashes and numeric ord IDs
(about 77 MB) into a temporary folder, warms the file cache, then runs, interleaved, whole
processes of:
  - `wc -l` over the file (the yardstick),
  - `kinview -p db.json -o <id> -t 20` (a query by ord ID),
  - the same query through libkinview (a small C program that loads it by name),
and reports the fastest and the median run of each, the ratios, and the peak resident memory
of the command line against 1.5 x the file size + 32 MB.
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

GEN_DB = pathlib.Path(__file__).resolve().parents[2] / ".." / "shared" / "tools" / "gen_db.py"

def timed(command):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def peak_memory_kb(command):
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True)
    return int(out.stderr.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kinview", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--library-query", required=True)
    parser.add_argument("--pictures", type=int, default=1000000)
    parser.add_argument("--runs", type=int, default=15)
    args = parser.parse_args()
    if not GEN_DB.exists():
        print(f"skipped: {GEN_DB} is missing, so no database can be generated")
        return 0
    with tempfile.TemporaryDirectory() as folder:
        db = os.path.join(folder, "db.json")
        subprocess.run([sys.executable, str(GEN_DB), "--pictures", str(args.pictures),
                        "--hash-len", "64", "--alphabet", "hex", "--numeric-ids", "--quiet",
                        "--no-meta", db], check=True)
        size = os.path.getsize(db)
        ord_id = open(db, "rb").read(40).split(b'"')[1].decode()
        query = [args.kinview, "-p", db, "-o", ord_id, "-t", "20"]
        subprocess.run(["cat", db], stdout=subprocess.DEVNULL, check=True)  # warm the cache
        commands = {
            "wc": ["wc", "-l", db],
            "cli": query,
            "library": [args.library_query, args.library, db, ord_id, "20"],
        }
        times = {name: [] for name in commands}
        for _ in range(args.runs):  # interleaved, so that a busy moment hits all alike
            for name, command in commands.items():
                times[name].append(timed(command))
        best = {name: min(values) for name, values in times.items()}
        median = {name: sorted(values)[len(values) // 2] for name, values in times.items()}
        peak = peak_memory_kb(query)
        budget = (1.5 * size + 32 * 2**20) / 1024
        print(f"database: {args.pictures} pictures, {size / 1e6:.1f} MB")
        print(f"{'':18s} {'fastest':>9s} {'median':>9s}")
        for name, label in [("wc", "wc -l"), ("cli", "kinview query"),
                            ("library", "libkinview query")]:
            print(f"{label:18s} {best[name] * 1e3:7.1f} ms {median[name] * 1e3:7.1f} ms")
        print(f"kinview / wc -l:   {best['cli'] / best['wc']:7.2f} x  {median['cli'] / median['wc']:7.2f} x")
        print(f"library / kinview: {best['library'] / best['cli']:7.2f} x  "
              f"{median['library'] / median['cli']:7.2f} x")
        print(f"peak memory:       {peak / 1024:8.1f} MB   budget {budget / 1024:.1f} MB"
              f" ({peak / budget:.2f} of it)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
