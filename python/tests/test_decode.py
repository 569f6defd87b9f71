# SPDX-License-Identifier: BSD-3-Clause
"""The binding's samples against the command line's words for the same
streams and switches."""

import array
import gc
import io
import mmap
import os

import numpy as np
import pytest

import zorvex
from conftest import ReadOnly, cli_words

SV_STREAMS = ["sv4-tag", "sv5-tag", "sv6-tag", "sv7-tag"]


def switches(options):
    """The command line's switches for binding options, in the order the
    binding applies them."""
    out = []
    if "scale" in options:
        out += ["--scale", repr(options["scale"])]
    if "clip" in options:
        out += ["--clip" if options["clip"] else "--noclip"]
    if "bits" in options:
        out += ["--bits", str(options["bits"])]
    if "dither" in options:
        out += ["--dither", repr(options["dither"])]
    if options.get("shape"):
        out += ["--shape"]
    return out


OPTION_SETS = {
    "default": {},
    "bits16-shape": {"bits": 16, "shape": True},
    "scale-half": {"scale": 0.5},
    "bits8-dither": {"bits": 8, "dither": 0.7},
    "bits32-nodither": {"bits": 32, "dither": 0.0},
}
# Clipping prevention acts only where the stream's peak level asks for it.
CLIP_SETS = {
    "clip": {"clip": True},
    "scale-clip-all": {"scale": 1.5, "clip": True, "bits": 12, "dither": 0.3, "shape": True},
    "noclip": {"scale": 1.5, "clip": False},
}
CASES = [pytest.param(s, o, id=f"{s}-{n}") for s in SV_STREAMS for n, o in OPTION_SETS.items()]
CASES += [pytest.param("loud", o, id=f"loud-{n}") for n, o in CLIP_SETS.items()]


@pytest.mark.parametrize("name, options", CASES)
def test_every_dtype_matches_the_command_line(streams, name, options):
    words = cli_words(streams[name], switches(options))
    assert len(words) > 0
    expected = {
        "int32": words,
        "float32": (words / 2.0**31).astype(np.float32),
        "float64": words / 2.0**31,
        "int16": (words >> 16).astype(np.int16),
    }
    for dtype, want in expected.items():
        data, rate = zorvex.read(streams[name], dtype=dtype, **options)
        assert rate == 44100
        assert data.dtype == np.dtype(dtype) and data.shape == want.shape
        assert np.array_equal(data, want), dtype


def test_clipping_prevention_changes_the_loud_stream(streams):
    # Otherwise the clip cases above would not show that the option arrives.
    assert zorvex.open(streams["loud"]).info.clip_factor < 1.0
    plain, _ = zorvex.read(streams["loud"], dtype="int32")
    clipped, _ = zorvex.read(streams["loud"], dtype="int32", clip=True)
    assert np.abs(clipped).max() < np.abs(plain).max()


@pytest.mark.parametrize("bits", [16, 24, 8])
def test_low_bits_are_zero_below_the_word_length_except_at_positive_full_scale(streams, bits):
    # The quantizer clips to the largest word before it clears the low bits,
    # so a word at positive full scale is 0x7FFFFFFF at every word length:
    # float32 gives exactly 1.0 there, int16 0x7FFF.
    words, _ = zorvex.read(streams["loud"], dtype="int32", bits=bits)
    assert np.array_equal(words, cli_words(streams["loud"], ["--bits", str(bits)]))
    low = words & ((1 << (32 - bits)) - 1)
    full = words == 0x7FFFFFFF
    assert full.sum() > 0  # the loud stream reaches full scale
    assert (low[~full] == 0).all() and (low[full] == (1 << (32 - bits)) - 1).all()
    floats, _ = zorvex.read(streams["loud"], dtype="float32", bits=bits)
    assert (floats[full] == 1.0).all() and (floats[~full] < 1.0).all()
    shorts, _ = zorvex.read(streams["loud"], dtype="int16", bits=bits)
    assert (shorts[full] == 0x7FFF).all()


