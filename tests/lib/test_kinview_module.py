"""The Python package (python/kinview) with its native module, as the build tree holds it.

Run by CTest with the interpreter the module was built for: PYTHONPATH holds the build tree's
python/ folder, where the module sits beside the package's Python files. Standard library
only. The wheel and its install are tested in tests/packaging.
"""

import errno
import fcntl
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import termios
import threading
import time
import unittest

import kinview

PICTURES = '{"a":"abcd","b":"abxd","c":"zzzz","d":"ab","e":5}'
# Numeric ord IDs, with "07" beside "7" so that the decimal text of 7 is seen to be "7".
NUMBERED = '{"7":"abcd","07":"zzzz","-2":"abxd","1234":"zzzq","5":"1234"}'
SOURCE = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = SOURCE / "examples"
SANITIZED = "san" in os.environ.get("LD_PRELOAD", "")


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kinview-py-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.database = self.write("pictures.json", PICTURES)
        self.numbered = self.write("numbered.json", NUMBERED)

    def write(self, name, content):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as out:
            out.write(content.encode() if isinstance(content, str) else content)
        return path

    def run_python(self, code, environment=None):
        return subprocess.run([sys.executable, "-c", code], env=environment or dict(os.environ),
                              capture_output=True, text=True, timeout=120)

    def run_limited(self, growth, code):
        """The standard output of `code` (kinview imported) in an interpreter that may grow its
        address space by `growth` bytes more, which must end well."""
        done = self.run_python(
            "import resource, kinview\n"
            "with open('/proc/self/statm') as statm:\n"
            "    used = int(statm.read().split()[0]) * resource.getpagesize()\n"
            "resource.setrlimit(resource.RLIMIT_AS, (used + %d, resource.RLIM_INFINITY))\n"
            % growth + code)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stdout


