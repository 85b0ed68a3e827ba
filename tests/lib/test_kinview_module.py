"""The ctypes module examples/kinview.py against the built libkinview.

Run by CTest with the machine's python3: KINVIEW_LIBRARY names the built library and
PYTHONPATH holds examples/. Standard library only.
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


class Folder(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kinview-py-")
        self.addCleanup(shutil.rmtree, self.folder)
        self.database = self.write("pictures.json", PICTURES)

    def write(self, name, content):
        path = os.path.join(self.folder, name)
        with open(path, "w", encoding="utf-8") as out:
            out.write(content)
        return path

    def run_python(self, code, environment):
        return subprocess.run([sys.executable, "-c", code], env=environment,
                              capture_output=True, text=True, timeout=60)


class Queries(Folder):
    def test_results_are_lists_of_dicts(self):
        cases = [
            # (arguments, expected ord IDs and sums)
            (dict(ord_id="a", top_n=4), [("a", 4), ("b", 3), ("d", 2), ("c", 0)]),
            (dict(ord_id="a"), [("a", 4), ("b", 3), ("d", 2), ("c", 0)]),  # top_n 20
            (dict(file_hash="abyy", top_n=2), [("a", 2), ("b", 2)]),
            (dict(ord_id="", file_hash="abyy", top_n=2), [("a", 2), ("b", 2)]),
            (dict(ord_id=b"c", file_hash="abcd", top_n=1), [("c", 4)]),
            (dict(file_hash="\u00e9bcd", top_n=1), [("a", 3)]),
            (dict(file_hash="zzzz", top_n=-1), [("c", 4), ("a", 0), ("b", 0), ("d", 0)]),
            (dict(ord_id="a", top_n=0), []),
            (dict(ord_id="q"), []),
        ]
        for arguments, expected in cases:
            with self.subTest(**{k: repr(v) for k, v in arguments.items()}):
                got = kinview.get_matches(self.database, **arguments)
                self.assertEqual(
                    got, [{"ord_id": o, "match_sum": s} for o, s in expected])

    def test_path_may_be_path_like_or_bytes(self):
        for path in (pathlib.Path(self.database), os.fsencode(self.database)):
            with self.subTest(path=repr(path)):
                self.assertEqual(kinview.get_matches(path, ord_id="c", top_n=1),
                                 [{"ord_id": "c", "match_sum": 4}])

    def test_failures_raise(self):
        cases = [
            (dict(path=self.database), kinview.Failure),  # no ord ID or file hash
            (dict(path=os.path.join(self.folder, "missing.json"), ord_id="a"), kinview.Failure),
            (dict(path=self.database, ord_id="e"), kinview.Failure),
            (dict(path=self.database, ord_id=b"ab\xff"), kinview.Failure),
            (dict(path=self.database, ord_id="a\0b"), ValueError),
            (dict(path=self.database + "\0", ord_id="a"), ValueError),
            (dict(path=self.database, ord_id="a", top_n=2**31), OverflowError),
            (dict(path=self.database, ord_id="a", top_n=-(2**31) - 1), OverflowError),
            (dict(path=self.database, ord_id="a", top_n=2.5), TypeError),
        ]
        for arguments, error in cases:
            with self.subTest(**{k: repr(v) for k, v in arguments.items()}):
                with self.assertRaises(error):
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
    def test_library_next_to_the_module_is_found_without_the_setting(self):
        shutil.copy(kinview.__file__, self.folder)
        os.symlink(os.path.abspath(os.environ["KINVIEW_LIBRARY"]),
                   os.path.join(self.folder, "libkinview.so"))
        environment = dict(os.environ)
        del environment["KINVIEW_LIBRARY"]
        environment["PYTHONPATH"] = self.folder
        code = ("import kinview\n"
                "print(kinview.library_path())\n"
                "print(kinview.get_matches(%r, ord_id='c', top_n=1))\n" % self.database)
        done = self.run_python(code, environment)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(),
                         [os.path.join(self.folder, "libkinview.so"),
                          "[{'ord_id': 'c', 'match_sum': 4}]"])

    def test_missing_library_is_an_os_error(self):
        environment = dict(os.environ)
        environment["KINVIEW_LIBRARY"] = os.path.join(self.folder, "no-such-library.so")
        code = ("import kinview\n"
                "try:\n"
                "    kinview.get_matches(%r, ord_id='c')\n"
                "except OSError:\n"
                "    print('OSError')\n" % self.database)
        done = self.run_python(code, environment)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "OSError\n")


if __name__ == "__main__":
    unittest.main()
