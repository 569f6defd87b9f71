# SPDX-License-Identifier: BSD-3-Clause
"""The calls in python-soundfile's shape (info, read with start, stop,
fill_value and out, blocks with overlap, the decoder's frames, len, name
and seekable), held to Python's own slicing of the command line's words."""

import io
import os
import warnings

import numpy as np
import pytest

import zorvex
from conftest import ReadOnly, cli_words

PATH = "sv6-tag"


@pytest.fixture(scope="module")
def whole(streams):
    return cli_words(streams[PATH])


@pytest.mark.parametrize("kind", ["path", "bytes", "file"])
def test_info_gives_frames_samplerate_and_duration(streams, kind):
    path = streams[PATH]
    source = {"path": path, "bytes": path.read_bytes(), "file": io.BytesIO(path.read_bytes())}[kind]
    info = zorvex.info(source)
    n = len(cli_words(path))
    assert info.frames == info.length == n
    assert info.samplerate == info.sample_rate == 44100
    assert info.duration == n / 44100
    assert info.title == "Caf\xe9 No. 4"
    with zorvex.open(path) as decoder:
        assert decoder.info == info


# (keyword arguments of read, the slice of the whole decode they give, or
# the error they raise).
READS = [
    ({"start": 2000, "stop": 7000}, slice(2000, 7000)),
    ({"start": -1000}, slice(-1000, None)),
    ({"start": -3000, "stop": -1000}, slice(-3000, -1000)),
    ({"stop": 500}, slice(0, 500)),
    ({"start": 10**7}, slice(10**7, None)),
    ({"start": 5000, "stop": 4000}, slice(5000, 4000)),
    ({"start": -10**7, "stop": 100}, slice(0, 100)),
    ({"frames": 100, "start": -50}, slice(-50, None)),
    ({"frames": 0}, slice(0, 0)),
    ({"frames": 100, "stop": 200}, TypeError),
    ({"start": 1.5}, TypeError),
]


@pytest.mark.parametrize("kwargs, want", READS, ids=lambda v: str(v) if isinstance(v, dict) else "")
@pytest.mark.parametrize("dtype", ["int32", "float64"])
def test_read_takes_start_stop_and_frames_as_soundfile(streams, whole, kwargs, want, dtype):
    if isinstance(want, type):
        with pytest.raises(want):
            zorvex.read(streams[PATH], dtype=dtype, **kwargs)
        return
    data, rate = zorvex.read(streams[PATH], dtype=dtype, always_2d=True, **kwargs)
    expected = whole[want] if dtype == "int32" else whole[want] / 2.0**31
    assert rate == 44100 and data.dtype == np.dtype(dtype) and data.shape == (len(expected), 2)
    assert np.array_equal(data, expected)


def test_a_source_without_seek_reads_a_span_from_the_start_but_not_from_the_end(streams, whole):
    data = streams[PATH].read_bytes()
    got, _ = zorvex.read(ReadOnly(data), dtype="int32", start=1000, stop=3000)
    assert np.array_equal(got, whole[1000:3000])
    for kwargs in ({"start": -100}, {"stop": -100}):
        with pytest.raises(ValueError, match="from the end"):
            zorvex.read(ReadOnly(data), **kwargs)


@pytest.mark.parametrize("fill", [0, -7])
def test_fill_value_pads_a_read_beyond_the_end_to_the_frames_asked_for(streams, whole, fill):
    data, _ = zorvex.read(streams[PATH], 100, -30, dtype="int32", fill_value=fill)
    assert data.shape == (100, 2)
    assert np.array_equal(data[:30], whole[-30:]) and (data[30:] == fill).all()
    with zorvex.open(streams[PATH]) as decoder:
        decoder.seek(-30, os.SEEK_END)
        block = decoder.read(100, dtype="int32", fill_value=fill)
        assert np.array_equal(block[:30], whole[-30:]) and (block[30:] == fill).all()
        # At the end a read asked for frames gives only the fill.
        assert (decoder.read(5, dtype="int32", fill_value=fill) == fill).all()


