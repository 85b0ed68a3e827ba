"""The module of the Python package (python/kinview) against the built libkinview.

Run by CTest with the machine's python3: KINVIEW_LIBRARY names the built library and
PYTHONPATH holds python/. Standard library only. The wheel and its install are tested in
tests/packaging.
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest

import kinview

PICTURES = '{"a":"abcd","b":"abxd","c":"zzzz","d":"ab","e":5}'
# Numeric ord IDs, with "07" beside "7" so that the decimal text of 7 is seen to be "7".
NUMBERED = '{"7":"abcd","07":"zzzz","-2":"abxd","1234":"zzzq","5":"1234"}'
EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kinview-py-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.database = self.write("pictures.json", PICTURES)
        self.numbered = self.write("numbered.json", NUMBERED)

    def write(self, name, content):
        path = os.path.join(self.folder, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write(content)
        return path

    def run_python(self, code, environment):
        return subprocess.run([sys.executable, "-c", code], env=environment,
                              capture_output=True, text=True, timeout=60)


class Queries(Folder):
    def test_results_are_lists_of_matches(self):
        cases = [
            # (arguments, expected ord IDs and sums)
            (dict(ord_id="a", top_n=4), [("a", 4), ("b", 3), ("d", 2), ("c", 0)]),
            (dict(ord_id="a"), [("a", 4), ("b", 3), ("d", 2), ("c", 0)]),  # top_n 20
            (dict(ord_id="a", top_n=None), [("a", 4), ("b", 3), ("d", 2), ("c", 0)]),
            (dict(ord_id="a", top_n=2**31 - 1), [("a", 4), ("b", 3), ("d", 2), ("c", 0)]),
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

    def test_argument_types(self):
        # An int is its decimal text; bool, float, list and bytearray are refused by name,
        # before the library is called.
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
            (dict(ord_id="7", top_n=2**31), (OverflowError, "top_n")),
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

    def test_arguments_after_the_path_are_keywords(self):
        with self.assertRaises(TypeError):
            kinview.get_matches(self.database, "a")

    def test_path_may_be_path_like_or_bytes(self):
        for path in (pathlib.Path(self.database), os.fsencode(self.database)):
            with self.subTest(path=repr(path)):
                self.assertEqual(kinview.get_matches(path, ord_id="c", top_n=1),
                                 [kinview.Match("c", 4)])

    def test_failed_queries_raise_failure(self):
        cases = [
            dict(path=self.database),  # no ord ID or file hash
            dict(path=self.database, ord_id="", file_hash=b""),
            dict(path=os.path.join(self.folder, "missing.json"), ord_id="a"),
            dict(path=self.database, ord_id="e"),  # its value is no string
            dict(path=self.database, ord_id=b"ab\xff"),
        ]
        for arguments in cases:
            with self.subTest(**{k: repr(v) for k, v in arguments.items()}):
                with self.assertRaises(kinview.Failure):
                    kinview.get_matches(**arguments)


class Reports(Folder):
    def test_failure_report_reaches_standard_error(self):
        code = ("import kinview\n"
                "try:\n"
                "    kinview.get_matches(%r, ord_id=b'ab\\xff')\n"
                "except kinview.Failure as failure:\n"
                "    print(type(failure).__name__)\n" % self.database)
        done = self.run_python(code, dict(os.environ))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "Failure\n")
        self.assertEqual(done.stderr,
                         "Invalid ord ID string: 2 valid bytes, then an invalid sequence of 1 byte\n")


class Loading(Folder):
    def test_library_inside_the_package_is_found_without_the_setting(self):
        # The layout of a pip install: libkinview.so in the package's folder.
        package = os.path.join(self.folder, "kinview")
        os.mkdir(package)
        shutil.copy(kinview.__file__, package)
        os.symlink(os.path.abspath(os.environ["KINVIEW_LIBRARY"]),
                   os.path.join(package, "libkinview.so"))
        environment = dict(os.environ)
        del environment["KINVIEW_LIBRARY"]
        environment["PYTHONPATH"] = self.folder
        code = ("import kinview\n"
                "print(kinview.library_path())\n"
                "print(kinview.get_matches(%r, ord_id='c', top_n=1))\n" % self.database)
        done = self.run_python(code, environment)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(),
                         [os.path.join(package, "libkinview.so"),
                          "[Match(ord_id='c', match_sum=4)]"])

    def test_missing_library_is_an_os_error_that_says_what_to_do(self):
        environment = dict(os.environ)
        environment["KINVIEW_LIBRARY"] = os.path.join(self.folder, "no-such-library.so")
        code = ("import kinview\n"
                "try:\n"
                "    kinview.get_matches(%r, ord_id='c')\n"
                "except OSError as error:\n"
                "    print(error)\n" % self.database)
        done = self.run_python(code, environment)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("no-such-library.so", done.stdout)
        self.assertIn("KINVIEW_LIBRARY", done.stdout)

    def test_examples_module_points_at_the_package(self):
        environment = dict(os.environ)
        environment["PYTHONPATH"] = str(EXAMPLES)
        code = ("import kinview\n"
                "print(kinview.__file__)\n"
                "print(kinview.get_matches(%r, ord_id=7, top_n=1))\n" % self.numbered)
        done = self.run_python(code, environment)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(),
                         [os.path.abspath(kinview.__file__), "[Match(ord_id='7', match_sum=4)]"])


if __name__ == "__main__":
    unittest.main()
