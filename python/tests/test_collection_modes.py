# SPDX-License-Identifier: BSD-3-Clause
"""zorvex --info and --test on a collection, read as their users read them:
every --info line through the json module, held to what the library says
of the same stream (zorvex.open(...).info), to the words the command line
writes for it and to how its decode ends."""

import contextlib
import json
import os
import re
import subprocess

import pytest

import zorvex
from conftest import ENCODER_ARGS, TAGS, ZORVEX, break_frame, make_tag, run_cli

KEYS = ["file", "stream_version", "frame_count", "length", "duration", "bitrate_kbps", "profile",
        "intensity_stereo", "mid_side", "max_band", "peak_level", "tag", "status", "error"]
TAG_KEYS = ["title", "artist", "album", "year", "comment", "track", "genre"]


def run_mode(mode, names, cwd, stdin=b""):
    done = subprocess.run([str(ZORVEX), mode, *names], cwd=cwd, input=stdin, capture_output=True, check=False)
    return done.returncode, done.stdout, done.stderr


def info_lines(names, cwd, stdin=b""):
    status, out, err = run_mode("--info", names, cwd, stdin)
    assert err == b""
    assert out.endswith(b"\n")
    lines = [json.loads(line) for line in out.decode("utf-8").split("\n")[:-1]]
    for line in lines:
        assert list(line) == KEYS
    return status, lines


@pytest.fixture(scope="module")
def collection(streams, tmp_path_factory):
    """A folder with the streams of every version (with and without a tag),
    an SV7 stream broken in its sixth frame, one cut in the middle, one that
    is no stream, a folder and a name that does not exist."""
    folder = tmp_path_factory.mktemp("collection")
    names = []
    for name, path in sorted(streams.items()):
        (folder / f"{name}.zrq").write_bytes(path.read_bytes())
        names.append(f"{name}.zrq")
    (folder / "broken.zrq").write_bytes(break_frame(streams["sv7"].read_bytes(), 5))
    (folder / "cut.zrq").write_bytes(streams["sv6-tag"].read_bytes()[:20000])
    (folder / "text.zrq").write_bytes(b"no stream at all\n" * 10)
    (folder / "folder.zrq").mkdir()
    names += ["broken.zrq", "cut.zrq", "text.zrq", "folder.zrq", "missing.zrq"]
    return folder, names


def decode_ending(path):
    """The words the command line writes for a stream, and how its decode
    ends: (status, error text) as --info names them."""
    words, status, console = run_cli(path)
    for pattern, name in ((r"zorvex: (broken frame [^\r\n]*)", "broken"),
                          (r"zorvex: (stream truncated in frame [^\r\n]*)", "truncated"),
                          (r"zorvex: (Invalid [^\r\n]*)", "rejected")):
        found = re.search(pattern, console)
        if found:
            return words, name, found.group(1)
    found = re.search(r"zorvex: Can't open input file '[^']*': ([^\r\n]*)", console)
    if found:
        return None, "unreadable", "cannot open: " + found.group(1)
    assert status == 0, console
    return words, "ok", None


def expected_tag(info):
    """--info's tag for the library's Info: the same texts and genre (none
    for a genre byte of no known genre, in both)."""
    if not info.has_tag:
        return None
    return {key: getattr(info, key) for key in TAG_KEYS}


def test_info_describes_each_input_as_the_library_and_a_decode_do(collection):
    folder, names = collection
    status, lines = info_lines(names, folder)
    assert status == 2
    assert [line["file"] for line in lines] == names
    seen = set()
    for name, line in zip(names, lines):
        words, ending, error = decode_ending(folder / name)
        seen.add(ending)
        assert (line["status"], line["error"]) == (ending, error), name
        if ending in ("rejected", "unreadable"):
            assert all(line[key] is None for key in KEYS[1:12]), name
            continue
        with zorvex.open(folder / name) as decoder:
            opened = decoder.info
            # The library's length at the open comes from the frames' length
            # fields, which show a cut, but not damage inside a frame; the
            # decode finds that, and the length is where it ends from then on.
            assert opened.length >= len(words), name
            if ending != "broken":
                assert opened.length == len(words), name
            with contextlib.suppress(zorvex.ZorvexError):
                decoder.read()
                decoder.read(1)
            info = decoder.info
        assert line["stream_version"] == info.stream_version
        assert line["frame_count"] == info.frame_count
        # The length is what a decode writes, up to where it ends.
        assert line["length"] == len(words) == info.length
        assert line["duration"] == line["length"] / 44100
        assert line["bitrate_kbps"] == info.bitrate_kbps  # the same double
        assert line["profile"] is None and info.profile_name is None
        assert line["intensity_stereo"] is info.intensity_stereo
        assert line["mid_side"] is info.mid_side
        assert line["max_band"] == info.max_band
        assert line["peak_level"] == (info.peak_level if info.stream_version == 7 else None)
        assert line["tag"] == expected_tag(info), name
    assert seen == {"ok", "broken", "truncated", "rejected", "unreadable"}
    # The encoder's settings show through: mid/side, intensity, the band limit.
    by_name = {line["file"]: line for line in lines}
    for sv, args in ENCODER_ARGS.items():
        line = by_name[f"sv{sv}.zrq"]
        assert line["mid_side"] == ("--ms" in args) and line["intensity_stereo"] == ("--intensity" in args)
    assert by_name["sv7.zrq"]["max_band"] == 20
    assert by_name["sv4-tag.zrq"]["tag"] == {key: TAGS[4][1][key] for key in TAG_KEYS}


