# SPDX-License-Identifier: BSD-3-Clause
"""Uses an installed zorvex package the way a program of its user does, and
checks what it finds: run by install_test.sh with a clean environment.

    python_package_check.py SITE WAVE STREAM VERSION LIBRARY [METADATA]

SITE is the folder the package was installed into, processed as the
interpreter processes its own site folders; STREAM a tagged stream whose
whole decode by the command line is the WAVE file WAVE; VERSION the
library's version; LIBRARY the file the package must load (through a note
of its place, or through the system's loader). With METADATA the folder
must also hold the package's metadata as pip writes it, naming VERSION and
numpy.
"""

import importlib.metadata
import os
import site
import sys
import wave


def fail(text):
    sys.exit(f"python_package_check: {text}")


def main(site_dir, wave_path, stream, version, library, metadata=None):
    for variable in ("ZORVEX_LIBRARY", "PYTHONPATH"):
        if variable in os.environ:
            fail(f"{variable} is set: the environment is not clean")
    site.addsitedir(site_dir)
    import numpy as np
    import zorvex

    if not os.path.realpath(zorvex.__file__).startswith(os.path.realpath(site_dir) + os.sep):
        fail(f"zorvex was imported from {zorvex.__file__}, not from {site_dir}")
    if not zorvex.__version__ == zorvex.library_version() == version:
        fail(f"zorvex.__version__ {zorvex.__version__}, the library's {zorvex.library_version()}, not {version}")

    data, rate = zorvex.read(stream, dtype="int32")
    with wave.open(wave_path) as w:
        words = np.frombuffer(w.readframes(w.getnframes()), "<i4").reshape(-1, 2)
    if rate != 44100 or not np.array_equal(data, words):
        fail(f"the decode of {stream} differs from the command line's ({len(data)} against {len(words)} frames)")
    with zorvex.open(stream) as decoder:
        if decoder.info.title != "Title" or decoder.info.track != 5:
            fail(f"the tag reads {decoder.info}")

    with open("/proc/self/maps") as maps:
        loaded = {os.path.realpath(line.split()[-1]) for line in maps if "libzorvex" in line}
    if loaded != {os.path.realpath(library)}:
        fail(f"the library loaded is {sorted(loaded)}, not {library}")

    if metadata:
        found = [d for d in importlib.metadata.distributions(path=[site_dir]) if d.metadata["Name"] == "zorvex"]
        if len(found) != 1 or found[0].version != version or found[0].requires != ["numpy"]:
            fail(f"the package's metadata: {[(d.version, d.requires) for d in found]}")
    print(f"ok: {site_dir}: zorvex {zorvex.__version__} decodes with {library}")


if __name__ == "__main__":
    main(*sys.argv[1:])
