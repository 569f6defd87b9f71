# SPDX-License-Identifier: BSD-3-Clause
"""Streams made by the project's encoder, and the command line's words for
them: what the binding's results are held against.

ctest sets ZORVEX_LIBRARY, ZORVEX_BINARY and ZRQENC_BINARY; by hand they
default to a build directory named build at the top of the repository.
"""

import io
import os
import pathlib
import re
import shutil
import subprocess
import sys
import wave

import numpy as np
import pytest

import zorvex  # loads the library at its first call, once ZORVEX_LIBRARY is set below

REPO = pathlib.Path(__file__).resolve().parents[2]


def _tool(variable, name):
    path = pathlib.Path(os.environ.get(variable) or REPO / "build" / name)
    if not path.exists():
        pytest.exit(f"{path} not found: build the project or set {variable}", returncode=2)
    return path


# A cross build runs its tests under an emulator, but this Python is the
# host's: it cannot load a library built for another processor, so every
# test is skipped there (the C++ tests cover the library on that processor).
FOREIGN_LIBRARY = os.environ.get("ZORVEX_FOREIGN_LIBRARY")


def pytest_collection_modifyitems(config, items):
    if FOREIGN_LIBRARY:
        skip = pytest.mark.skip(reason=f"libzorvex is built for {FOREIGN_LIBRARY}; the host's Python cannot load it")
        for item in items:
            item.add_marker(skip)


os.environ.setdefault("ZORVEX_LIBRARY", str(_tool("ZORVEX_LIBRARY", "libzorvex.so")))
ZORVEX = _tool("ZORVEX_BINARY", "zorvex")
ZRQENC = _tool("ZRQENC_BINARY", "zrqenc")

# The encoder's settings per stream version, so that the streams also differ
# in how they code stereo and how many bands they use.
ENCODER_ARGS = {
    4: ["--ms"],
    5: ["--intensity"],
    6: ["--ms", "--intensity", "--blocksize", "3"],
    7: ["--ms", "--intensity", "--maxband", "20"],
}
DEMO_SECONDS = "1.3"  # 57330 sample frames: not a whole number of 1152-sample frames


def make_tag(title, artist, album, year, comment, track, genre):
    """A trailing tag: "TAG", title, artist and album of 30 bytes, year of 4,
    then either a 30-byte comment (track None) or a 28-byte comment, a zero
    byte and the track number, and last the genre number."""
    def field(text, size):
        raw = text.encode("latin-1")
        assert len(raw) <= size
        return raw.ljust(size, b"\0")

    if track is None:
        tail = field(comment, 30)
        assert tail[28] != 0, "a 30-byte comment needs its 29th byte to say there is no track"
    else:
        tail = field(comment, 28) + b"\0" + bytes([track])
    tag = b"TAG" + field(title, 30) + field(artist, 30) + field(album, 30) + field(year, 4) + tail + bytes([genre])
    assert len(tag) == 128
    return tag


# The tags appended to the streams of each version, with the fields the
# binding should give for them. Artist is padded with blanks, as some tag
# writers do; title has a character beyond ASCII; 255 is no genre's byte.
TAGS = {
    4: (make_tag("Caf\xe9 No. 4", "The Band   ", "First", "1999", "short", 7, 17),
        dict(title="Caf\xe9 No. 4", artist="The Band", album="First", year="1999",
             comment="short", track=7, genre="Rock", genre_index=17)),
    5: (make_tag("Five", "", "Second", "2001", "a comment that fills 30 bytes", None, 255),
        dict(title="Five", artist="", album="Second", year="2001",
             comment="a comment that fills 30 bytes", track=None, genre=None, genre_index=255)),
}
TAGS[6] = TAGS[4]
TAGS[7] = TAGS[5]