def test_test_mode_gives_the_same_verdicts_in_its_words(collection):
    folder, names = collection
    status, out, err = run_mode("--test", names, folder)
    assert status == 2 and err == b""
    _, lines = info_lines(names, folder)
    words = {"ok": lambda e: "ok", "broken": lambda e: e[:e.index(" (")], "truncated": lambda e: e,
             "rejected": lambda e: "not a ZRQ stream", "unreadable": lambda e: e}
    expected = "".join(f"{line['file']}: {words[line['status']](line['error'])}\n" for line in lines)
    assert out.decode() == expected
    assert "broken.zrq: broken frame 5/" in expected


@pytest.mark.parametrize("mode", ["--info", "--test"])
def test_status_is_zero_when_every_input_is_whole(collection, mode):
    folder, names = collection
    good = [n for n in names if re.fullmatch(r"sv\d(-tag)?\.zrq", n)]
    assert run_mode(mode, good, folder)[0] == 0
    assert run_mode(mode, [], folder)[:2] == (0, b"")
    assert run_mode(mode, good + ["missing.zrq"], folder)[0] == 2


# File names as the system has them: bytes, which need not be UTF-8.
NAMES = [
    pytest.param(b"plain.zrq", id="plain"),
    pytest.param("caf\xe9 \u266b.zrq".encode(), id="utf8"),
    pytest.param(b"caf\xe9.zrq", id="latin1"),
    pytest.param(b"cut\xe2\x82.zrq", id="cut-sequence"),
    pytest.param(b"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xff\x80.zrq", id="overlong-surrogate-beyond"),
    pytest.param(b"\xf0\x9f\x8e\xb5 ok.zrq", id="four-bytes"),
    pytest.param(b'quote" back\\ tab\t nl\n bell\x07 del\x7f.zrq', id="controls"),
]


@pytest.mark.parametrize("raw", NAMES)
def test_file_names_are_json_text_with_u_fffd_for_bytes_that_are_not_utf8(streams, tmp_path, raw):
    path = os.path.join(os.fsencode(tmp_path), raw)
    with open(path, "wb") as f:
        f.write(streams["sv4"].read_bytes())
    done = subprocess.run([os.fsencode(ZORVEX), b"--info", raw], cwd=tmp_path, capture_output=True, check=False)
    assert done.returncode == 0, done.stderr
    text = done.stdout.decode("utf-8")  # valid UTF-8 whatever the name
    assert text.count("\n") == 1
    assert json.loads(text)["file"] == raw.decode("utf-8", "replace")


# Tags of the shapes every front end must read alike: Latin-1 bytes above
# 0x7F, trailing blanks, empty fields, a genre byte of no known genre, a
# field of all its 30 bytes.
TEXT_TAGS = {
    "latin1": (("Caf\xe9 \xfc\xdf  ", "\xc0rtist", "", "19\xb29", "\x80\x9f\xa0\xff", 7, 17),
               {"title": "Caf\xe9 \xfc\xdf", "artist": "\xc0rtist", "album": "", "year": "19\xb29",
                "comment": "\x80\x9f\xa0\xff", "track": 7, "genre": "Rock"}),
    "empty-and-unknown-genre": (("", "", "Album   ", "", "", 3, 200),
                                {"title": "", "artist": "", "album": "Album", "year": "", "comment": "", "track": 3,
                                 "genre": None}),
    "full-field": (("\xe9" * 30, "   ", "A", "2024", "c", 255, 147),
                   {"title": "\xe9" * 30, "artist": "", "album": "A", "year": "2024", "comment": "c", "track": 255,
                    "genre": "SynthPop"}),
}


@pytest.mark.parametrize("case", TEXT_TAGS)
def test_tag_texts_and_profile_are_the_librarys_in_info_and_the_binding(streams, tmp_path, case):
    fields, want = TEXT_TAGS[case]
    path = tmp_path / f"{case}.zrq"
    path.write_bytes(streams["sv7"].read_bytes() + make_tag(*fields))
    _, (line,) = info_lines([path.name], tmp_path)
    assert line["tag"] == want
    with zorvex.open(path) as decoder:
        info = decoder.info
    assert expected_tag(info) == want and info.genre_index == fields[6]
    assert line["profile"] == info.profile_name


def test_tag_texts_are_latin1_in_utf8_with_json_escapes(streams, tmp_path):
    title = 'say "hi" \\ \x01\x1f\t caf\xe9 \xff'
    path = tmp_path / "tagged.zrq"
    path.write_bytes(streams["sv7"].read_bytes()
                     + make_tag(title, "\xc0rtist  ", "", "20\xb2", "line\nbreak", 255, 80))
    _, (line,) = info_lines([path.name], tmp_path)
    assert line["tag"] == {"title": title, "artist": "\xc0rtist", "album": "", "year": "20\xb2",
                           "comment": "line\nbreak", "track": 255, "genre": "Folk"}
    with zorvex.open(path) as decoder:
        assert line["tag"] == expected_tag(decoder.info)


def test_standard_input_has_no_tag_and_gives_what_a_decode_of_it_gives(streams, tmp_path):
    data = streams["sv7-tag"].read_bytes()
    _, (line,) = info_lines(["-"], tmp_path, stdin=data)
    words = subprocess.run([str(ZORVEX), "--raw", "-", "-"], input=data, capture_output=True, check=True).stdout
    assert line["file"] == "-" and line["status"] == "ok"
    # A pipe cannot be searched for the tag, nor measured for the average bitrate.
    assert line["tag"] is None and line["bitrate_kbps"] == 0
    assert line["length"] == len(words) // 8 > 0
