#!/usr/bin/env python3
"""Whole-process benchmark of a single query, as ratios measured in one run.

Generates databases of 1,000,000 pictures with numeric ord IDs into a temporary folder (64 hex
characters compact, the same pretty-printed one member per line, and 64 characters of mixed
non-ASCII text), warms the file cache, then runs, interleaved, whole processes of:
  - `wc -l` over each file (the yardstick),
  - `kinview` for each case of the table below,
  - the same query through libkinview (a small C program that loads it by name),
  - with --before, the same cases with an older kinview (a build from before a change),
and reports the median of each, the ratio each target is stated in, and the peak resident
memory of each case.

  case                                   target
  64 hex, -f                             <= 1.5 x wc -l
  64 hex, -o (a name in the middle)      <= 2 x wc -l
  64 hex, pretty-printed, -o             <= 2.5 x wc -l
  64 characters non-ASCII, -f            <= 3 x the 64 hex -f time
  -t 1000000                             <= 4 x the -t 20 time
  peak memory                            <= 16 MB plus what the output needs
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile

from measure import peak_memory_kb, timed

GEN_DB = pathlib.Path(__file__).resolve().parents[2] / ".." / "shared" / "tools" / "gen_db.py"


def generate(path, pictures, *options):
    subprocess.run([sys.executable, str(GEN_DB), "--pictures", str(pictures), "--hash-len", "64",
                    "--numeric-ids", "--quiet", "--no-meta", *options, path], check=True)


def middle_member(path):
    """The name and the hash of the first member that starts after the file's middle."""
    with open(path, "rb") as f:
        f.seek(os.path.getsize(path) // 2)
        piece = f.read(4096).decode("utf-8", errors="replace")
    start = piece.index(',') + 1
    name_start = piece.index('"', start) + 1
    name = piece[name_start:piece.index('"', name_start)]
    return name


def first_hash(path):
    """The first member's hash, decoded (it may hold escapes)."""
    piece = open(path, "rb").read(1 << 16).decode("utf-8", errors="ignore")
    name, end = json.JSONDecoder().raw_decode(piece, piece.index('"'))
    value, _ = json.JSONDecoder().raw_decode(piece, piece.index('"', end))
    return value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kinview", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--library-query", required=True)
    parser.add_argument("--before", help="an older kinview, run on the same cases")
    parser.add_argument("--pictures", type=int, default=1000000)
    parser.add_argument("--runs", type=int, default=11)
    parser.add_argument("--folder", help="where to generate (default: a temporary folder)")
    args = parser.parse_args()
    if not GEN_DB.exists():
        print(f"skipped: {GEN_DB} is missing, so no database can be generated")
        return 0
    with tempfile.TemporaryDirectory(dir=args.folder) as folder:
        hex_db = os.path.join(folder, "hex.json")
        lines_db = os.path.join(folder, "lines.json")
        text_db = os.path.join(folder, "text.json")
        generate(hex_db, args.pictures, "--alphabet", "hex")
        generate(lines_db, args.pictures, "--alphabet", "hex", "--layout", "lines")
        generate(text_db, args.pictures, "--alphabet", "unicode", "--escape-fraction", "0.02")
        files = {"hex": hex_db, "lines": lines_db, "text": text_db}
        hex_hash = first_hash(hex_db)
        text_hash = first_hash(text_db)
        middle = middle_member(hex_db)
        cases = {  # name: (file, arguments)
            "hex -f": ("hex", ["-f", hex_hash, "-t", "20"]),
            "hex -o middle": ("hex", ["-o", middle, "-t", "20"]),
            "pretty -o middle": ("lines", ["-o", middle, "-t", "20"]),
            "non-ASCII -f": ("text", ["-f", text_hash, "-t", "20"]),
            "hex -f -t 1000000": ("hex", ["-f", hex_hash, "-t", str(args.pictures)]),
        }
        programs = {"kinview": args.kinview}
        if args.before:
            programs["before"] = args.before
        commands = {f"wc {name}": ["wc", "-l", path] for name, path in files.items()}
        for program, binary in programs.items():
            for case, (file, arguments) in cases.items():
                commands[f"{program} {case}"] = [binary, "-p", files[file], *arguments]
        commands["library hex -o middle"] = [args.library_query, args.library, hex_db, middle,
                                             "20"]
        for path in files.values():  # warm the cache
            subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
        times = {name: [] for name in commands}
        for _ in range(args.runs):  # interleaved, so that a busy moment hits all alike
            for name, command in commands.items():
                times[name].append(timed(command))
        median = {name: sorted(values)[len(values) // 2] for name, values in times.items()}
        sizes = {name: os.path.getsize(path) / 1e6 for name, path in files.items()}
        print(f"databases: {args.pictures} pictures; " +
              ", ".join(f"{name} {size:.1f} MB" for name, size in sizes.items()))
        print(f"{'':28s} {'median':>9s} {'peak memory':>12s}")
        for name in commands:
            peak = "" if name.startswith("wc") else \
                f"{peak_memory_kb(commands[name]) / 1024:9.1f} MB"
            print(f"{name:28s} {median[name] * 1e3:7.1f} ms {peak:>12s}")
        for program in programs:
            m = lambda case: median[f"{program} {case}"]
            print(f"\n{program}:")
            print(f"  64 hex -f / wc -l:            {m('hex -f') / median['wc hex']:6.2f} x"
                  "   (target <= 1.5)")
            print(f"  64 hex -o middle / wc -l:     {m('hex -o middle') / median['wc hex']:6.2f} x"
                  "   (target <= 2)")
            print(f"  pretty -o middle / wc -l:     "
                  f"{m('pretty -o middle') / median['wc lines']:6.2f} x   (target <= 2.5)")
            print(f"  non-ASCII -f / 64 hex -f:     {m('non-ASCII -f') / m('hex -f'):6.2f} x"
                  "   (target <= 3)")
            print(f"  -t {args.pictures} / -t 20:       {m('hex -f -t 1000000') / m('hex -f'):6.2f} x"
                  "   (target <= 4)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