class Queries(Folder):
    def test_results_are_lists_of_matches(self):
        cases = [
            # (arguments, expected ord IDs and sums)
            (dict(ord_id="a", top_n=4), [("a", 4), ("b", 3), ("d", 2), ("c", 0)]),
            (dict(ord_id="a"), [("a", 4), ("b", 3), ("d", 2), ("c", 0)]),  # top_n 20
            (dict(ord_id="a", top_n=None), [("a", 4), ("b", 3), ("d", 2), ("c", 0)]),
            (dict(ord_id="a", top_n=2**31 - 1), [("a", 4), ("b", 3), ("d", 2), ("c", 0)]),
            # No C int stands between: any count is taken, and more than there are keeps all.
            (dict(ord_id="a", top_n=2**31), [("a", 4), ("b", 3), ("d", 2), ("c", 0)]),
            (dict(ord_id="a", top_n=2**64 - 1), [("a", 4), ("b", 3), ("d", 2), ("c", 0)]),
            (dict(ord_id="a", top_n=2**100), [("a", 4), ("b", 3), ("d", 2), ("c", 0)]),
            (dict(file_hash="abyy", top_n=2), [("a", 2), ("b", 2)]),
            (dict(ord_id="", file_hash="abyy", top_n=2), [("a", 2), ("b", 2)]),
            (dict(ord_id=b"c", file_hash="abcd", top_n=1), [("c", 4)]),
            (dict(file_hash="\u00e9bcd", top_n=1), [("a", 3)]),
            (dict(file_hash="zzzz", top_n=None), [("c", 4), ("a", 0), ("b", 0), ("d", 0)]),
            (dict(ord_id="a", top_n=0), []),
            (dict(ord_id="q"), []),
        ]
        for arguments, expected in cases:
            with self.subTest(**{k: repr(v) for k, v in arguments.items()}):
                got = kinview.get_matches(self.database, **arguments)
                self.assertEqual(got, [kinview.Match(o, s) for o, s in expected])
                self.assertTrue(all(type(match) is kinview.Match for match in got))

    def test_match_fields(self):
        match = kinview.get_matches(self.database, ord_id="b", top_n=1)[0]
        self.assertEqual((match.ord_id, match.match_sum), ("b", 4))
        self.assertEqual(match._fields, ("ord_id", "match_sum"))
        self.assertEqual(match._replace(match_sum=1), kinview.Match("b", 1))

    def test_names_come_back_decoded(self):
        path = self.write("names.json", '{"\\u00e9\\"\\n":"ab","\u20ac":"ab","x":"zz"}')
        self.assertEqual(kinview.get_matches(path, file_hash="ab", top_n=None),
                         [kinview.Match('\u00e9"\n', 2), kinview.Match("\u20ac", 2),
                          kinview.Match("x", 0)])

    def test_argument_types(self):
        # An int is its decimal text; bool, float, list and bytearray are refused by name,
        # before the core is called.
        cases = [
            # (arguments, expected ord IDs and sums, or the exception and the name it gives)
            (dict(ord_id=7), [("7", 4), ("-2", 3), ("07", 0), ("1234", 0), ("5", 0)]),
            (dict(ord_id=-2, top_n=1), [("-2", 4)]),
            (dict(ord_id=1234, top_n=2), [("1234", 4), ("07", 3)]),
            (dict(ord_id="07", top_n=1), [("07", 4)]),
            (dict(ord_id=b"7", top_n=1), [("7", 4)]),
            # 0 is the ord ID "0", which the database lacks; not a missing ord ID.
            (dict(ord_id=0, file_hash="abcd"), []),
            (dict(file_hash=1234, top_n=1), [("5", 4)]),
            (dict(file_hash=b"zzzq", top_n=1), [("1234", 4)]),
            (dict(ord_id=True), (TypeError, "ord_id")),
            (dict(ord_id=False, file_hash="abcd"), (TypeError, "ord_id")),
            (dict(ord_id=7.0), (TypeError, "ord_id")),
            (dict(ord_id=[55]), (TypeError, "ord_id")),
            (dict(ord_id=bytearray(b"7")), (TypeError, "ord_id")),
            (dict(file_hash=1.5), (TypeError, "file_hash")),
            (dict(file_hash=True), (TypeError, "file_hash")),
            (dict(ord_id="7", top_n=True), (TypeError, "top_n")),
            (dict(ord_id="7", top_n=2.5), (TypeError, "top_n")),
            (dict(ord_id="7", top_n="3"), (TypeError, "top_n")),
            (dict(ord_id="7", top_n=-1), (ValueError, "top_n")),
            (dict(ord_id="7", top_n=-2**70), (ValueError, "top_n")),
            (dict(ord_id="a\0b"), (ValueError, "ord_id")),
            (dict(file_hash=b"ab\0"), (ValueError, "file_hash")),
            (dict(path=None, ord_id="7"), (TypeError, "path")),
            (dict(path=3, ord_id="7"), (TypeError, "path")),
            (dict(path="missing\0.json", ord_id="7"), (ValueError, "path")),
        ]
        for arguments, expected in cases:
            with self.subTest(**{k: repr(v) for k, v in arguments.items()}):
                arguments.setdefault("path", self.numbered)
                if isinstance(expected, tuple):
                    error, name = expected
                    with self.assertRaisesRegex(error, f"^{name} "):
                        kinview.get_matches(**arguments)
                else:
                    self.assertEqual(kinview.get_matches(**arguments),
                                     [kinview.Match(o, s) for o, s in expected])

    def test_a_lone_surrogate_cannot_be_encoded(self):
        with self.assertRaises(UnicodeEncodeError):
            kinview.get_matches(self.database, ord_id="\ud800")

    def test_arguments_after_the_path_are_keywords(self):
        with self.assertRaises(TypeError):
            kinview.get_matches(self.database, "a")

    def test_path_may_be_path_like_or_bytes(self):
        for path in (pathlib.Path(self.database), os.fsencode(self.database)):
            with self.subTest(path=repr(path)):
                self.assertEqual(kinview.get_matches(path, ord_id="c", top_n=1),
                                 [kinview.Match("c", 4)])

    def test_version_is_the_projects(self):
        cmake_lists = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
        self.assertIn(f"project(kinview VERSION {kinview.__version__} ", cmake_lists)


