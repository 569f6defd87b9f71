"""Where the binding finds libzorvex: ZORVEX_LIBRARY, else a copy in the
package's folder, else the system's loader."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

import zorvex

PACKAGE = pathlib.Path(zorvex.__file__).parent


@pytest.mark.parametrize("variable, found", [
    pytest.param(None, "package", id="package-folder"),
    pytest.param("elsewhere", "elsewhere", id="variable-first"),
    pytest.param("missing", None, id="variable-that-does-not-load"),
])
def test_the_library_is_found_in_order(tmp_path, variable, found):
    built = os.path.realpath(os.environ["ZORVEX_LIBRARY"])
    package = tmp_path / "site" / "zorvex"
    shutil.copytree(PACKAGE, package, ignore=shutil.ignore_patterns("__pycache__", "libzorvex.so*"))
    shutil.copy(built, package / "libzorvex.so.0")
    (tmp_path / "elsewhere").mkdir()
    shutil.copy(built, tmp_path / "elsewhere" / "libzorvex.so")
    places = {
        "package": package / "libzorvex.so.0",
        "elsewhere": tmp_path / "elsewhere" / "libzorvex.so",
        "missing": tmp_path / "missing" / "libzorvex.so",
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
