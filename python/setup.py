# SPDX-License-Identifier: BSD-3-Clause
"""The build of the zorvex wheel: the binding and the libzorvex it loads from
its own folder, so that the wheel needs no library installed beside it.

    python3 -m build --wheel --no-isolation python/    # zorvex-*-py3-none-<platform>.whl
    python3 -m build --sdist --no-isolation python/    # zorvex-*.tar.gz, which builds the same

The library is built with CMake from the library's sources: those of the
repository this folder belongs to, or the copy an sdist carries
(zorvex-src/). The binding calls it through ctypes, so the wheel holds no
extension module: it is tied to a platform, not to a Python version
(py3-none-<platform>).

ZORVEX_WHEEL_LIBRARY chooses otherwise:
- the path of a library built already, e.g. the MinGW-w64 build's zorvex.dll
  for a Windows wheel, which this machine's Python could not build (with
  ZORVEX_WHEEL_PLATFORM=win_amd64, the platform it is for);
- "system": no library in the package, which then loads the one the system
  has (the package is pure Python, py3-none-any), as a system's own package
  of the binding does.
CMAKE and CMAKE_BUILD_PARALLEL_LEVEL choose the cmake program and how many
compilers run at once.
"""

import os
import shutil
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.command.sdist import sdist
from setuptools.dist import Distribution

try:
    from setuptools.command.bdist_wheel import bdist_wheel
except ImportError:  # setuptools before 70.1 has it from wheel
    from wheel.bdist_wheel import bdist_wheel

HERE = os.path.dirname(os.path.abspath(__file__))
BUNDLED_SOURCES = "zorvex-src"
# What a build of the shared library reads (the encoder's sources in tools/
# are named by the same CMakeLists.txt, though not built here).
LIBRARY_SOURCES = ["CMakeLists.txt", "LICENSE", "cmake", "include", "src", "tools"]


SOURCE_FOLDERS = (os.path.join(HERE, BUNDLED_SOURCES), os.path.dirname(HERE))


def library_sources():
    """The folder of the library's CMakeLists.txt."""
    for folder in SOURCE_FOLDERS:
        if os.path.isfile(os.path.join(folder, "include", "zorvex.h")):
            return folder
    raise SystemExit(f"zorvex: the library's sources are neither in {BUNDLED_SOURCES}/ nor in the folder above"
                     " (ZORVEX_WHEEL_LIBRARY=system builds the package without a library)")


def licence_file():
    for folder in (HERE,) + SOURCE_FOLDERS:
        if os.path.isfile(os.path.join(folder, "LICENSE")):
            return os.path.join(folder, "LICENSE")
    return None


def carries_library():
    return os.environ.get("ZORVEX_WHEEL_LIBRARY") != "system"


class BuildPyWithLibrary(build_py):
    """Builds the package and puts the library and the licence into it."""

    def run(self):
        super().run()
        package = os.path.join(self.build_lib, "zorvex")
        licence = licence_file()
        if licence:
            shutil.copyfile(licence, os.path.join(package, "LICENSE"))
        if not carries_library():
            return
        library = os.environ.get("ZORVEX_WHEEL_LIBRARY") or self.build_library()
        name = "zorvex.dll" if library.lower().endswith(".dll") else "libzorvex.so.0"
        # copyfile follows the links: libzorvex.so.0 is then the library itself.
        shutil.copyfile(library, os.path.join(package, name))

    def build_library(self):
        build = os.path.join(os.path.abspath(self.get_finalized_command("build").build_temp), "libzorvex")
        cmake = os.environ.get("CMAKE", "cmake")
        subprocess.check_call([
            cmake, "-S", library_sources(), "-B", build, "-DCMAKE_BUILD_TYPE=Release",
            "-DZORVEX_TESTS=OFF", "-DZORVEX_EXAMPLES=OFF", "-DZORVEX_GSTREAMER=OFF", "-DZORVEX_PYTHON_PACKAGE=OFF",
            "-DZORVEX_REFERENCE=OFF"])
        parallel = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.check_call([cmake, "--build", build, "--target", "zorvex_shared", "--parallel", parallel])
        return os.path.join(build, "libzorvex.so.0")


class PlatformDistribution(Distribution):
    """A package with a library is installed where platform files go, which
    the wheel then says (Root-Is-Purelib: false)."""

    def has_ext_modules(self):
        return carries_library()


class WheelForPlatform(bdist_wheel):
    """py3-none-<platform>: any Python 3, this platform's library."""

    def get_tag(self):
        if self.root_is_pure:
            return super().get_tag()
        platform = os.environ.get("ZORVEX_WHEEL_PLATFORM") or super().get_tag()[2]
        return "py3", "none", platform


class SdistWithLibrarySources(sdist):
    """The sdist carries the library's sources in zorvex-src/."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        sources = library_sources()
        target = os.path.join(base_dir, BUNDLED_SOURCES)
        for name in LIBRARY_SOURCES:
            path = os.path.join(sources, name)
            if os.path.isdir(path):
                shutil.copytree(path, os.path.join(target, name), ignore=shutil.ignore_patterns("__pycache__"))
            else:
                os.makedirs(target, exist_ok=True)
                shutil.copyfile(path, os.path.join(target, name))
        shutil.copyfile(licence_file(), os.path.join(base_dir, "LICENSE"))


setup(distclass=PlatformDistribution, cmdclass={"build_py": BuildPyWithLibrary, "bdist_wheel": WheelForPlatform, "sdist": SdistWithLibrarySources})
