"""Builds libkinview.so with the CMake project around this folder and puts it in the package.

The metadata is in pyproject.toml. What is here: the version (the CMake project's), a build
step that configures and builds the CMake target libkinview, and a wheel tag that says the
package is tied to a platform but not to a Python version (the library is loaded with ctypes,
so no Python ABI is involved).
"""

import os
import re
import shutil
import subprocess
from pathlib import Path

from setuptools import Command, Distribution, setup
from setuptools.command.build_py import build_py

HERE = Path(__file__).resolve().parent
PROJECT_ROOT = HERE.parent
LIBRARY_NAME = "libkinview.so"


def project_version():
    cmake_lists = PROJECT_ROOT / "CMakeLists.txt"
    try:
        text = cmake_lists.read_text(encoding="utf-8")
    except FileNotFoundError:
        raise SystemExit(
            f"{cmake_lists} is missing: the kinview package builds only inside the kinview "
            "source tree (python/ beside src/ and CMakeLists.txt)"
        ) from None
    found = re.search(r"project\(\s*kinview\s+VERSION\s+([0-9.]+)", text)
    if not found:
        raise SystemExit(f"no project(kinview VERSION ...) in {cmake_lists}")
    return found.group(1)


def run(command):
    print("+", " ".join(str(part) for part in command), flush=True)
    subprocess.run([str(part) for part in command], check=True)


class build_py_with_library(build_py):
    """build_py, then libkinview.so from the CMake project into the built package."""

    def run(self):
        super().run()
        if not self.dry_run:
            self.build_library()

    def library_target(self):
        return Path(self.build_lib) / "kinview" / LIBRARY_NAME

    def get_outputs(self, include_bytecode=True):
        return super().get_outputs(include_bytecode) + [str(self.library_target())]

    def build_library(self):
        cmake = shutil.which(os.environ.get("CMAKE", "cmake"))
        if cmake is None:
            raise SystemExit("building kinview needs CMake 3.25 or later on PATH (or CMAKE=...)")
        build_temp = Path(self.get_finalized_command("build").build_temp).resolve()
        cmake_build = build_temp / "cmake"
        configure = [cmake, "-S", PROJECT_ROOT, "-B", cmake_build,
                     "-DCMAKE_BUILD_TYPE=Release", "-DKINVIEW_BUILD_TESTS=OFF",
                     "-DKINVIEW_BUILD_BENCH=OFF", "-DKINVIEW_BUILD_FUZZ=OFF",
                     "-DKINVIEW_SANITIZE="]
        # The generator of a build folder is fixed once it is configured.
        if not (cmake_build / "CMakeCache.txt").exists() and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        run(configure)
        run([cmake, "--build", cmake_build, "--target", "libkinview", "--config", "Release"])
        built = cmake_build / "src" / "lib" / LIBRARY_NAME
        if not built.is_file():
            raise SystemExit(f"the CMake build left no {built}")
        target = self.library_target()
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


class distribution_with_library(Distribution):
    """A package with a native part: installed to platlib, and its wheel not pure."""

    def has_ext_modules(self):
        return True


commands = {"build_py": build_py_with_library}

# setuptools 70.1 and later carry bdist_wheel; before that it comes with the wheel package.
try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:
    try:
        from wheel.bdist_wheel import bdist_wheel
    except ImportError:
        bdist_wheel = None

if bdist_wheel is not None:

    class platform_wheel(bdist_wheel):
        """py3-none-<platform>: any Python 3, this platform's libkinview.so."""

        def get_tag(self):
            _, _, platform = super().get_tag()
            return "py3", "none", platform

    commands["bdist_wheel"] = platform_wheel
else:

    class wheel_missing(Command):
        """Says what is missing, instead of setuptools' "invalid command 'bdist_wheel'"."""

        user_options = []

        def initialize_options(self):
            pass

        def finalize_options(self):
            raise SystemExit(
                "building kinview needs the wheel package (Debian: python3-wheel) or setuptools "
                "70.1 or later for this Python; with --no-build-isolation pip uses the ones "
                "installed, without it pip fetches them from a package index"
            )

        def run(self):
            pass

    commands["bdist_wheel"] = wheel_missing

setup(version=project_version(), cmdclass=commands, distclass=distribution_with_library)
