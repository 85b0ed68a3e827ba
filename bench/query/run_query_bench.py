#!/usr/bin/env python3
"""Whole-process benchmark of a single query, as ratios measured in one run.

Generates a database of 1,000,000 pictures with 64-character hex hashes and numeric ord IDs
(about 77 MB) into a temporary folder, warms the file cache, then reports the best of several
runs of:
  - `wc -l` over the file (the yardstick),
  - `kinview -p db.json -o <id> -t 20` (a query by ord ID),
  - the same query through libkinview (loaded with ctypes in a fresh process, timed inside it),
and the peak resident memory of the command line against 1.5 x the file size + 32 MB.
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

GEN_DB = pathlib.Path(__file__).resolve().parents[2] / ".." / "shared" / "tools" / "gen_db.py"

LIBRARY_TIMER = r"""
import ctypes, sys, time
lib = ctypes.CDLL(sys.argv[1])
lib.get_matches_c.restype = ctypes.c_void_p
lib.get_matches_c.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
free = ctypes.CDLL(None).free
free.argtypes = [ctypes.c_void_p]
start = time.perf_counter()
block = lib.get_matches_c(sys.argv[2].encode(), sys.argv[3].encode(), b"", 20)
elapsed = time.perf_counter() - start
assert block
free(block)
print(elapsed)
"""


def best_of(runs, command):
    best = float("inf")
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
        best = min(best, time.perf_counter() - start)
    return best


def peak_memory_kb(command):
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True, check=True)
    return int(out.stderr.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kinview", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--pictures", type=int, default=1000000)
    parser.add_argument("--runs", type=int, default=9)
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
        wc = best_of(args.runs, ["wc", "-l", db])
        cli = best_of(args.runs, query)
        library = min(float(subprocess.run([sys.executable, "-c", LIBRARY_TIMER, args.library,
                                            db, ord_id], capture_output=True, text=True,
                                           check=True).stdout)
                      for _ in range(args.runs))
        peak = peak_memory_kb(query)
        budget = (1.5 * size + 32 * 2**20) / 1024
        print(f"database: {args.pictures} pictures, {size / 1e6:.1f} MB")
        print(f"wc -l:             {wc * 1e3:8.1f} ms")
        print(f"kinview query:     {cli * 1e3:8.1f} ms   {cli / wc:5.2f} x wc -l")
        print(f"libkinview query:  {library * 1e3:8.1f} ms   {library / cli:5.2f} x the command"
              " line (call only)")
        print(f"peak memory:       {peak / 1024:8.1f} MB   budget {budget / 1024:.1f} MB"
              f" ({peak / budget:.2f} of it)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