class Failures(Folder):
    def failure_of(self, call):
        try:
            call()
        except Exception as error:  # the test looks at whatever comes
            return error
        self.fail("no exception")

    def test_each_failure_is_its_own_exception_with_the_report(self):
        missing = os.path.join(self.folder, "missing.json")
        json_fault = self.write("fault.json", '{"a":"b",\n  "c" "d"}')
        utf8_fault = self.write("utf8.json", b'{"a":"b",\n "\\n":"\xe2\x82"}')
        cases = [
            # (path, arguments, exception type, report, attributes)
            (missing, dict(ord_id="a"), FileNotFoundError,
             "Unable to open the file: No such file or directory (os error 2, ENOENT)",
             dict(errno=errno.ENOENT, filename=missing)),
            (os.fsencode(missing), dict(ord_id="a"), FileNotFoundError,
             "Unable to open the file: No such file or directory (os error 2, ENOENT)",
             dict(errno=errno.ENOENT, filename=os.fsencode(missing))),
            (pathlib.Path(self.folder), dict(ord_id="a"), IsADirectoryError,
             "Unable to read the file content: Is a directory (os error 21, EISDIR)",
             dict(errno=errno.EISDIR, filename=self.folder)),
            (json_fault, dict(ord_id="a"), kinview.ParseError,
             "Unable to parse JSON: expected `:` at line 2 column 7", dict(line=2, column=7)),
            (utf8_fault, dict(file_hash="x"), kinview.ParseError,
             "Unable to read the file content: stream did not contain valid UTF-8 "
             "(invalid data)", dict(line=2, column=8)),
            (self.database, dict(ord_id=b"ab\xff"), kinview.ParseError,
             "Invalid ord ID string: 2 valid bytes, then an invalid sequence of 1 byte",
             dict(line=1, column=3)),
            (self.database, dict(file_hash=b"\xc3"), kinview.ParseError,
             "Invalid file hash string: 0 valid bytes, then an incomplete sequence",
             dict(line=1, column=1)),
            (self.database, dict(ord_id="e"), kinview.Failure, "Hash is not string", {}),
            (self.database, dict(), kinview.Failure, "No ord ID or file hash provided", {}),
            (self.database, dict(ord_id="", file_hash=b""), kinview.Failure,
             "No ord ID or file hash provided", {}),
        ]
        for path, arguments, kind, report, attributes in cases:
            with self.subTest(path=path, **{k: repr(v) for k, v in arguments.items()}):
                error = self.failure_of(lambda: kinview.get_matches(path, **arguments))
                self.assertIs(type(error), kind)
                if isinstance(error, OSError):
                    self.assertEqual(error.strerror, report)
                else:
                    self.assertEqual(str(error), report)
                for name, value in attributes.items():
                    self.assertEqual(getattr(error, name), value, name)

    def test_parse_error_is_a_value_error_and_a_failure(self):
        self.assertTrue(issubclass(kinview.ParseError, ValueError))
        self.assertTrue(issubclass(kinview.ParseError, kinview.Failure))
        self.assertTrue(issubclass(kinview.Failure, RuntimeError))
        self.assertFalse(issubclass(kinview.Failure, ValueError))
        error = kinview.ParseError("made by hand")
        self.assertEqual((error.line, error.column), (None, None))

    @unittest.skipIf(os.geteuid() == 0, "root may read any file")
    def test_an_unreadable_file_is_a_permission_error(self):
        os.chmod(self.database, 0)
        error = self.failure_of(lambda: kinview.get_matches(self.database, ord_id="a"))
        self.assertIs(type(error), PermissionError)
        self.assertEqual(error.errno, errno.EACCES)

    def test_nothing_goes_to_standard_error(self):
        code = ("import kinview\n"
                "for arguments in ({'ord_id': b'ab\\xff'}, {'ord_id': 'e'}, {}):\n"
                "    try:\n"
                "        kinview.get_matches(%r, **arguments)\n"
                "    except kinview.Failure as failure:\n"
                "        print(type(failure).__name__)\n" % self.database)
        done = self.run_python(code)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "ParseError\nFailure\nFailure\n")
        self.assertEqual(done.stderr, "")

    @unittest.skipIf(SANITIZED, "the sanitizers' shadow memory needs more address space")
    def test_running_out_of_memory_is_a_memory_error_and_the_process_goes_on(self):
        members = ",".join(f'"{i}":"{i % 977:08d}"' for i in range(300000))
        path = self.write("large.json", "{" + members + "}")
        code = ("try:\n"
                "    kinview.get_matches(%r, file_hash='00000001', top_n=None)\n"
                "except MemoryError:\n"
                "    print('MemoryError')\n"
                "resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY,) * 2)\n"
                "print(len(kinview.get_matches(%r, file_hash='00000001', top_n=None)))\n"
                % (path, path))
        self.assertEqual(self.run_limited(4 << 20, code), "MemoryError\n300000\n")

    @unittest.skipIf(SANITIZED, "the sanitizers' shadow memory needs more address space")
    def test_a_large_faulty_file_is_reported_exactly_in_a_few_megabytes(self):
        # Sparse files of 256 MiB (a hole reads as zero bytes), each queried under a limit of
        # 64 MiB more address space than the interpreter holds: loading one whole would end
        # in a MemoryError instead of the report.
        hole = 256 << 20
        cases = [
            # (name, before the hole, after it, arguments, report, line and column)
            ("zero bytes after a sound object", b'{"a":"abc"}\n', b"", dict(file_hash="0123"),
             "Unable to parse JSON: trailing characters at line 2 column 1", (2, 1)),
            ("a UTF-8 fault at the end outranks the JSON fault before it", b'{"a"', b"\xc3",
             dict(ord_id="a"),
             "Unable to read the file content: stream did not contain valid UTF-8 "
             "(invalid data)", (1, 4 + hole + 1)),
        ]
        for name, head, tail, arguments, report, place in cases:
            with self.subTest(name):
                path = self.write("faulty.json", head)
                with open(path, "r+b") as out:
                    out.truncate(len(head) + hole)
                    out.seek(0, os.SEEK_END)
                    out.write(tail)
                code = ("try:\n"
                        "    kinview.get_matches(%r, **%r)\n"
                        "except kinview.ParseError as error:\n"
                        "    print(error, error.line, error.column, sep='\\n')\n"
                        % (path, arguments))
                self.assertEqual(self.run_limited(64 << 20, code),
                                 "%s\n%d\n%d\n" % (report, *place))


