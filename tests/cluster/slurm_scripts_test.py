"""The Slurm example's shard and merge scripts run by hand, as Slurm would run them again.

A task or merge that Slurm requeues after its node was lost starts its script from the top, and
the lost attempt leaves what it had written. These cases build what such attempts leave and
check that the result file gets each part exactly once, and that a failed append leaves the
result file as it was. The cluster test (slurm_index_test.py) loses a real node; these cases
reach the states that its timing cannot choose.

Environment: KINVIEW_PROGRAM, the kinview program to run; KINVIEW_SOURCE_DIR, the project.
"""

import os
import resource
import signal
import subprocess
import tempfile
import unittest

PROGRAM = os.environ.get("KINVIEW_PROGRAM", "")
SOURCE_DIR = os.environ.get(
    "KINVIEW_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
)
SHARD = os.path.join(SOURCE_DIR, "examples", "slurm", "index-shard.sbatch")
MERGE = os.path.join(SOURCE_DIR, "examples", "slurm", "index-merge.sbatch")

BEFORE = b"earlier line\n"
PARTS = [b"1 a\n1 b\n", b"2 a\n" * 300, b"3 a\n"]

# What earlier attempts left in the parts folder and the result file, and how the merge ends.
MERGE_CASES = [
    dict(name="parts alone", before=BEFORE, status=0, result=BEFORE + b"".join(PARTS)),
    dict(name="no result file yet", before=None, status=0, result=b"".join(PARTS)),
    dict(
        name="unfinished files of lost shard attempts beside the parts",
        leftovers={"part-2.attempt-Ab12Cd": b"2 a\n" * 7, "part-3.attempt-x": PARTS[2]},
        status=0,
        result=BEFORE + b"".join(PARTS),
    ),
    dict(
        name="a merge run again after its first attempt appended part of the parts",
        recorded_length=len(BEFORE),
        appended=PARTS[0] + PARTS[1][:100],
        restart=True,
        status=0,
        result=BEFORE + b"".join(PARTS),
    ),
    dict(
        name="a merge run again after its first attempt appended every part",
        recorded_length=len(BEFORE),
        appended=b"".join(PARTS),
        restart=True,
        status=0,
        result=BEFORE + b"".join(PARTS),
    ),
    dict(name="a missing part", missing=2, status=1, result=BEFORE, kept=True),
    dict(
        name="room for the first part only",
        file_size_limit=len(BEFORE) + len(PARTS[0]) + 600,
        status=1,
        result=BEFORE,
        kept=True,
    ),
]


def no_larger_files_than(limit):
    def before_exec():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # writes past the limit fail with EFBIG
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    return before_exec


class MergeTest(unittest.TestCase):
    def run_merge(self, folder, case):
        parts = os.path.join(folder, "result.txt.parts.abc123")
        result = os.path.join(folder, "result.txt")
        os.mkdir(parts)
        for number, text in enumerate(PARTS, start=1):
            if number != case.get("missing"):
                with open(os.path.join(parts, "part-%d" % number), "wb") as out:
                    out.write(text)
        for name, text in case.get("leftovers", {}).items():
            with open(os.path.join(parts, name), "wb") as out:
                out.write(text)
        before = case.get("before", BEFORE)
        if before is not None:
            with open(result, "wb") as out:
                out.write(before + case.get("appended", b""))
        if "recorded_length" in case:
            with open(os.path.join(parts, "result-length"), "w") as out:
                out.write("%d\n" % case["recorded_length"])
        environment = dict(os.environ)
        environment.pop("SLURM_RESTART_COUNT", None)
        if case.get("restart"):
            environment["SLURM_RESTART_COUNT"] = "1"
        limit = case.get("file_size_limit")
        done = subprocess.run(
            ["sh", MERGE, parts, str(len(PARTS)), result],
            capture_output=True,
            env=environment,
            preexec_fn=no_larger_files_than(limit) if limit else None,
            timeout=60,
        )
        with open(result, "rb") as source:
            merged = source.read()
        return done, merged, os.path.isdir(parts)

    def test_cases(self):
        for case in MERGE_CASES:
            with self.subTest(case["name"]), tempfile.TemporaryDirectory() as folder:
                done, merged, kept = self.run_merge(folder, case)
                self.assertEqual(done.returncode, case["status"], done.stderr)
                self.assertEqual(merged, case["result"])
                self.assertEqual(kept, case.get("kept", False))

    def test_failed_append_then_a_whole_one(self):
        # The cut-back file is where a second attempt with room starts from.
        with tempfile.TemporaryDirectory() as folder:
            first = dict(file_size_limit=len(BEFORE) + len(PARTS[0]) + 600)
            done, merged, kept = self.run_merge(folder, first)
            self.assertIn(b"cut back to its %d bytes" % len(BEFORE), done.stderr)
            parts = os.path.join(folder, "result.txt.parts.abc123")
            result = os.path.join(folder, "result.txt")
            done = subprocess.run(
                ["sh", MERGE, parts, str(len(PARTS)), result],
                capture_output=True,
                env=dict(os.environ, SLURM_RESTART_COUNT="1"),
                timeout=60,
            )
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(result, "rb") as source:
                self.assertEqual(source.read(), BEFORE + b"".join(PARTS))


@unittest.skipUnless(PROGRAM, "KINVIEW_PROGRAM names no program")
class ShardTest(unittest.TestCase):
    def run_shard(self, database, parts, task, restart=None):
        environment = dict(os.environ, SLURM_ARRAY_TASK_ID=str(task), SLURM_ARRAY_TASK_COUNT="3")
        environment.pop("SLURM_RESTART_COUNT", None)
        if restart:
            environment["SLURM_RESTART_COUNT"] = str(restart)
        return subprocess.run(["sh", SHARD, PROGRAM, database, parts], capture_output=True,
                              env=environment, timeout=60)

    def test_a_task_run_again_leaves_one_whole_part(self):
        with tempfile.TemporaryDirectory() as folder:
            database = os.path.join(folder, "pictures.json")
            with open(database, "w") as out:
                out.write("{" + ",".join('"%d":"%08x"' % (n, n * 2654435761 % 2**32)
                                         for n in range(1, 200)) + "}")
            expected = os.path.join(folder, "expected.txt")
            subprocess.run([PROGRAM, "-p", database, "--index", "--shard", "2/3", "-r", expected],
                           check=True)
            parts = os.path.join(folder, "parts")
            os.mkdir(parts)
            # A lost first attempt left its unfinished file; the second and a third one (a lost
            # attempt that was still running) both finish.
            with open(os.path.join(parts, "part-2.attempt-lost00"), "wb") as out:
                out.write(b"cut off")
            for restart in (1, 2):
                done = self.run_shard(database, parts, 2, restart)
                self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(sorted(os.listdir(parts)), ["part-2", "part-2.attempt-lost00"])
            with open(os.path.join(parts, "part-2"), "rb") as part, open(expected, "rb") as whole:
                self.assertEqual(part.read(), whole.read())

    def test_a_failing_shard_leaves_no_file(self):
        with tempfile.TemporaryDirectory() as folder:
            database = os.path.join(folder, "bad.json")
            with open(database, "w") as out:
                out.write('{"1":"ab","x":"cd"}')
            parts = os.path.join(folder, "parts")
            os.mkdir(parts)
            done = self.run_shard(database, parts, 1)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn(b'Ord ID is not a number: "x"', done.stderr)
            self.assertEqual(os.listdir(parts), [])


if __name__ == "__main__":
    unittest.main()