def set_bit(data, bit):
    """Flips a bit of the stream, counted as the decoder reads them: 32-bit
    little-endian words, each from its top bit down."""
    word, offset = divmod(bit, 32)
    data[4 * word + 3 - offset // 8] ^= 0x80 >> (offset % 8)


def sv7_length_fields(data):
    """The bit at which each frame's 20-bit length field starts, hopping from
    field to field behind the 200-bit header."""
    def bits(at, n):
        value = 0
        for bit in range(at, at + n):
            word, offset = divmod(bit, 32)
            value = value << 1 | (data[4 * word + 3 - offset // 8] >> (7 - offset % 8)) & 1
        return value

    frames = int.from_bytes(data[4:8], "little")
    at, fields = 200, []
    for _ in range(frames):
        fields.append(at)
        at += 20 + bits(at, 20)
    return fields


def break_frame(data, frame):
    """An SV7 stream's bytes with the lowest bit of one frame's length
    field flipped: the frame no longer fits its length, and the decode ends
    there, as a broken frame."""
    data = bytearray(data)
    set_bit(data, sv7_length_fields(data)[frame] + 19)
    return bytes(data)


class ReadOnly:
    """A source like a pipe: read and nothing else."""

    def __init__(self, data):
        self._file = io.BytesIO(data)

    def read(self, n):
        return self._file.read(n)


def run_cli(path, switches=()):
    """(words, exit status, console text) of `zorvex --raw switches path -`."""
    done = subprocess.run([str(ZORVEX), "--raw", *switches, str(path), "-"], capture_output=True, check=False)
    assert len(done.stdout) % 8 == 0
    # --raw writes the words in the byte order of the machine, as the binding
    # returns them.
    words = np.frombuffer(done.stdout, "=i4").reshape(-1, 2)
    return words, done.returncode, done.stderr.decode("latin-1")


def cli_words(path, switches=()):
    words, status, console = run_cli(path, switches)
    assert status == 0, console
    return words


def encode(args, out):
    subprocess.run([str(ZRQENC), *args, str(out)], check=True, capture_output=True)
    return out


@pytest.fixture(scope="session")
def streams(tmp_path_factory):
    """name -> path: "svN" a demo stream of version N, "svN-tag" the same
    with its tag appended, "loud" an SV7 stream of a full-scale signal,
    whose peak level asks for clipping prevention."""
    folder = tmp_path_factory.mktemp("streams")
    found = {}
    for sv, args in ENCODER_ARGS.items():
        plain = encode(["--sv", str(sv), *args, "--demo", DEMO_SECONDS], folder / f"sv{sv}.zrq")
        tagged = folder / f"sv{sv}-tag.zrq"
        tagged.write_bytes(plain.read_bytes() + TAGS[sv][0])
        found[f"sv{sv}"], found[f"sv{sv}-tag"] = plain, tagged

    frames = np.arange(30000) / 44100.0
    signal = np.stack([np.sin(2 * np.pi * 440 * frames), np.sin(2 * np.pi * 660 * frames + 1.0)], axis=1)
    with wave.open(str(folder / "loud.wav"), "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(44100)
        out.writeframes(np.round(signal * 32767).astype("<i2").tobytes())
    found["loud"] = encode(["--sv", "7", str(folder / "loud.wav")], folder / "loud.zrq")
    return found


@pytest.fixture(scope="session")
def damaged(streams, tmp_path_factory):
    """The demo streams, and three that do not decode to their end: "cut"
    (an SV6 stream cut short), "broken" (an SV7 stream broken in its sixth
    frame) and "text" (no stream at all)."""
    folder = tmp_path_factory.mktemp("damaged")
    found = dict(streams)
    for name, data in (("cut", streams["sv6"].read_bytes()[:30000]),
                       ("broken", break_frame(streams["sv7"].read_bytes(), 5)),
                       ("text", b"no stream at all\n" * 10)):
        found[name] = folder / f"{name}.zrq"
        found[name].write_bytes(data)
    return found


# A tree of streams as an archive holds them: name in the tree -> stream.
ARCHIVE = {
    "a/sv4.zrq": "sv4-tag", "a/sv5.zrq": "sv5", "a/broken.zrq": "broken",
    "b/sv6.zrq": "sv6-tag", "b/cut.zrq": "cut", "b/deeper/sv7.zrq": "sv7-tag", "b/deeper/text.zrq": "text",
}


@pytest.fixture(scope="session")
def archive(damaged, tmp_path_factory):
    """(tree, {name in the tree: what decoding it must give}): for a whole
    stream {"words": the packed 24-bit words zorvex writes}, for the others
    {"code", "frame", "frames", "sample", "good", "message", "version"} as
    the command line's console says them: the error, the stream frame where
    the decode ends and the header's frame count, the sample frame the good
    frames end at and those frames (int32 words), the console's message and
    a refused header's version."""
    tree = tmp_path_factory.mktemp("archive")
    expected = {}
    for name, stream in ARCHIVE.items():
        path = tree / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(damaged[stream].read_bytes())
        words, status, console = run_cli(path)
        if status == 0:
            packed = subprocess.run([str(ZORVEX), "--quiet", "--bits", "24", "--pack", "--raw-le", str(path), "-"],
                                    capture_output=True, check=True).stdout
            expected[name] = {"words": packed}
            continue
        found = re.search(r"zorvex: ((broken frame|stream truncated in frame) (\d+)/(\d+)[^\r\n]*)", console)
        if found:
            code = zorvex.EBROKEN if found.group(2) == "broken frame" else zorvex.ETRUNCATED
            expected[name] = {"code": code, "frame": int(found.group(3)), "frames": int(found.group(4)),
                              "sample": len(words), "good": words, "message": found.group(1), "version": None}
        else:
            found = re.search(r"zorvex: (Invalid Bitstream or unknown StreamVersion \((\d+)\))", console)
            assert found, console
            expected[name] = {"code": zorvex.EFORMAT, "frame": None, "frames": None, "sample": None, "good": None,
                              "message": found.group(1), "version": int(found.group(2))}
    return tree, expected


@pytest.fixture(scope="session")
def installed_python(tmp_path_factory):
    """(python, environment) of an interpreter that has the package
    installed as a wheel installs it, the library beside the module (a
    virtual environment that also sees the system's packages: numpy, Dask),
    and an environment without PYTHONPATH, ZORVEX_LIBRARY or
    LD_LIBRARY_PATH: so that the package and its processes need no
    variable to find either."""
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "ZORVEX_LIBRARY", "LD_LIBRARY_PATH")}
    # tools/python_wheel.sh runs these tests once more with the interpreter
    # of a venv where pip has installed the real wheel.
    if os.environ.get("ZORVEX_INSTALLED_PYTHON"):
        return pathlib.Path(os.environ["ZORVEX_INSTALLED_PYTHON"]), env
    venv = tmp_path_factory.mktemp("venv")
    subprocess.run([sys.executable, "-m", "venv", "--without-pip", "--system-site-packages", str(venv)], check=True)
    python = venv / "bin" / "python"
    site = subprocess.run([str(python), "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])"],
                          capture_output=True, text=True, check=True).stdout.strip()
    package = pathlib.Path(site) / "zorvex"
    shutil.copytree(REPO / "python" / "zorvex", package,
                    ignore=shutil.ignore_patterns("__pycache__", "libzorvex.so*", "_installed.py"))
    shutil.copy(os.environ["ZORVEX_LIBRARY"], package / "libzorvex.so.0")
    return python, env