@pytest.mark.parametrize("name", SV_STREAMS)
def test_blocks_and_partial_reads_join_to_the_whole_decode(streams, name):
    whole = cli_words(streams[name], ["--bits", "16"])
    with zorvex.open(streams[name], bits=16) as decoder:
        blocks = list(decoder.blocks(1000, dtype="int32"))
        assert [len(b) for b in blocks[:-1]] == [1000] * (len(blocks) - 1)
        assert 0 < len(blocks[-1]) <= 1000
        assert np.array_equal(np.concatenate(blocks), whole)
        assert decoder.tell() == len(whole)
        assert decoder.read(10, "int32").shape == (0, 2)

    with zorvex.open(streams[name], bits=16) as decoder:
        default_blocks = [b for b in decoder]
        assert all(b.dtype == np.float32 for b in default_blocks)
        assert np.array_equal(np.concatenate(default_blocks), (whole / 2.0**31).astype(np.float32))

    # Reads of odd sizes, the last one asking for more than is left.
    with zorvex.open(streams[name], bits=16) as decoder:
        parts = [decoder.read(n, "int32") for n in (1, 1151, 1152, 7, 10**6)]
        assert [len(p) for p in parts[:-1]] == [1, 1151, 1152, 7]
        assert np.array_equal(np.concatenate(parts), whole)


@pytest.mark.parametrize("options", [{}, {"bits": 16}], ids=["default", "bits16"])
@pytest.mark.parametrize("name", SV_STREAMS)
def test_seek_then_read_equals_the_whole_decode_from_there(streams, name, options):
    whole = cli_words(streams[name], switches(options))
    n = len(whole)
    with zorvex.open(streams[name], **options) as decoder:
        assert decoder.info.length == n
        for frame in (n // 2, 0, 1, 1151, 1152, 1153, 30001, n - 1, n, n + 5, 3):
            assert decoder.seek(frame) == frame
            assert decoder.tell() == frame
            assert np.array_equal(decoder.read(dtype="int32"), whole[frame:]), frame
        assert decoder.seek(-100, os.SEEK_END) == n - 100
        assert decoder.seek(40, os.SEEK_CUR) == n - 60
        assert np.array_equal(decoder.read(dtype="int32"), whole[-60:])
    data, _ = zorvex.read(streams[name], dtype="int32", start=2000, frames=5000, **options)
    assert np.array_equal(data, whole[2000:7000])


# Stream versions with their encoder settings (SV6 in blocks of three frames
# per length field), long enough for several of the library's seek
# checkpoints, one before every 64th frame (66th in blocks of three).
LONG_SECONDS = "7"


@pytest.fixture(scope="module")
def long_streams(tmp_path_factory):
    from conftest import ENCODER_ARGS, encode
    folder = tmp_path_factory.mktemp("long")
    return {sv: encode(["--sv", str(sv), *args, "--demo", LONG_SECONDS], folder / f"long{sv}.zrq")
            for sv, args in ENCODER_ARGS.items()}


def frame_start(k):
    """The first sample frame that stream frame k gives (the filterbank's
    delay is 481)."""
    return k * 1152 - 481


@pytest.mark.parametrize("options", [{}, {"bits": 16, "shape": True}, {"bits": 12, "shape": True}],
                         ids=["default", "bits16-shape", "bits12-shape-dither"])
@pytest.mark.parametrize("sv", [4, 5, 6, 7])
def test_seeks_around_the_checkpoints_give_the_command_lines_words(long_streams, sv, options):
    path = long_streams[sv]
    whole = cli_words(path, switches(options))
    n = len(whole)
    positions = [0, 5, frame_start(1), n - 1, n]
    for checkpoint in (64, 66, 128, 132, 192, 198):
        for k in (checkpoint - 1, checkpoint, checkpoint + 1):
            positions += [frame_start(k) - 1, frame_start(k), frame_start(k) + 480]
    positions = sorted({p for p in positions if p <= n})
    order = positions[::2] + positions[1::2][::-1]  # forwards, then back
    for source in (path, io.BytesIO(path.read_bytes())):
        with zorvex.open(source, **options) as decoder:
            for frame in order:
                assert decoder.seek(frame) == frame
                got = decoder.read(2500, "int32")
                assert np.array_equal(got, whole[frame:frame + 2500]), (type(source).__name__, frame)
    # A fresh decoder for each seek, as zorvex.read(start=...) has.
    for frame in positions[::5]:
        data, _ = zorvex.read(path, frames=2000, start=frame, dtype="int32", **options)
        assert np.array_equal(data, whole[frame:frame + 2000]), frame


def _offset_bytesio(path):
    # The stream starts where the file object is when it is opened.
    source = io.BytesIO(b"\xffleading bytes" * 5 + path.read_bytes())
    source.seek(70)
    return source


def _mapped(path):
    with path.open("rb") as f:
        return mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)