@pytest.mark.parametrize("dtype", ["int32", "float32", "float64", "int16"])
def test_read_fills_out_and_returns_it(streams, whole, dtype):
    expected = {"int32": whole, "float32": (whole / 2.0**31).astype(np.float32), "float64": whole / 2.0**31,
                "int16": (whole >> 16).astype(np.int16)}[dtype]
    n = len(whole)
    out = np.full((n, 2), 99, dtype)
    data, _ = zorvex.read(streams[PATH], out=out)
    assert data is out and np.array_equal(out, expected)
    # A larger out: the part filled, a view of out; with fill_value all of it.
    bigger = np.full((n + 10, 2), 99, dtype)
    data, _ = zorvex.read(streams[PATH], out=bigger)
    assert data.base is bigger and np.array_equal(data, expected) and (bigger[n:] == 99).all()
    data, _ = zorvex.read(streams[PATH], out=bigger, fill_value=0)
    assert data is bigger and np.array_equal(data[:n], expected) and (bigger[n:] == 0).all()
    # The decoder's read takes out likewise, through as many rows as out has.
    part = np.empty((1000, 2), dtype)
    with zorvex.open(streams[PATH]) as decoder:
        decoder.seek(500)
        assert decoder.read(out=part) is part and np.array_equal(part, expected[500:1500])
        assert decoder.read(10, out=part).base is part and np.array_equal(part[:10], expected[1500:1510])


@pytest.mark.parametrize("out, kwargs, error", [
    (np.empty((10, 2), np.float64), {"dtype": "int32"}, ValueError),
    (np.empty((10, 4), np.int32)[:, ::2], {}, ValueError),
    (np.empty((10, 3), np.int32), {}, ValueError),
    (np.empty(20, np.int32), {}, ValueError),
    (np.empty((10, 2), np.int8), {}, ValueError),
    (np.empty((10, 2), np.int32)[::-1], {}, ValueError),
    ([[0, 0]] * 10, {}, TypeError),
], ids=["dtype-differs", "not-contiguous", "three-columns", "one-dimension", "int8", "reversed", "list"])
def test_an_out_that_cannot_take_the_frames_is_refused(streams, out, kwargs, error):
    with pytest.raises(error):
        zorvex.read(streams[PATH], out=out, **kwargs)


def expected_blocks(frames, blocksize, overlap, fill_value):
    """Blocks of blocksize frames, each starting `overlap` frames before the
    one before ended, the last cut (or padded) where the frames end."""
    out, at = [], 0
    while True:
        block = frames[at:at + blocksize]
        if len(block) <= (overlap if at else 0):
            return out
        if fill_value is not None and len(block) < blocksize:
            block = np.concatenate([block, np.full((blocksize - len(block), 2), fill_value, block.dtype)])
        out.append(block)
        if at + blocksize >= len(frames):
            return out
        at += blocksize - overlap


# (blocksize, overlap, frames, start, stop, fill_value)
BLOCKINGS = [
    (4096, 0, -1, 0, None, None),
    (65536, 0, -1, 0, None, None),
    (1000, 250, -1, 0, None, None),
    (1000, 999, 5000, 0, None, None),
    (1152, 100, 10000, 777, None, 0),
    (3000, 1000, -1, -10000, None, -1),
    (500, 0, -1, 2000, 4321, None),
    (500, 200, -1, -4000, -1000, 5),
]


