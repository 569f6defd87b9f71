# SPDX-License-Identifier: BSD-3-Clause
"""Where the binding finds libzorvex: ZORVEX_LIBRARY, else a copy in the
package's folder, else the library installed with it, else the system's
loader; and the package's version."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import zorvex

PACKAGE = pathlib.Path(zorvex.__file__).parent


@pytest.mark.parametrize("variable, note, copy, found", [
    pytest.param(None, False, True, "package", id="package-folder"),
    pytest.param("elsewhere", False, True, "elsewhere", id="variable-first"),
    pytest.param("missing", False, True, None, id="variable-that-does-not-load"),
    pytest.param(None, True, False, "installed", id="installed-note"),
    pytest.param(None, True, True, "package", id="package-folder-before-note"),
    pytest.param("elsewhere", True, False, "elsewhere", id="variable-before-note"),
])
def test_the_library_is_found_in_order(tmp_path, variable, note, copy, found):
    built = os.path.realpath(os.environ["ZORVEX_LIBRARY"])
    package = tmp_path / "site" / "zorvex"
    shutil.copytree(PACKAGE, package, ignore=shutil.ignore_patterns("__pycache__", "libzorvex.so*", "_installed.py"))
    if copy:
        shutil.copy(built, package / "libzorvex.so.0")
    (tmp_path / "elsewhere").mkdir()
    shutil.copy(built, tmp_path / "elsewhere" / "libzorvex.so")
    (tmp_path / "lib").mkdir()
    shutil.copy(built, tmp_path / "lib" / "libzorvex.so.0")
    if note:
        # As "cmake --install" writes it: the place relative to the package.
        (package / "_installed.py").write_text('LIBRARY = "../../lib/libzorvex.so.0"\n')
    places = {
        "package": package / "libzorvex.so.0",
        "elsewhere": tmp_path / "elsewhere" / "libzorvex.so",
        "missing": tmp_path / "missing" / "libzorvex.so",
        "installed": tmp_path / "lib" / "libzorvex.so.0",
    }

    env = {k: v for k, v in os.environ.items() if k not in ("ZORVEX_LIBRARY", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(tmp_path / "site")
    if variable:
        env["ZORVEX_LIBRARY"] = str(places[variable])
    script = "import zorvex, zorvex._library as L; print(zorvex.library_version()); print(L.library()._name)"
    done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, check=False)
    if found is None:
        assert done.returncode != 0 and "OSError" in done.stderr
    else:
        assert done.returncode == 0, done.stderr
        version, name = done.stdout.split()
        assert version == zorvex.library_version()
        assert pathlib.Path(name) == places[found]


def test_the_package_version_is_the_library_version():
    assert zorvex.__version__ == zorvex.library_version()


def test_on_windows_zorvex_dll_is_looked_for_in_the_same_order(tmp_path):
    """The rule for Windows, followed here with the platform's name changed:
    zorvex.dll in the package's folder, the one the note of "cmake --install"
    names (bin/, beside the programs), the one find_library finds along PATH,
    and last the bare name for the system's own search. Nothing is loaded:
    each attempt is recorded and fails."""
    package = tmp_path / "site" / "zorvex"
    shutil.copytree(PACKAGE, package, ignore=shutil.ignore_patterns("__pycache__", "libzorvex.so*", "_installed.py"))
    (package / "zorvex.dll").write_bytes(b"")
    (package / "libzorvex.so.0").write_bytes(b"")  # not a Windows library: never tried there
    (package / "_installed.py").write_text('LIBRARY = "../../bin/zorvex.dll"\n')
    script = """
import ctypes, ctypes.util, sys
sys.platform = "win32"
tried = []
def refuse(name, **kwargs):
    tried.append(str(name))
    raise OSError("not loaded")
ctypes.CDLL = refuse
ctypes.util.find_library = lambda name: "C:/on/the/path/zorvex.dll" if name == "zorvex" else None
import zorvex._library as L
try:
    L.library()
except OSError as error:
    assert "set ZORVEX_LIBRARY to the path of zorvex.dll" in str(error), error
print("\\n".join(tried))
"""
    env = {k: v for k, v in os.environ.items() if k != "ZORVEX_LIBRARY"}
    env["PYTHONPATH"] = str(tmp_path / "site")
    done = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, check=False)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n")[:-1] == [
        str(package / "zorvex.dll"),
        os.path.normpath(str(tmp_path / "bin" / "zorvex.dll")),
        "C:/on/the/path/zorvex.dll",
        "zorvex.dll",
    ]