def feed_when_read(fifo, data, reader):
    """Writes `data` into the named pipe `fifo` for `reader` (a thread that opens and reads
    it), and closes it once every byte is taken, which ends the reader's file. Opened for
    reading and writing, the pipe never blocks an open; the bytes stay in it until read."""
    descriptor = os.open(fifo, os.O_RDWR)
    try:
        os.write(descriptor, data)
        unread = bytearray(4)
        while reader.is_alive():
            fcntl.ioctl(descriptor, termios.FIONREAD, unread)
            if int.from_bytes(unread, sys.byteorder) == 0:
                break
            time.sleep(0.001)
    finally:
        os.close(descriptor)


class Threads(Folder):
    def test_queries_from_several_threads_at_once_give_each_its_answer(self):
        members = ",".join(f'"{i}":"{(i * 7919) % 100003:06d}"' for i in range(20000))
        path = self.write("threads.json", "{" + members + "}")
        references = [f"{k:06d}" for k in range(0, 100000, 6151)]
        expected = {reference: kinview.get_matches(path, file_hash=reference, top_n=50)
                    for reference in references}
        answers = {}
        start = threading.Barrier(len(references))

        def query(reference):
            start.wait()
            for _ in range(5):
                answers.setdefault(reference, []).append(
                    kinview.get_matches(path, file_hash=reference, top_n=50))

        threads = [threading.Thread(target=query, args=(r,)) for r in references]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for reference in references:
            self.assertEqual(answers[reference], [expected[reference]] * 5, reference)

    def test_the_gil_is_released_while_the_core_reads(self):
        # The query and the result file reader read a named pipe that this thread fills only
        # when it gets to run: with the GIL held while the core reads, neither would end.
        fifo = os.path.join(self.folder, "pipe")
        os.mkfifo(fifo)
        outcome = {}
        cases = [
            ("query", lambda: kinview.get_matches(fifo, ord_id="a", top_n=2), PICTURES,
             [kinview.Match("a", 4), kinview.Match("b", 3)]),
            ("result file", lambda: list(kinview.read_result_file(fifo)), '5 - "[]"\n',
             [kinview.IndexLine("5", [])]),
        ]
        for name, call, content, expected in cases:
            with self.subTest(name):
                reader = threading.Thread(target=lambda: outcome.update({name: call()}))
                reader.start()
                feed_when_read(fifo, content.encode(), reader)
                reader.join()
                self.assertEqual(outcome[name], expected)