SOURCES = {
    "path": str,
    "pathlike": lambda p: p,
    "bytes": lambda p: p.read_bytes(),
    "bytearray": lambda p: bytearray(p.read_bytes()),
    "memoryview": lambda p: memoryview(p.read_bytes()),
    # Anything with the buffer interface is the stream's bytes.
    "numpy-uint8": lambda p: np.frombuffer(p.read_bytes(), np.uint8).copy(),
    "numpy-strided": lambda p: np.repeat(np.frombuffer(p.read_bytes(), np.uint8), 2)[::2],
    "array-module": lambda p: array.array("B", p.read_bytes()),
    "mmap": _mapped,
    "file": lambda p: p.open("rb"),
    "bytesio-offset": _offset_bytesio,
    "unbuffered-file": lambda p: p.open("rb", buffering=0),
    "read-only": lambda p: ReadOnly(p.read_bytes()),
}


@pytest.mark.parametrize("kind", SOURCES)
@pytest.mark.parametrize("name", SV_STREAMS)
def test_every_source_gives_the_same_words(streams, name, kind):
    path = streams[name]
    whole = cli_words(path)
    source = SOURCES[kind](path)
    close_source = getattr(source, "close", lambda: None)
    decoder = zorvex.open(source)
    del source  # what the decoder reads from stays alive without the caller
    gc.collect()
    try:
        info = decoder.info
        if kind == "read-only":
            # No tag and no exact length without seek; seeks only forward.
            assert not info.has_tag and info.title is None
            assert not info.length_exact
            assert info.length >= len(whole)
            assert decoder.seek(1000) == 1000
            with pytest.raises(zorvex.ZorvexError) as caught:
                decoder.seek(10)
            assert caught.value.code == zorvex.ESEEK
            assert np.array_equal(decoder.read(dtype="int32"), whole[1000:])
        else:
            assert info.has_tag and info.length_exact and info.length == len(whole)
            assert np.array_equal(decoder.read(dtype="int32"), whole)
            decoder.seek(0)
            assert np.array_equal(decoder.read(dtype="int32"), whole)
    finally:
        decoder.close()
        close_source()


@pytest.mark.parametrize("kind", ["bytearray", "memoryview", "memoryview-slice"])
def test_the_bytes_are_copied_at_open(streams, kind):
    # Changing the caller's buffer after the open changes nothing the
    # decoder gives: not the first read, not a read after a seek back.
    path = streams["sv7-tag"]
    whole = cli_words(path)
    data = path.read_bytes()
    if kind == "memoryview-slice":
        backing = bytearray(b"lead" + data + b"tail")
        source = memoryview(backing)[4:-4]
    else:
        backing = bytearray(data)
        source = backing if kind == "bytearray" else memoryview(backing)
    with zorvex.open(source) as decoder:
        backing[:] = bytes(len(backing))
        first = decoder.read(1000, dtype="int32")
        backing[:] = np.random.default_rng(5).integers(0, 256, len(backing), dtype=np.uint8).tobytes()
        rest = decoder.read(dtype="int32")
        assert np.array_equal(np.concatenate([first, rest]), whole)
        decoder.seek(0)
        assert np.array_equal(decoder.read(dtype="int32"), whole)
        assert decoder.info.title == "Five"


def _fed(data):
    decoder = zorvex.open_feed()
    decoder.feed(data)
    decoder.end()
    return decoder


@pytest.mark.parametrize("opener", [lambda d: zorvex.open(ReadOnly(d)), _fed], ids=["read-only", "fed"])
def test_a_seek_from_the_end_without_an_exact_length_raises(streams, opener):
    path = streams["sv7-tag"]
    whole = cli_words(path)
    with opener(path.read_bytes()) as decoder:
        assert not decoder.info.length_exact
        assert np.array_equal(decoder.read(500, dtype="int32"), whole[:500])
        for offset in (-100, 0):
            with pytest.raises(ValueError):
                decoder.seek(offset, os.SEEK_END)
        # The failed seeks moved nothing.
        assert decoder.tell() == 500
        assert np.array_equal(decoder.read(dtype="int32"), whole[500:])


def test_a_closed_decoder_refuses_work(streams):
    with zorvex.open(streams["sv7"]) as decoder:
        assert not decoder.closed
    assert decoder.closed
    for call in (decoder.read, decoder.tell, lambda: decoder.seek(0), lambda: decoder.info):
        with pytest.raises(ValueError):
            call()
    decoder.close()  # again: nothing happens
