"""Builds the native module kinview._kinview with the CMake project around this folder.

The metadata is in pyproject.toml. What is here: the version (the CMake project's), and a
build_ext that configures this tree's CMake for the interpreter running the build, builds the
target kinview_python (the matching core linked in statically, CPython's C API only) and puts
the module where setuptools wants it. Where this Python has no wheel writer (setuptools before
70.1 without the wheel package), the wheel is written here, so that an offline build needs
only setuptools.
"""

import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile
from pathlib import Path

from setuptools import Command, Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
PROJECT_ROOT = HERE.parent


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


class cmake_build_ext(build_ext):
    """The extension kinview._kinview, built by CMake for the interpreter that runs this."""

    def build_extension(self, ext):
        cmake = shutil.which(os.environ.get("CMAKE", "cmake"))
        if cmake is None:
            raise SystemExit("building kinview needs CMake 3.25 or later on PATH (or CMAKE=...)")
        cmake_build = Path(self.build_temp).resolve() / "cmake"
        configure = [cmake, "-S", PROJECT_ROOT, "-B", cmake_build,
                     "-DCMAKE_BUILD_TYPE=Release", "-DKINVIEW_BUILD_TESTS=OFF",
                     "-DKINVIEW_BUILD_BENCH=OFF", "-DKINVIEW_BUILD_FUZZ=OFF",
                     "-DKINVIEW_SANITIZE=", f"-DPython3_EXECUTABLE={sys.executable}"]
        # The generator of a build folder is fixed once it is configured.
        if not (cmake_build / "CMakeCache.txt").exists() and shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        run(configure)
        run([cmake, "--build", cmake_build, "--target", "kinview_python", "--config", "Release"])
        suffix = sysconfig.get_config_var("EXT_SUFFIX")
        built = cmake_build / "python" / "kinview" / f"_kinview{suffix}"
        if not built.is_file():
            raise SystemExit(f"the CMake build left no {built} (are Python's headers there? "
                             "Debian: apt install python3-dev)")
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


commands = {"build_ext": cmake_build_ext}

# setuptools 70.1 and later carry bdist_wheel; before that it comes with the wheel package.
try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:
    try:
        from wheel.bdist_wheel import bdist_wheel
    except ImportError:
        bdist_wheel = None


def wheel_tag():
    """This interpreter's tag for a module of its C API here, e.g. cp311-cp311-linux_x86_64."""
    version = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    return f"{version}-{version}{sys.abiflags}-{platform}"


if bdist_wheel is None:

    class own_wheel(Command):
        """The wheel written here, where neither setuptools nor the wheel package has a writer:
        a zip of the built package and its .dist-info (METADATA from egg_info's PKG-INFO, WHEEL,
        RECORD with sha256 digests), tagged as wheel_tag says. setuptools' dist_info calls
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
            tag = wheel_tag()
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

setup(version=project_version(), cmdclass=commands,
      ext_modules=[Extension("kinview._kinview", sources=[])])
