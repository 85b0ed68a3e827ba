#!/usr/bin/env python3
"""Whole-process benchmark of the queries whose memory once grew with the file or the hash.

Generates into a temporary folder
  - `overridden.json`: PICTURES pictures (64 hex characters, numeric ord IDs) whose 1,000 best
    against the last member's hash are overridden late by weaker hashes, more than the bounded
    ranking holds, so that the stream ranks each name's last value in two more passes;
  - `long.json`: one ASCII hash of LONG_MB megabytes among a few short members;
  - `small.json` (50,000 pictures of 64 hex characters) and `hash.txt`, a file hash of LONG_MB
    megabytes, for the library;
then runs, interleaved, whole processes of `wc -l` over each file (the yardstick), kinview on
each case below and, with --before, the same cases with an older kinview, and reports the
median time and peak resident memory of each against its target.

  case                                   target
  overridden, -f, -t 20 and -t 1000      peak <= 16 MB + 16 bytes a picture
  long, -o the long hash                 peak <= 2.2 x the hash + 16 MB
  long, -f a short hash                  peak <= 2.2 x the hash + 16 MB
  small, library -f the long file hash  peak <= 2.2 x the hash + 16 MB (the caller's copy in it)
"""
import argparse
import os
import subprocess
import sys
import tempfile

from measure import peak_memory_kb, timed


def write_overridden(path, pictures):
    """Returns the reference hash, the last member's."""
    reference = os.urandom(32).hex()
    block = 100000
    with open(path, "w") as f:
        f.write("{")
        for start in range(0, pictures, block):
            count = min(block, pictures - start)
            hashes = os.urandom(32 * count).hex()
            parts = []
            for j in range(count):
                i = start + j
                if i < 1000:  # the best ones, each a few characters short of the reference
                    hash_ = reference[:64 - i % 20] + "x" * (i % 20)
                else:
                    hash_ = hashes[64 * j:64 * j + 64]
                parts.append(f'"{i}":"{hash_}",')
            f.write("".join(parts))
        f.write("".join(f'"{i}":"zz",' for i in range(1000)))
        f.write(f'"end":"{reference}"}}')
    return reference


def write_long(path, megabytes):
    """Returns a short hash found in the file."""
    piece = os.urandom(512).hex()
    with open(path, "w") as f:
        f.write(f'{{"a":"{piece[:500]}","long":"')
        for _ in range(megabytes * 1024):
            f.write(piece)
        f.write(f'","b":"{piece[7:300]}"}}')
    return piece[:64]


def write_small(path, hash_path, megabytes):
    with open(path, "w") as f:
        f.write("{" + ",".join(f'"{i}":"{os.urandom(32).hex()}"' for i in range(50000)) + "}")
    piece = os.urandom(512).hex()
    with open(hash_path, "w") as f:
        for _ in range(megabytes * 1024):
            f.write(piece)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kinview", required=True)
    parser.add_argument("--before", help="an older kinview, run on the same cases")
    parser.add_argument("--library", help="libkinview, for the library's case")
    parser.add_argument("--library-query", help="bench/query/library_query, which loads it")
    parser.add_argument("--pictures", type=int, default=1000000)
    parser.add_argument("--long-mb", type=int, default=100)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--folder", help="where to generate (default: a temporary folder)")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(dir=args.folder) as folder:
        overridden = os.path.join(folder, "overridden.json")
        long_db = os.path.join(folder, "long.json")
        small_db = os.path.join(folder, "small.json")
        hash_file = os.path.join(folder, "hash.txt")
        reference = write_overridden(overridden, args.pictures)
        short = write_long(long_db, args.long_mb)
        write_small(small_db, hash_file, args.long_mb)
        hash_mb = args.long_mb * 1024 * 1024 / 1e6
        picture_target = 16 + 16 * args.pictures / 1e6
        long_target = 2.2 * hash_mb + 16
        cases = {  # name: (file, arguments, target peak in MB)
            "overridden -t 20": (overridden, ["-f", reference, "-t", "20"], picture_target),
            "overridden -t 1000": (overridden, ["-f", reference, "-t", "1000"], picture_target),
            "long -o long": (long_db, ["-o", "long", "-t", "5"], long_target),
            "long -f short": (long_db, ["-f", short, "-t", "5"], long_target),
        }
        programs = {"kinview": args.kinview}
        if args.before:
            programs["before"] = args.before
        commands = {"wc overridden": ["wc", "-l", overridden], "wc long": ["wc", "-l", long_db]}
        for program, binary in programs.items():
            for case, (path, arguments, _) in cases.items():
                commands[f"{program} {case}"] = [binary, "-p", path, *arguments]
        if args.library and args.library_query:
            cases["-f long"] = (small_db, [], long_target)
            commands["library -f long"] = [args.library_query, args.library, small_db, "", "5",
                                           hash_file]
        for path in (overridden, long_db, small_db, hash_file):  # warm the cache
            subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
        times = {name: [] for name in commands}
        for _ in range(args.runs):  # interleaved, so that a busy moment hits all alike
            for name, command in commands.items():
                times[name].append(timed(command))
        median = {name: sorted(values)[len(values) // 2] for name, values in times.items()}
        print(f"overridden: {args.pictures} pictures, {os.path.getsize(overridden) / 1e6:.1f} MB;"
              f" long: one hash of {hash_mb:.1f} MB")
        print(f"{'':28s} {'median':>9s} {'peak memory':>12s} {'target':>10s}")
        for name, command in commands.items():
            if name.startswith("wc"):
                print(f"{name:28s} {median[name] * 1e3:7.1f} ms")
                continue
            case = name.split(" ", 1)[1]
            peak = peak_memory_kb(command) / 1024
            print(f"{name:28s} {median[name] * 1e3:7.1f} ms {peak:9.1f} MB "
                  f"{cases[case][2]:7.1f} MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
