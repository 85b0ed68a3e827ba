"""Builds libkinview.so with the CMake project around this folder and puts it in the package.

The metadata is in pyproject.toml. What is here: the version (the CMake project's), a build
step that configures and builds the CMake target libkinview, and a wheel tag that says the
package is tied to a platform but not to a Python version (the library is loaded with ctypes,
so no Python ABI is involved). Where this Python has no wheel writer (setuptools before 70.1
without the wheel package), the wheel is written here, so that an offline build needs only
setuptools.
"""

import base64
import hashlib
import os
import re
import shutil
import subprocess
import sysconfig
import tempfile
import zipfile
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


def wheel_platform_tag():
    return sysconfig.get_platform().replace("-", "_").replace(".", "_")


if bdist_wheel is not None:

    class platform_wheel(bdist_wheel):
        """py3-none-<platform>: any Python 3, this platform's libkinview.so."""

        def get_tag(self):
            _, _, platform = super().get_tag()
            return "py3", "none", platform

    commands["bdist_wheel"] = platform_wheel
else:

    class own_wheel(Command):
        """The wheel written here, where neither setuptools nor the wheel package has a writer:
        a zip of the built package and its .dist-info (METADATA from egg_info's PKG-INFO, WHEEL,
        RECORD with sha256 digests), tagged py3-none-<platform>. setuptools' dist_info calls
        egg2dist for the metadata that pip reads before the build."""

        description = "build a wheel (without the wheel package)"
        user_options = [("dist-dir=", "d", "where the wheel goes")]

        def initialize_options(self):
            self.dist_dir = None

        def finalize_options(self):
            if self.dist_dir is None:
                self.dist_dir = "dist"

        def egg2dist(self, egg_info_dir, dist_info_dir):
            egg_info_dir, dist_info_dir = Path(egg_info_dir), Path(dist_info_dir)
            dist_info_dir.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(egg_info_dir / "PKG-INFO", dist_info_dir / "METADATA")
            for name in ("top_level.txt", "entry_points.txt"):
                if (egg_info_dir / name).is_file():
                    shutil.copyfile(egg_info_dir / name, dist_info_dir / name)

        def run(self):
            self.run_command("build")
            build_lib = Path(self.get_finalized_command("build_py").build_lib)
            egg_info = self.get_finalized_command("egg_info")
            self.run_command("egg_info")
            name = self.distribution.get_name()
            version = self.distribution.get_version()
            tag = f"py3-none-{wheel_platform_tag()}"
            dist_info = f"{name}-{version}.dist-info"
            with tempfile.TemporaryDirectory() as staging:
                meta = Path(staging) / dist_info
                self.egg2dist(egg_info.egg_info, meta)
                (meta / "WHEEL").write_text(
                    "Wheel-Version: 1.0\nGenerator: kinview setup.py\n"
                    f"Root-Is-Purelib: false\nTag: {tag}\n", encoding="utf-8")
                files = [(path, path.relative_to(build_lib).as_posix())
                         for path in sorted((build_lib / "kinview").rglob("*"))
                         if path.is_file() and "__pycache__" not in path.parts]
                files += [(path, f"{dist_info}/{path.name}") for path in sorted(meta.iterdir())]
                Path(self.dist_dir).mkdir(parents=True, exist_ok=True)
                wheel_path = Path(self.dist_dir) / f"{name}-{version}-{tag}.whl"
                record = []
                with zipfile.ZipFile(wheel_path, "w", zipfile.ZIP_DEFLATED) as wheel:
                    for path, archive_name in files:
                        data = path.read_bytes()
                        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest())
                        record.append(f"{archive_name},sha256={digest.rstrip(b'=').decode()},"
                                      f"{len(data)}")
                        info = zipfile.ZipInfo(archive_name, date_time=(1980, 1, 1, 0, 0, 0))
                        info.external_attr = (path.stat().st_mode & 0o777) << 16
                        info.compress_type = zipfile.ZIP_DEFLATED
                        wheel.writestr(info, data)
                    record.append(f"{dist_info}/RECORD,,")
                    wheel.writestr(f"{dist_info}/RECORD", "\n".join(record) + "\n")
            print(f"wrote {wheel_path}", flush=True)

    commands["bdist_wheel"] = own_wheel

setup(version=project_version(), cmdclass=commands, distclass=distribution_with_library)