class ResultFiles(Folder):
    def test_reads_back_the_index_of_the_program(self):
        program = os.environ.get("KINVIEW_PROGRAM")
        if not program:
            self.skipTest("KINVIEW_PROGRAM names no kinview program")
        members = ",".join(f'"{i}":"{(i * 31) % 997:04d}"' for i in range(120))
        path = self.write("db.json", "{" + members + "}")
        result = os.path.join(self.folder, "result.txt")
        done = subprocess.run([program, "-p", path, "--index", "-r", result],
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stderr)
        lines = list(kinview.read_result_file(result))
        self.assertEqual(len(lines), 120)
        self.assertEqual(sorted(int(line.ord_id) for line in lines), list(range(120)))
        for line in lines:
            self.assertIs(type(line), kinview.IndexLine)
            self.assertEqual(line.matches, kinview.get_matches(path, ord_id=line.ord_id))

    def test_a_bad_line_is_a_parse_error_with_its_line_number(self):
        good = '3 - "[{\\"ord_id\\":\\"3\\",\\"match_sum\\":2}]"\n'
        path = self.write("result.txt", good + good + '4 - "[{\\"ord_id\\":3}]"\n' + good)
        lines = kinview.read_result_file(path)
        self.assertEqual(next(lines), kinview.IndexLine("3", [kinview.Match("3", 2)]))
        self.assertEqual(next(lines).ord_id, "3")
        with self.assertRaises(kinview.ParseError) as raised:
            next(lines)
        self.assertEqual((raised.exception.line, raised.exception.column), (3, 5))
        self.assertEqual(str(raised.exception),
                         "Unable to parse the result file: match list: not a list of records "
                         "with an ord_id and a match_sum at line 3 column 5")
        self.assertEqual(list(lines), [])  # a failed file is done with

    def test_a_file_that_cannot_be_opened_fails_at_the_call(self):
        missing = os.path.join(self.folder, "missing.txt")
        with self.assertRaises(FileNotFoundError) as raised:
            kinview.read_result_file(missing)
        self.assertEqual((raised.exception.errno, raised.exception.filename),
                         (errno.ENOENT, missing))
        with self.assertRaises(IsADirectoryError):
            next(kinview.read_result_file(self.folder))

    def test_an_empty_file_has_no_lines(self):
        self.assertEqual(list(kinview.read_result_file(self.write("empty.txt", ""))), [])


class Examples(Folder):
    def test_examples_module_points_at_the_package(self):
        environment = dict(os.environ)
        environment["PYTHONPATH"] = str(EXAMPLES)
        code = ("import kinview\n"
                "print(kinview.__file__)\n"
                "print(kinview.get_matches(%r, ord_id=7, top_n=1))\n" % self.numbered)
        done = self.run_python(code, environment)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(),
                         [str(SOURCE / "python" / "kinview" / "__init__.py"),
                          "[Match(ord_id='7', match_sum=4)]"])


if __name__ == "__main__":
    unittest.main()