@pytest.mark.parametrize("blocksize, overlap, frames, start, stop, fill_value", BLOCKINGS)
def test_blocks_follow_soundfile(streams, whole, blocksize, overlap, frames, start, stop, fill_value):
    span = slice(start, stop) if frames < 0 else slice(start % len(whole), start % len(whole) + frames)
    want = expected_blocks(whole[span], blocksize, overlap, fill_value)
    assert want
    got = list(zorvex.blocks(streams[PATH], blocksize, overlap, frames, start, stop, dtype="int32",
                             fill_value=fill_value))
    assert len(got) == len(want)
    for block, expected in zip(got, want):
        assert block.dtype == np.int32 and np.array_equal(block, expected)
    # The decoder's blocks from where it stands, into one out.
    out = np.empty((blocksize, 2), np.int32)
    with zorvex.open(streams[PATH]) as decoder:
        lo, hi, _ = span.indices(len(whole))
        decoder.seek(lo)
        seen = []
        for block in decoder.blocks(overlap=overlap, frames=hi - lo, fill_value=fill_value, out=out):
            seen.append(block.copy())
            block[:] = 0  # what the caller does with a block changes nothing that follows
        assert all(block.base is out or block is out for block in decoder.blocks(out=out))
    assert all(np.array_equal(a, b) for a, b in zip(seen, want)) and len(seen) == len(want)


@pytest.mark.parametrize("kwargs", [{"blocksize": 0}, {"blocksize": 10, "overlap": 10}, {"overlap": -1},
                                    {"blocksize": 10, "out": np.empty((20, 2), np.float32)}])
def test_blocks_refuse_what_cannot_be_blocked(streams, kwargs):
    with zorvex.open(streams[PATH]) as decoder:
        with pytest.raises(ValueError):
            decoder.blocks(**kwargs)


def _opened(kind, streams):
    path = streams[PATH]
    return {
        "path": lambda: zorvex.open(path),
        "bytes": lambda: zorvex.open(path.read_bytes()),
        "file": lambda: zorvex.open(path.open("rb")),
        "read-only": lambda: zorvex.open(ReadOnly(path.read_bytes())),
    }[kind]()


@pytest.mark.parametrize("kind, name, seekable", [
    ("path", True, True), ("bytes", False, True), ("file", True, True), ("read-only", False, False),
])
def test_the_decoder_has_soundfiles_attributes(streams, whole, kind, name, seekable):
    with _opened(kind, streams) as decoder:
        assert decoder.name == (str(streams[PATH]) if name else None)
        assert decoder.seekable() is seekable
        assert (decoder.samplerate, decoder.channels) == (44100, 2)
        assert bool(decoder)
        if seekable:
            assert decoder.frames == len(decoder) == len(whole)
        else:
            assert decoder.frames >= len(whole)  # a bound, which len() does not give
            with pytest.raises(TypeError):
                len(decoder)


def test_a_fed_decoder_says_it_cannot_seek_back_and_has_no_length_yet(streams):
    with zorvex.open_feed() as decoder:
        assert not decoder.seekable() and decoder.name is None and decoder.frames is None
        with pytest.raises(TypeError):
            len(decoder)
        decoder.feed(streams[PATH].read_bytes())
        assert decoder.frames >= decoder.info.frame_count > 0


def test_the_second_positional_argument_is_frames_as_in_soundfile(streams, whole):
    data, _ = zorvex.read(streams[PATH], 1000, 500, dtype="int32")
    assert np.array_equal(data, whole[500:1500])
    # A dtype there, as up to 0.3, still works, and warns.
    with pytest.warns(DeprecationWarning, match="dtype=") as seen:
        data, _ = zorvex.read(streams[PATH], "int16")
    assert seen[0].filename == __file__
    assert data.dtype == np.int16 and np.array_equal(data, (whole >> 16).astype(np.int16))
    with zorvex.open(streams[PATH]) as decoder:
        with pytest.warns(DeprecationWarning):
            blocks = list(decoder.blocks(4000, np.int32))
    assert np.array_equal(np.concatenate(blocks), whole)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        zorvex.read(streams[PATH], 10, dtype="int32")
        with zorvex.open(streams[PATH]) as decoder:
            next(decoder.blocks(100, 10))
