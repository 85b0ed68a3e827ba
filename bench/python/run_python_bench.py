#!/usr/bin/env python3
"""The Python package's query against the command-line program, measured in one run.

    run_python_bench.py <kinview program> <build tree's python folder> <libkinview.so>
                        [--database PATH ...] [--runs N]

For each database (by default two of 1,000,000 pictures with 64 hex characters, text and
numeric ord IDs, generated into a temporary folder), with a reference hash taken from the
middle of the file, it runs interleaved:
  - `kinview -p DB -f HASH -t 20` and `-t 18446744073709551615` (every picture), as processes;
  - `python3 -c 'kinview.get_matches(DB, file_hash=HASH, top_n=20 or None)'`, as processes
    (the interpreter's start and the import included);
  - in one warm interpreter: get_matches with top_n=20 and None, and the same answer as a
    Python caller of libkinview gets it with ctypes (the C call, the JSON text decoded by
    json.loads, a Match made of each record), which is how the package worked before its
    native module;
and reports medians, the ratios to the program, and the peak resident memory of each process
against the file's size. Standard library only.
"""
import argparse
import ctypes
import json
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

GEN_DB = pathlib.Path(__file__).resolve().parents[2] / ".." / "shared" / "tools" / "gen_db.py"
ALL = "18446744073709551615"


def timed(command, environment=None):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True, env=environment)
    return time.perf_counter() - start


def peak_memory_kb(command, environment=None):
    done = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True, check=True, env=environment)
    return int(done.stderr.strip().splitlines()[-1])


def middle_hash(path):
    with open(path, "rb") as f:
        f.seek(os.path.getsize(path) // 2)
        piece = f.read(4096).decode("utf-8", errors="replace")
    start = piece.index('":"') + 3
    return piece[start:piece.index('"', start)]


def ctypes_query(library, path, file_hash, top_n, match):
    query = library.get_matches_c
    block = query(os.fsencode(path), b"", file_hash.encode(), top_n)
    try:
        text = ctypes.string_at(block)
    finally:
        library.free(block)
    return [match(item["ord_id"], item["match_sum"]) for item in json.loads(text)]


def median_ms(samples):
    return statistics.median(samples) * 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    parser.add_argument("python_folder")
    parser.add_argument("library")
    parser.add_argument("--database", action="append", default=[])
    parser.add_argument("--runs", type=int, default=11)
    arguments = parser.parse_args()

    sys.path.insert(0, arguments.python_folder)
    import kinview  # the build tree's package

    library = ctypes.CDLL(arguments.library)
    library.get_matches_c.argtypes = [ctypes.c_char_p] * 3 + [ctypes.c_int]
    library.get_matches_c.restype = ctypes.c_void_p
    library.free = ctypes.CDLL(None).free
    library.free.argtypes = [ctypes.c_void_p]

    environment = dict(os.environ, PYTHONPATH=arguments.python_folder)
    with tempfile.TemporaryDirectory() as folder:
        databases = arguments.database
        if not databases:
            for name, options in (("text.json", []), ("numeric.json", ["--numeric-ids"])):
                path = os.path.join(folder, name)
                subprocess.run([sys.executable, str(GEN_DB), "--pictures", "1000000",
                                "--hash-len", "64", "--quiet", "--no-meta", *options, path],
                               check=True)
                databases.append(path)
        for path in databases:
            file_hash = middle_hash(path)
            with open(path, "rb") as f:  # into the file cache
                while f.read(1 << 24):
                    pass
            script = ("import sys, kinview\n"
                      "kinview.get_matches(sys.argv[1], file_hash=sys.argv[2], "
                      "top_n=None if sys.argv[3] == 'all' else int(sys.argv[3]))\n")
            processes = {
                ("program", "20"): [arguments.program, "-p", path, "-f", file_hash, "-t", "20"],
                ("program", "all"): [arguments.program, "-p", path, "-f", file_hash, "-t", ALL],
                ("python", "20"): [sys.executable, "-c", script, path, file_hash, "20"],
                ("python", "all"): [sys.executable, "-c", script, path, file_hash, "all"],
                ("python", "import only"): [sys.executable, "-c", "import kinview"],
            }
            in_process = {
                ("module", "20"): lambda: kinview.get_matches(path, file_hash=file_hash),
                ("module", "all"): lambda: kinview.get_matches(path, file_hash=file_hash,
                                                               top_n=None),
                ("ctypes", "20"): lambda: ctypes_query(library, path, file_hash, 20,
                                                       kinview.Match),
                ("ctypes", "all"): lambda: ctypes_query(library, path, file_hash, -1,
                                                        kinview.Match),
            }
            # The module's answers are the library's.
            for top_n in ("20", "all"):
                assert in_process[("module", top_n)]() == in_process[("ctypes", top_n)]()
            samples = {key: [] for key in [*processes, *in_process]}
            for _ in range(arguments.runs):
                for key, command in processes.items():
                    samples[key].append(timed(command, environment))
                for key, call in in_process.items():
                    start = time.perf_counter()
                    answer = call()
                    samples[key].append(time.perf_counter() - start)
                    del answer  # freed outside the time taken
            size_mb = os.path.getsize(path) / 1e6
            print(f"== {os.path.basename(path)}: {size_mb:.1f} MB, -f {file_hash[:12]}..., "
                  f"median of {arguments.runs} interleaved runs")
            for top_n in ("20", "all"):
                program = median_ms(samples[("program", top_n)])
                print(f"top_n={top_n}:")
                print(f"  kinview program (process)     {program:8.1f} ms")
                python = median_ms(samples[("python", top_n)])
                print(f"  python3 -c get_matches        {python:8.1f} ms  "
                      f"({python / program:.2f} x the program)")
                for key, label in ((("module", top_n), "get_matches, warm interpreter"),
                                   (("ctypes", top_n), "ctypes + json.loads, warm")):
                    value = median_ms(samples[key])
                    print(f"  {label:30s}{value:8.1f} ms  ({value / program:.2f} x the program)")
            print(f"  python3 -c 'import kinview'   "
                  f"{median_ms(samples[('python', 'import only')]):8.1f} ms")
            print("peak resident memory (file "
                  f"{size_mb:.1f} MB):")
            for key, command in processes.items():
                print(f"  {' '.join(key):20s} {peak_memory_kb(command, environment) / 1024:8.1f} MB")


if __name__ == "__main__":
    main()
