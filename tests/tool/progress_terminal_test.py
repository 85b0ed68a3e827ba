"""kinview's progress line in index mode, seen from outside: drawn and erased on a terminal,
erased before a failure report, and never sent to a pipe or a file.

Run by CTest with the machine's python3; KINVIEW_PROGRAM names the built program. The terminal
is a pseudo-terminal from the pty module. Standard library only.
"""

import os
import pty
import random
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import unittest

PROGRAM = os.environ["KINVIEW_PROGRAM"]
PICTURES = 95  # index groups of 30, 30, 30 and 5
GROUP = 30

# One redraw: a carriage return, the text, and blanks over the rest of a longer line before it.
REDRAW = re.compile(
    rb"\rindexing: (\d+) of 95 pictures \(\d+%\), \d+:\d\d elapsed(, about \d+:\d\d left)? *")


def run_on_terminal(arguments, file_size_limit=None):
    """Runs the program with its standard streams on a new pseudo-terminal.

    Returns the exit status and every byte the terminal received."""
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            if file_size_limit is not None:
                # A write beyond the limit then fails with EFBIG instead of killing the process.
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))
            os.execv(PROGRAM, [PROGRAM] + arguments)
        finally:
            os._exit(127)
    received = b""
    while True:
        try:
            chunk = os.read(terminal, 4096)
        except OSError:  # EIO: the program has exited and closed the terminal
            break
        if not chunk:
            break
        received += chunk
    _, status = os.waitpid(pid, 0)
    os.close(terminal)
    return os.waitstatus_to_exitcode(status), received


class IndexProgress(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kinview-progress-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.database = os.path.join(self.folder, "db.json")
        self.result = os.path.join(self.folder, "result.txt")
        pick = random.Random(7)
        members = ",".join(
            '"%d":"%s"' % (i, "".join(pick.choice("0123456789abcdef") for _ in range(16)))
            for i in range(1, PICTURES + 1))
        with open(self.database, "w", encoding="ascii") as out:
            out.write("{" + members + "}")

    def index_arguments(self):
        return ["-p", self.database, "--index", "-r", self.result]

    def result_lines(self):
        with open(self.result, "rb") as result:
            return result.read().splitlines(keepends=True)

    def assert_drawn_then_erased(self, received):
        """The bytes before the erase are redraws, the first one after the first group; returns
        what follows the erase."""
        position = 0
        counts = []
        width = 0
        while redraw := REDRAW.match(received, position):
            counts.append(int(redraw.group(1)))
            width = max(width, redraw.end() - position - 1)
            position = redraw.end()
        self.assertTrue(counts, received)
        self.assertEqual(counts[0], GROUP, received)
        self.assertEqual(counts, sorted(counts), received)
        erase = b"\r" + b" " * width + b"\r"
        self.assertEqual(received[position:position + len(erase)], erase, received)
        return received[position + len(erase):]

    def test_terminal_sees_the_line_and_then_a_clean_line(self):
        status, received = run_on_terminal(self.index_arguments())
        self.assertEqual(status, 0, received)
        self.assertEqual(self.assert_drawn_then_erased(received), b"")
        self.assertEqual(len(self.result_lines()), PICTURES)

    def test_failure_report_starts_on_the_erased_line(self):
        status, _ = run_on_terminal(self.index_arguments())
        self.assertEqual(status, 0)
        first_group = sum(len(line) for line in self.result_lines()[:GROUP])
        os.remove(self.result)

        # The first group fits, the second does not: the run fails after one progress call.
        status, received = run_on_terminal(self.index_arguments(), first_group + 100)
        self.assertEqual(status, 101, received)
        self.assertEqual(
            self.assert_drawn_then_erased(received),
            b"kinview: Unable to write data to the file: File too large (os error 27, EFBIG)\r\n")

    def test_pipe_or_file_on_standard_error_receives_nothing(self):
        # Standard input and output stay on a terminal: standard error alone decides.
        primary, secondary = pty.openpty()
        self.addCleanup(os.close, primary)
        self.addCleanup(os.close, secondary)
        log = os.path.join(self.folder, "stderr.txt")
        for destination in ("pipe", "file"):
            with self.subTest(destination=destination):
                if os.path.exists(self.result):
                    os.remove(self.result)
                with open(log, "wb") as log_file:
                    done = subprocess.run(
                        [PROGRAM] + self.index_arguments(), stdin=secondary, stdout=secondary,
                        stderr=subprocess.PIPE if destination == "pipe" else log_file,
                        timeout=120)
                with open(log, "rb") as log_file:
                    logged = log_file.read()
                self.assertEqual(done.returncode, 0)
                self.assertEqual((done.stderr or b"") + logged, b"")
                self.assertEqual(len(self.result_lines()), PICTURES)


if __name__ == "__main__":
    unittest.main()
