"""The Python package as users get it: a wheel built offline from a copy of the source tree,
installed into a fresh virtual environment, queried there against the command line on the
same database, and uninstalled; and `pip install --no-build-isolation ./python`.

    python3 python_package_test.py <source tree> <kinview program> <version> <pictures.json>

Run by CTest with an interpreter that has setuptools and ensurepip, so that nothing is fetched
from a package index.
"""

import base64
import hashlib
import json
import os
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import unittest
import zipfile

SOURCE, PROGRAM, VERSION, PICTURES = sys.argv[1:5]
del sys.argv[1:5]

# Queries asked both ways: get_matches keyword arguments, and the same query's options.
QUERIES = [
    (dict(ord_id=1, top_n=3), ["-o", "1", "-t", "3"]),
    (dict(ord_id="17"), ["-o", "17"]),
    (dict(file_hash="a3f1c2d4e5b60718", top_n=5), ["-f", "a3f1c2d4e5b60718", "-t", "5"]),
    (dict(ord_id=13, top_n=None), ["-o", "13", "-t", "18446744073709551615"]),
    (dict(ord_id=1, top_n=0), ["-o", "1", "-t", "0"]),
    (dict(ord_id=999), ["-o", "999"]),
]

# Asks the installed package the QUERIES (given as JSON) and prints the answers as JSON, then
# where the package is and what a failed query raises; the failure's report is in the
# exception, so standard error stays empty.
QUERY_SCRIPT = """
import json, sys, kinview
answers = [kinview.get_matches(sys.argv[1], **arguments) for arguments in json.loads(sys.argv[2])]
print(json.dumps({"answers": answers, "file": kinview.__file__,
                  "module": kinview._kinview.__file__, "version": kinview.__version__}))
try:
    kinview.get_matches(sys.argv[1] + ".missing", ord_id=1)
except FileNotFoundError as error:
    print(type(error).__name__, error.errno, error.filename == sys.argv[1] + ".missing")
    print(error.strerror)
"""

# This interpreter's wheel tag and module file name: the module is built for its C API.
PYTHON_TAG = f"cp{sys.version_info.major}{sys.version_info.minor}"
WHEEL_TAG = f"{PYTHON_TAG}-{PYTHON_TAG}{sys.abiflags}-" + \
    sysconfig.get_platform().replace("-", "_").replace(".", "_")
MODULE_FILE = "_kinview" + sysconfig.get_config_var("EXT_SUFFIX")


def clean_environment():
    environment = dict(os.environ)
    for name in ("PYTHONPATH", "PYTHONHOME", "PIP_INDEX_URL", "PIP_FIND_LINKS"):
        environment.pop(name, None)
    environment.update(PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
                       PIP_CONFIG_FILE=os.devnull, PYTHONDONTWRITEBYTECODE="1")
    return environment


def run(command, **options):
    done = subprocess.run([str(part) for part in command], capture_output=True, text=True,
                          env=options.pop("env", clean_environment()), timeout=600, **options)
    if done.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, command))} failed with {done.returncode}:\n"
                             f"{done.stdout}\n{done.stderr}")
    return done


def files_under(folder):
    found = set()
    for parent, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(parent, name), folder))
    return found


def command_line_answers():
    answers = []
    for _, options in QUERIES:
        done = run([PROGRAM, "-p", PICTURES, *options])
        answers.append([[m["ord_id"], m["match_sum"]] for m in json.loads(done.stdout)])
    return answers


class PythonPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kinview-wheel-")
        cls.addClassCleanup(shutil.rmtree, cls.work)  # also when the build below fails
        # A copy, so that the build leaves nothing in the source tree (python/build, the
        # egg-info) and no earlier build of the package is reused. The wheel is built for this
        # interpreter, whose C API its module uses.
        cls.source = os.path.join(cls.work, "source")
        ignored = shutil.ignore_patterns(".git", "build", "dist", "*.egg-info", "__pycache__")
        shutil.copytree(SOURCE, cls.source, ignore=ignored)
        cls.dist = os.path.join(cls.work, "dist")
        run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps",
             "--wheel-dir", cls.dist, os.path.join(cls.source, "python")])
        cls.wheels = sorted(os.listdir(cls.dist))

    def query_in(self, python, environment):
        arguments = json.dumps([arguments for arguments, _ in QUERIES])
        done = run([python, "-c", QUERY_SCRIPT, PICTURES, arguments], env=environment,
                   cwd=self.work)
        lines = done.stdout.splitlines()
        self.assertEqual(lines[1:], [
            "FileNotFoundError 2 True",
            "Unable to open the file: No such file or directory (os error 2, ENOENT)"])
        self.assertEqual(done.stderr, "")
        found = json.loads(lines[0])
        self.assertEqual(found["version"], VERSION)
        return found

    def test_wheel_holds_the_package_and_its_native_module(self):
        self.assertEqual(self.wheels, [f"kinview-{VERSION}-{WHEEL_TAG}.whl"])
        dist_info = f"kinview-{VERSION}.dist-info"
        with zipfile.ZipFile(os.path.join(self.dist, self.wheels[0])) as wheel:
            names = set(wheel.namelist())
            metadata = wheel.read(f"{dist_info}/METADATA").decode()
            wheel_file = wheel.read(f"{dist_info}/WHEEL").decode()
            record = wheel.read(f"{dist_info}/RECORD").decode()
            contents = {name: wheel.read(name) for name in names}
        for name in ("kinview/__init__.py", "kinview/_records.py", "kinview/_kinview.pyi",
                     "kinview/py.typed", f"kinview/{MODULE_FILE}"):
            self.assertIn(name, names)
        self.assertFalse([name for name in names if name.endswith("libkinview.so")])
        self.assertIn(f"Version: {VERSION}\n", metadata)
        self.assertIn("License: MIT\n", metadata)
        self.assertIn("Root-Is-Purelib: false\n", wheel_file)
        self.assertIn(f"Tag: {WHEEL_TAG}\n", wheel_file)
        # RECORD lists every other file with its digest and size, whichever tool wrote it.
        listed = {}
        for line in record.splitlines():
            name, digest, size = line.rsplit(",", 2)
            listed[name] = (digest, size)
        self.assertEqual(set(listed), names)
        for name, (digest, size) in listed.items():
            if name == f"{dist_info}/RECORD":
                continue
            data = contents[name]
            expected = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
            self.assertEqual((digest, size), (f"sha256={expected.decode()}", str(len(data))),
                             name)

    def test_installed_wheel_answers_as_the_command_line_and_uninstalls_cleanly(self):
        venv = os.path.join(self.work, "venv")
        run([sys.executable, "-m", "venv", venv])
        python = os.path.join(venv, "bin", "python")
        before = files_under(venv)

        run([python, "-m", "pip", "install", "--no-deps", os.path.join(self.dist, self.wheels[0])])
        found = self.query_in(python, clean_environment())
        self.assertEqual(found["answers"], command_line_answers())
        self.assertEqual(found["answers"][0], [["1", 16], ["17", 16], ["13", 15]])
        package = os.path.dirname(found["file"])
        self.assertTrue(package.startswith(venv + os.sep), package)
        self.assertEqual(found["module"], os.path.join(package, MODULE_FILE))

        run([python, "-m", "pip", "uninstall", "--yes", "kinview"])
        self.assertEqual(files_under(venv), before)
        done = subprocess.run([python, "-c", "import kinview"], capture_output=True, text=True,
                              env=clean_environment(), cwd=self.work)
        self.assertNotEqual(done.returncode, 0, "kinview still imports after the uninstall")

    def test_pip_install_from_the_source_folder(self):
        target = os.path.join(self.work, "target")
        run([sys.executable, "-m", "pip", "install", "--no-build-isolation", "--no-deps",
             "--target", target, os.path.join(self.source, "python")])
        environment = clean_environment()
        environment["PYTHONPATH"] = target
        found = self.query_in(sys.executable, environment)
        self.assertEqual(found["answers"], command_line_answers())
        self.assertEqual(found["module"], os.path.join(target, "kinview", MODULE_FILE))


if __name__ == "__main__":
    unittest.main(verbosity=2)
