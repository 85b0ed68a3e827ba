"""scripts/kinview-index-parallel against one unsharded kinview run.

Environment: KINVIEW_PROGRAM, the kinview program; KINVIEW_SOURCE_DIR, the project.
"""

import os
import pty
import random
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import time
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
        # The script's temporary folder goes into a folder of the test's own, which must be
        # empty again when the script has ended, however it ended.
        scratch = os.path.join(self.folder, "tmp")
        os.makedirs(scratch, exist_ok=True)
        run = subprocess.run(
            [SCRIPT, "--kinview", kinview, *arguments],
            capture_output=True,
            text=True,
            cwd=self.folder,
            timeout=120,
            env=dict(os.environ, TMPDIR=scratch),
        )
        self.assertEqual(os.listdir(scratch), [])
        return run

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
            ("a half-written part left by a crash", ["-n", "4"], ["3/4"]),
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
                elif change.startswith("a half-written part"):
                    self.write("result.txt.parts/3.part", '123\t"[{\\"ord_id\\":')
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


def children(pid, name):
    """The processes called `name` whose parent is `pid`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as source:
                fields = source.read()
        except OSError:
            continue
        command = fields[fields.index("(") + 1:fields.rindex(")")]
        parent = int(fields[fields.rindex(")") + 2:].split()[1])
        if parent == pid and command == name:
            found.append(int(entry))
    return found


def gone(pid):
    try:
        with open("/proc/%d/stat" % pid) as source:
            return source.read().split(") ")[1].startswith("Z")
    except OSError:
        return True


class IndexParallelInterrupted(unittest.TestCase):
    """Signals and a full disk while shards run and while the parts are appended."""

    # Enough pictures for an append of several megabytes, in many writes of cat's.
    PICTURES = 8000
    TRIES = 20

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kinview-parallel-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.database = os.path.join(self.folder, "db.json")
        with open(self.database, "w") as out:
            out.write(database_text(self.PICTURES, seed=11))
        unsharded = os.path.join(self.folder, "unsharded.txt")
        subprocess.run([PROGRAM, "-p", self.database, "--index", "-r", unsharded], check=True)
        with open(unsharded, "rb") as source:
            self.unsharded = source.read()
        self.result = os.path.join(self.folder, "result.txt")

    def start(self, *arguments, result=None):
        script = subprocess.Popen(
            [SCRIPT, "--kinview", PROGRAM, "-p", self.database, "-r", result or self.result,
             *arguments],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.addCleanup(self.end, script)
        return script

    @staticmethod
    def end(script):
        """A test that failed half way leaves no process of its run behind, stopped or not.

        The group is signalled only while its leader is not yet reaped: once it is, the number
        may already belong to another process's group, which must not be killed."""
        if script.poll() is None:
            for number in (signal.SIGKILL, signal.SIGCONT):
                try:
                    os.killpg(script.pid, number)
                except ProcessLookupError:
                    pass
        script.communicate()

    def write_result(self, text):
        with open(self.result, "wb") as out:
            out.write(text)

    def read_result(self):
        with open(self.result, "rb") as source:
            return source.read()

    def mount_small_file_system(self, size):
        """A tmpfs of `size` bytes of the test's own, or a skip where none can be mounted."""
        mount_point = tempfile.mkdtemp(prefix="kinview-full-")
        self.addCleanup(os.rmdir, mount_point)
        mount = subprocess.run(
            ["mount", "-t", "tmpfs", "-o", "size=%d" % size, "kinview-full", mount_point],
            capture_output=True, text=True)
        if mount.returncode != 0:
            self.skipTest("no small file system can be mounted here: " + mount.stderr.strip())
        self.addCleanup(subprocess.run, ["umount", mount_point], check=True)
        return mount_point

    def test_signals_during_the_append_leave_the_result_file_as_it_was(self):
        earlier = b"earlier line\n" * 1000
        cases = [
            # (signal, sent to the whole process group, exit status)
            (signal.SIGINT, False, 130),
            (signal.SIGTERM, False, 143),
            (signal.SIGINT, True, 130),  # Ctrl-C on a terminal
        ]
        for number, to_group, status in cases:
            with self.subTest(signal=number.name, to_group=to_group):
                landed = 0
                for _ in range(10 * self.TRIES):
                    if landed == self.TRIES:
                        break
                    self.write_result(earlier)
                    script = self.start("-n", "4", "-j", "4")
                    # cat is stopped once it has appended something, and the signal comes
                    # while it is stopped mid-append.
                    cat = None
                    while cat is None and script.poll() is None:
                        found = children(script.pid, "cat")
                        cat = found[0] if found else None
                    appended = False
                    try:
                        while cat is not None and not appended and not gone(cat):
                            os.kill(cat, signal.SIGSTOP)
                            appended = os.path.getsize(self.result) > len(earlier)
                            if not appended:
                                os.kill(cat, signal.SIGCONT)
                    except ProcessLookupError:  # cat ended between the look and the signal
                        appended = False
                    if appended:
                        if to_group:
                            os.killpg(script.pid, number)
                        else:
                            script.send_signal(number)
                        landed += 1
                    _, report = script.communicate(timeout=60)
                    if appended:
                        self.assertEqual((script.returncode, report), (status, ""))
                        self.assertEqual(self.read_result(), earlier)
                    else:  # the append ended before the signal could be sent
                        self.assertEqual((script.returncode, report), (0, ""))
                        self.assertEqual(self.read_result(), earlier + self.unsharded)
                self.assertEqual(landed, self.TRIES)
                # The parts were kept: a last run only appends them.
                self.write_result(earlier)
                script = self.start("-n", "4", "-j", "4")
                self.assertEqual(script.communicate(timeout=60), ("", ""))
                self.assertEqual(script.returncode, 0)
                self.assertEqual(self.read_result(), earlier + self.unsharded)

    def test_signals_while_shards_run_stop_them_at_once(self):
        for number, status in [(signal.SIGINT, 130), (signal.SIGTERM, 143)]:
            with self.subTest(signal=number.name):
                self.write_result(b"earlier line\n")
                script = self.start("-n", "2", "-j", "2")
                # The shards are held stopped, so that they cannot finish before the signal.
                shards = []
                while len(shards) < 2 and script.poll() is None:
                    shards = children(script.pid, "kinview")
                for shard in shards:
                    os.kill(shard, signal.SIGSTOP)
                self.assertEqual(len(shards), 2)
                # A second run of the same result file meanwhile is refused.
                second = self.start("-n", "2", "-j", "2")
                self.assertEqual(
                    (second.communicate(timeout=60)[1], second.returncode),
                    ("kinview-index-parallel: Unable to lock %s.parts: another run is using "
                     "it\n" % self.result, 101))
                script.send_signal(number)
                _, report = script.communicate(timeout=60)
                self.assertEqual((script.returncode, report), (status, ""))
                self.assertTrue(all(gone(shard) for shard in shards))
                self.assertEqual(self.read_result(), b"earlier line\n")
                self.assertEqual(
                    [name for name in os.listdir(self.folder) if ".parts" in name], [])

    def test_a_full_disk_during_the_append_leaves_the_result_file_as_it_was(self):
        # Room for the earlier lines and the parts, but not for the parts a second time.
        mount_point = self.mount_small_file_system(
            len(self.unsharded) * 3 // 2 + 256 * 1024)
        self.result = os.path.join(mount_point, "result.txt")
        earlier = b"earlier line\n" * 1000
        for _ in range(self.TRIES):
            self.write_result(earlier)
            script = self.start("-n", "4", "-j", "4")
            _, report = script.communicate(timeout=60)
            self.assertEqual(
                (script.returncode, report),
                (101, "kinview-index-parallel: Unable to write data to the file %s: No space "
                      "left on device; %s is unchanged\n" % (self.result, self.result)))
            self.assertEqual(self.read_result(), earlier)
        # With room again, the kept parts are appended.
        subprocess.run(["mount", "-o", "remount,size=%d" % (len(self.unsharded) * 3),
                        mount_point], check=True)
        os.remove(self.result)
        script = self.start("-n", "4", "-j", "4")
        self.assertEqual(script.communicate(timeout=60), ("", ""))
        self.assertEqual((script.returncode, self.read_result()), (0, self.unsharded))

    def test_a_full_disk_while_shards_run_names_the_cause_and_the_part(self):
        mount_point = self.mount_small_file_system(len(self.unsharded) // 2)
        self.result = os.path.join(mount_point, "result.txt")
        self.write_result(b"earlier line\n")
        script = self.start("-n", "1", "-j", "1")
        _, report = script.communicate(timeout=60)
        self.assertEqual(script.returncode, 101)
        self.assertEqual(
            report,
            "kinview: Unable to write data to the file: No space left on device "
            "(os error 28, ENOSPC)\n"
            "kinview-index-parallel: shard 1/1 failed with exit status 101 writing "
            "%s.parts/1.part; %s is unchanged\n" % (self.result, self.result))
        self.assertEqual(self.read_result(), b"earlier line\n")
        self.assertFalse(os.path.exists(self.result + ".parts"))


class IndexParallelMemory(unittest.TestCase):
    """How many shards run at once when the available memory is short; the memory is that of
    a /proc/meminfo made by the test in a mount namespace of its own."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kinview-parallel-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.database = os.path.join(self.folder, "db.json")
        with open(self.database, "w") as out:
            out.write(database_text(100, seed=5))
        self.result = os.path.join(self.folder, "result.txt")
        probe = subprocess.run(
            ["unshare", "--mount", "sh", "-c", "mount --bind /proc/meminfo /proc/meminfo"],
            capture_output=True, text=True)
        if probe.returncode != 0:
            self.skipTest("no mount namespace of the test's own: " + probe.stderr.strip())

    def run_with_available(self, megabytes, *arguments):
        meminfo = os.path.join(self.folder, "meminfo")
        with open(meminfo, "w") as out:
            out.write("MemTotal: %d kB\nMemAvailable: %d kB\n" % (megabytes * 2048,
                                                                   megabytes * 1024))
        return subprocess.run(
            ["unshare", "--mount", "sh", "-c", 'mount --bind "$1" /proc/meminfo && shift && '
             'exec "$@"', "sh", meminfo, SCRIPT, "--kinview", PROGRAM, "-p", self.database,
             "-r", self.result, *arguments],
            capture_output=True, text=True, timeout=120)

    def test_no_more_shards_at_once_than_memory_holds(self):
        # A shard of this small database needs about 17 MB.
        need = r"each shard of \S+ needs about 17 MB, and %d MB are available"
        cases = [
            # (MB available, jobs, exit status, report)
            (1000, 4, 0, ""),
            (40, 4, 0, "running 2 shards at once instead of 4: " + need % 40),
            (40, 2, 0, ""),
            (20, 3, 0, "running 1 shards at once instead of 3: " + need % 20),
            (10, 3, 101, "Not enough memory for one shard: " + need % 10 +
             "; no shard was started"),
        ]
        for megabytes, jobs, status, report in cases:
            with self.subTest(megabytes=megabytes, jobs=jobs):
                if os.path.exists(self.result):
                    os.remove(self.result)
                run = self.run_with_available(megabytes, "-j", str(jobs), "-n", "4")
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertRegex(
                    run.stderr, "^kinview-index-parallel: " + report + "\n$" if report else "^$")
                self.assertEqual(os.path.exists(self.result), status == 0)
                self.assertFalse(os.path.exists(self.result + ".parts"))


class IndexParallelProgress(unittest.TestCase):
    """The progress line on a terminal (a pseudo-terminal from the pty module)."""

    def test_drawn_after_each_finished_shard_and_erased_at_the_end(self):
        folder = tempfile.mkdtemp(prefix="kinview-parallel-")
        self.addCleanup(shutil.rmtree, folder)
        database = os.path.join(folder, "db.json")
        with open(database, "w") as out:
            out.write(database_text(100, seed=5))
        result = os.path.join(folder, "result.txt")
        pid, terminal = pty.fork()
        if pid == 0:
            try:
                os.execv(SCRIPT, [SCRIPT, "--kinview", PROGRAM, "-p", database, "-r", result,
                                  "-n", "3", "-j", "1"])
            finally:
                os._exit(127)
        received = b""
        while True:
            try:
                chunk = os.read(terminal, 4096)
            except OSError:  # EIO: the script has exited and closed the terminal
                break
            if not chunk:
                break
            received += chunk
        _, status = os.waitpid(pid, 0)
        os.close(terminal)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0, received)
        redraw = re.compile(
            rb"\rindexing: (\d) of 3 shards done, (\d) running, (\d+) of 100 pictures "
            rb"\((\d+)%\), \d+:\d\d elapsed(, about \d+:\d\d left)? *")
        position, finished = 0, []
        while match := redraw.match(received, position):
            finished.append(int(match.group(1)))
            position = match.end()
        self.assertEqual(finished[-3:], [1, 2, 3], received)
        self.assertRegex(received[position:], rb"^\r +\r$")
        with open(result, "rb") as source:
            self.assertEqual(source.read().count(b"\n"), 100)


if __name__ == "__main__":
    unittest.main()
