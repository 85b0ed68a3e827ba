"""scripts/kinview-index-parallel against one unsharded kinview run.

Environment: KINVIEW_PROGRAM, the kinview program; KINVIEW_SOURCE_DIR, the project.
"""

import os
import random
import shutil
import stat
import subprocess
import tempfile
import unittest

PROGRAM = os.environ["KINVIEW_PROGRAM"]
SOURCE_DIR = os.environ.get(
    "KINVIEW_SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
)
SCRIPT = os.path.join(SOURCE_DIR, "scripts", "kinview-index-parallel")

USAGE_TAIL = (
    "\n\nUsage: kinview-index-parallel [OPTIONS] --path-to-json <PATH_TO_JSON>\n\n"
    "For more information, try '--help'.\n"
)


def database_text(pictures, seed):
    """Numeric ord IDs in shuffled order, 16-character hashes over four letters, so that many
    matches tie and the order of tied records shows."""
    generator = random.Random(seed)
    ord_ids = generator.sample(range(1, 20 * pictures), pictures)
    members = (
        '"%d":"%s"' % (ord_id, "".join(generator.choice("abcd") for _ in range(16)))
        for ord_id in ord_ids
    )
    return "{" + ",".join(members) + "}"


class IndexParallel(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kinview-parallel-")
        self.addCleanup(shutil.rmtree, self.folder)
        # 100 pictures are four index groups: 30, 30, 30 and 10.
        self.database = self.write("db.json", database_text(100, seed=5))
        unsharded = self.path("unsharded.txt")
        subprocess.run([PROGRAM, "-p", self.database, "--index", "-r", unsharded], check=True)
        with open(unsharded, "rb") as source:
            self.unsharded = source.read()
        self.assertEqual(self.unsharded.count(b"\n"), 100)

    def path(self, name):
        return os.path.join(self.folder, name)

    def write(self, name, text):
        with open(self.path(name), "w") as out:
            out.write(text)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as source:
            return source.read()

    def run_script(self, *arguments, kinview=PROGRAM):
        return subprocess.run(
            [SCRIPT, "--kinview", kinview, *arguments],
            capture_output=True,
            text=True,
            cwd=self.folder,
            timeout=120,
        )

    def assert_no_temporary_files(self):
        left = [name for name in os.listdir(self.folder) if ".parts" in name]
        self.assertEqual(left, [])

    def kept_parts(self, result="result.txt"):
        """The finished parts that the parts folder keeps for the next run."""
        folder = self.path(result + ".parts")
        if not os.path.isdir(folder):
            return []
        return sorted(name for name in os.listdir(folder) if name.isdigit())

    def test_appends_what_one_unsharded_run_appends(self):
        cases = [
            # (shards, jobs)
            (1, 1),
            (2, 2),
            (3, 2),  # more shards than run at once
            (4, 8),  # one shard per group, more jobs than shards
            (9, 3),  # more shards than groups: five of them are empty
        ]
        for shards, jobs in cases:
            with self.subTest(shards=shards, jobs=jobs):
                self.write("result.txt", "earlier line\n")
                run = self.run_script(
                    "-p", "db.json", "--shards", str(shards), "--jobs", str(jobs)
                )
                self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))
                self.assertEqual(self.read("result.txt"), b"earlier line\n" + self.unsharded)
                self.assert_no_temporary_files()

    def test_defaults_to_one_shard_per_core_and_result_txt(self):
        run = self.run_script("--path-to-json=db.json")
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertEqual(self.read("result.txt"), self.unsharded)
        run = self.run_script("-p", "db.json", "-r", "other.txt", "-n", "2")
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertEqual(self.read("other.txt"), self.unsharded)

    def test_a_failing_shard_leaves_the_result_file_as_it_was(self):
        # A kinview that breaks in one shard only. Shard 3/3 first waits until the others have
        # ended, so that their parts are complete and must still not reach the result file.
        broke = 'echo "kinview: shard broke" >&2; exit 7'
        cases = [
            # (shard, what it does, earlier result, exit status, report, parts kept)
            ("2/3", broke, "earlier line\n", 7,
             "kinview: shard broke\n"
             "kinview-index-parallel: shard 2/3 failed with exit status 7; "
             "result.txt is unchanged\n", ["1", "3"]),
            ("3/3", "sleep 0.5; " + broke, "earlier line\n", 7,
             "kinview: shard broke\n"
             "kinview-index-parallel: shard 3/3 failed with exit status 7; "
             "result.txt is unchanged\n", ["1", "2"]),
            ("3/3", "sleep 0.5; " + broke, None, 7,
             "kinview: shard broke\n"
             "kinview-index-parallel: shard 3/3 failed with exit status 7; "
             "result.txt is unchanged\n", ["1", "2"]),
            ("3/3", "sleep 0.5; exit 0", "earlier line\n", 101,  # ends without its part
             "kinview-index-parallel: Unable to read the part 3/3 of result.txt\n", ["1", "2"]),
        ]
        for shard, action, earlier, status, report, kept in cases:
            with self.subTest(shard=shard, action=action, earlier=earlier):
                failing = self.write(
                    "failing-kinview",
                    '#!/bin/sh\nfor word; do [ "$word" = %s ] && { %s; }; done\n'
                    'exec "%s" "$@"\n' % (shard, action, PROGRAM),
                )
                os.chmod(failing, stat.S_IRWXU)
                if earlier is None:
                    if os.path.exists(self.path("result.txt")):
                        os.remove(self.path("result.txt"))
                else:
                    self.write("result.txt", earlier)
                run = self.run_script("-p", "db.json", "-n", "3", "-j", "3", kinview=failing)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (status, "", report))
                if earlier is None:
                    self.assertFalse(os.path.exists(self.path("result.txt")))
                else:
                    self.assertEqual(self.read("result.txt"), earlier.encode())
                self.assertEqual(self.kept_parts(), kept)
                shutil.rmtree(self.path("result.txt.parts"))

    def test_a_later_run_computes_only_the_parts_that_are_missing(self):
        # A kinview that notes each shard it runs, and breaks in the shards named by files.
        noting = self.write(
            "noting-kinview",
            '#!/bin/sh\nfor word; do [ "${previous:-}" = --shard ] && shard=$word; previous=$word; done\n'
            'case " $* " in *" --index "*)\n'
            '    echo "$shard" >>shards.log\n'
            '    [ -e "break-${shard%%/*}" ] && { echo "kinview: shard broke" >&2; exit 7; } ;;\n'
            'esac\nexec "%s" "$@"\n' % PROGRAM,
        )
        os.chmod(noting, stat.S_IRWXU)

        def touch_database():
            later = os.stat(self.database).st_mtime_ns + 10**9
            os.utime(self.database, ns=(later, later))

        cases = [
            # (what changes after the stopped run, arguments of the next run, shards it runs)
            ("nothing", ["-n", "4"], ["3/4"]),
            ("nothing, other jobs", ["-n", "4", "-j", "1"], ["3/4"]),
            ("the database's time", ["-n", "4"], ["1/4", "2/4", "3/4", "4/4"]),
            ("the shards", ["-n", "2"], ["1/2", "2/2"]),
        ]
        for change, arguments, computed in cases:
            with self.subTest(change=change):
                self.write("result.txt", "earlier line\n")
                self.write("break-3", "")
                run = self.run_script("-p", "db.json", "-n", "4", "-j", "4", kinview=noting)
                self.assertEqual(run.returncode, 7)
                self.assertEqual(self.kept_parts(), ["1", "2", "4"])
                os.remove(self.path("break-3"))
                os.remove(self.path("shards.log"))
                if change == "the database's time":
                    touch_database()
                run = self.run_script("-p", "db.json", *arguments, kinview=noting)
                self.assertEqual((run.returncode, run.stderr), (0, ""))
                self.assertEqual(sorted(self.read("shards.log").decode().split()), computed)
                self.assertEqual(self.read("result.txt"), b"earlier line\n" + self.unsharded)
                self.assert_no_temporary_files()

    def test_a_result_file_named_by_a_link_gets_the_parts_in_the_file_it_names(self):
        # A link to a file yet to be made: the parts are appended through it.
        os.symlink("target.txt", self.path("link.txt"))
        run = self.run_script("-p", "db.json", "-r", "link.txt", "-n", "3")
        self.assertEqual((run.returncode, run.stderr), (0, ""))
        self.assertEqual(self.read("target.txt"), self.unsharded)
        self.assert_no_temporary_files()

    def test_a_database_that_kinview_refuses_creates_no_result_file(self):
        self.write("bad.json", '{"1":"ab","x":"cd"}')
        run = self.run_script("-p", "bad.json", "-n", "4")
        self.assertEqual(run.returncode, 101)
        self.assertEqual(
            run.stderr,
            'kinview: Ord ID is not a number: "x"\n'
            "kinview-index-parallel: shard 1/4 failed with exit status 101; "
            "result.txt is unchanged\n",
        )
        self.assertFalse(os.path.exists(self.path("result.txt")))
        self.assert_no_temporary_files()

    def test_result_files_that_cannot_be_used(self):
        os.mkdir(self.path("a_folder"))
        run = self.run_script("-p", "db.json", "-r", "a_folder")
        self.assertEqual(run.returncode, 101)
        self.assertEqual(
            run.stderr,
            "kinview-index-parallel: Unable to open the result file: a_folder is a directory\n",
        )
        run = self.run_script("-p", "db.json", "-r", "missing/result.txt")
        self.assertEqual(run.returncode, 101)
        self.assertEqual(
            run.stderr,
            "kinview-index-parallel: Unable to create the folder missing/result.txt.parts "
            "beside missing/result.txt: No such file or directory\n",
        )

    def test_a_program_that_cannot_run_is_reported_before_any_shard(self):
        os.mkdir(self.path("a_folder"))
        self.write("not_executable", "#!/bin/sh\n")
        self.write("exits_1", "#!/bin/sh\nexit 1\n")
        os.chmod(self.path("exits_1"), stat.S_IRWXU)
        cases = [
            # (program, exit status, report)
            ("/nonexistent/kv", 127,
             "Unable to run the kinview program /nonexistent/kv: No such file or directory"),
            ("./a_folder", 126, "Unable to run the kinview program ./a_folder: Is a directory"),
            ("./not_executable", 126,
             "Unable to run the kinview program ./not_executable: Permission denied"),
            ("./exits_1", 126,
             "Unable to run the kinview program ./exits_1: './exits_1 --version' failed"),
            ("no-such-kinview", 127, "Unable to find the kinview program no-such-kinview on PATH"),
        ]
        for kinview, status, report in cases:
            with self.subTest(kinview=kinview):
                run = self.run_script("-p", "db.json", "-n", "3", kinview=kinview)
                self.assertEqual(
                    (run.returncode, run.stdout, run.stderr),
                    (status, "", "kinview-index-parallel: " + report + "\n"),
                )
                self.assertFalse(os.path.exists(self.path("result.txt")))
                self.assert_no_temporary_files()

    def test_usage_errors(self):
        cases = [
            ([], "the following required arguments were not provided:\n"
                 "  --path-to-json <PATH_TO_JSON>"),
            (["-p", "db.json", "--shards", "0"],
             "invalid value '0' for '--shards <SHARDS>': expected a whole number from 1 up"),
            (["-p", "db.json", "-j", "08"],
             "invalid value '08' for '--jobs <JOBS>': expected a whole number from 1 up"),
            (["-p", "db.json", "--jobs=two"],
             "invalid value 'two' for '--jobs <JOBS>': expected a whole number from 1 up"),
            (["-p", "db.json", "-r"],
             "a value is required for '--result-file <RESULT_FILE>' but none was supplied"),
            (["-p", "db.json", "--index"], "unexpected argument '--index' found"),
        ]
        for arguments, message in cases:
            with self.subTest(arguments=arguments):
                run = self.run_script(*arguments)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stderr, "error: " + message + USAGE_TAIL)
        self.assertFalse(os.path.exists(self.path("result.txt")))

        run = self.run_script("--help")
        self.assertEqual(run.returncode, 0)
        self.assertTrue(run.stdout.startswith(USAGE_TAIL.split("\n")[2] + "\n"))


if __name__ == "__main__":
    unittest.main()
