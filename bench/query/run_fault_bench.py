#!/usr/bin/env python3
"""Whole-process benchmark of a query over a large faulty database, against `wc -l`.

Generates a database of 1,000,000 pictures with numeric ord IDs (64 hex characters, compact
and one member per line) and writes, one at a time into a temporary folder, a large file of
--copies of its members (56 copies: about 4.3 GB) with junk at its end, and a file of as many
zero bytes. For each, with a warm file cache, it runs interleaved whole processes of `wc -l`
(the yardstick), `kinview -f` and, with --before, an older kinview, checks that both report
the same fault, and gives the medians, their ratio to `wc -l` and the peak resident memory.

  case                                            target
  junk after the closing brace, before it, or
  among the last members; zero bytes              <= 1.5 x wc -l, <= 16 MB
"""
import argparse
import os
import pathlib
import subprocess
import sys
import tempfile
import time

GEN_DB = pathlib.Path(__file__).resolve().parents[2] / ".." / "shared" / "tools" / "gen_db.py"

# What follows the members: (compact, one member per line).
ENDINGS = {
    "junk after the brace": (b"}junk", b"\n}\njunk\n"),
    "junk before the brace": (b",junk}", b",\n  junk\n}\n"),
    "junk among the last members": (b',junk,"a":"b"}', b',\n  junk,\n  "a": "b"\n}\n'),
}


def run(command):
    """Seconds, exit status, standard error and peak memory in KB of one run."""
    start = time.perf_counter()
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    lines = out.stderr.decode(errors="replace").strip().splitlines()
    report = [line for line in lines[:-1] if not line.startswith("Command exited")]
    return seconds, out.returncode, "\n".join(report), int(lines[-1])


def write_large(path, source, copies, ending):
    data = open(source, "rb").read()
    body = data[data.index(b"{") + 1:data.rindex(b"}")].rstrip()
    with open(path, "wb") as f:
        f.write(b"{")
        for i in range(copies):
            if i:
                f.write(b",")
            f.write(body)
        f.write(ending)


def write_zeros(path, size):
    with open(path, "wb") as f:
        block = bytes(1 << 20)
        for _ in range(size >> 20):
            f.write(block)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--kinview", required=True)
    parser.add_argument("--before", help="an older kinview, run on the same cases")
    parser.add_argument("--copies", type=int, default=56)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--folder", help="where to generate (default: a temporary folder)")
    args = parser.parse_args()
    if not GEN_DB.exists():
        print(f"skipped: {GEN_DB} is missing, so no database can be generated")
        return 0
    programs = {"kinview": args.kinview}
    if args.before:
        programs["before"] = args.before
    with tempfile.TemporaryDirectory(dir=args.folder) as folder:
        sources = {}
        for layout in ("compact", "lines"):
            sources[layout] = os.path.join(folder, f"{layout}.json")
            subprocess.run([sys.executable, str(GEN_DB), "--pictures", "1000000", "--hash-len",
                            "64", "--numeric-ids", "--quiet", "--no-meta", "--layout", layout,
                            sources[layout]], check=True)
        hash_text = "0123456789abcdef" * 4
        cases = [(f"{name}, {layout}", layout, ending[index])
                 for name, ending in ENDINGS.items()
                 for index, layout in enumerate(("compact", "lines"))]
        cases.append(("zero bytes", None, None))
        path = os.path.join(folder, "large.json")
        print(f"{'':40s} {'wc -l':>8s} " +
              " ".join(f"{p:>24s}" for p in programs))
        for name, layout, ending in cases:
            if layout is None:
                write_zeros(path, os.path.getsize(path))
            else:
                write_large(path, sources[layout], args.copies, ending)
            subprocess.run(["cat", path], stdout=subprocess.DEVNULL, check=True)
            commands = {"wc": ["wc", "-l", path]}
            for program, binary in programs.items():
                commands[program] = [binary, "-p", path, "-f", hash_text, "-r",
                                     os.path.join(folder, "result.txt")]
            times = {key: [] for key in commands}
            reports = {}
            peaks = {}
            for _ in range(args.runs):
                for key, command in commands.items():
                    seconds, status, report, peak = run(command)
                    times[key].append(seconds)
                    reports[key] = (status, report)
                    peaks[key] = max(peaks.get(key, 0), peak)
            median = {key: sorted(v)[len(v) // 2] for key, v in times.items()}
            cells = " ".join(f"{median[p]:7.3f} s {median[p] / median['wc']:4.2f} x "
                             f"{peaks[p] / 1024:5.1f} MB" for p in programs)
            print(f"{name:40s} {median['wc']:6.3f} s {cells}")
            print(f"{'':40s} {reports['kinview'][1]}")
            if args.before and reports["before"] != reports["kinview"]:
                print(f"{'':40s} before: {reports['before'][1]}  (differs)")
        print(f"\n{os.path.getsize(path) / 1e9:.1f} GB files; target <= 1.5 x wc -l, <= 16 MB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
