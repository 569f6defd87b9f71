# SPDX-License-Identifier: BSD-3-Clause
"""Push decoding: a stream fed in pieces gives the words of zorvex.open on
the same bytes, however it is cut, and the command line's."""

import numpy as np
import pytest

import zorvex
from conftest import cli_words


def feed_and_read(data, sizes, dtype="int32", **options):
    """Feeds data in pieces of the given sizes (cycled), reading what is
    ready after each; then the end and the rest."""
    parts = []
    with zorvex.open_feed(**options) as decoder:
        at, i = 0, 0
        while at < len(data):
            n = sizes[i % len(sizes)]
            decoder.feed(data[at:at + n])
            at, i = at + n, i + 1
            parts.append(decoder.read(dtype=dtype))
        decoder.end()
        parts.append(decoder.read(dtype=dtype))
        assert len(decoder.read(dtype=dtype)) == 0
    return np.concatenate(parts)


@pytest.mark.parametrize("name", ["sv4", "sv5", "sv6", "sv7-tag"])
@pytest.mark.parametrize("sizes", [[1], [7], [4096], [1, 5000, 13, 65536], [1 << 30]], ids=str)
def test_fed_words_are_the_command_lines(streams, name, sizes):
    data = streams[name].read_bytes()
    options = {"bits": 16, "shape": True}
    words = feed_and_read(data, sizes, **options)
    assert words.dtype == np.int32 and words.shape[1] == 2
    np.testing.assert_array_equal(words, cli_words(streams[name], ["--bits", "16", "--shape"]))


def test_reads_give_what_is_ready_and_blocks_stop_when_nothing_is(streams):
    data = streams["sv7"].read_bytes()
    decoder = zorvex.open_feed()
    assert decoder.info is None
    assert decoder.read().shape == (0, 2)
    decoder.feed(bytearray(data[:20000]))
    assert decoder.info.stream_version == 7
    assert not decoder.info.length_exact and not decoder.info.has_tag
    ready = [block for block in decoder]
    assert ready and all(len(b) <= 4096 for b in ready)
    assert decoder.read(dtype="float32").shape == (0, 2)
    decoder.feed(memoryview(data)[20000:])
    decoder.end()
    rest = decoder.read(dtype="float32")
    whole = zorvex.open(data).read(dtype="float32")
    np.testing.assert_array_equal(np.concatenate(ready + [rest]), whole)
    decoder.close()
    with pytest.raises(ValueError):
        decoder.feed(b"x")


def test_forward_seek_drops_what_lies_before_the_target(streams):
    data = streams["sv6"].read_bytes()
    whole = zorvex.open(data).read(dtype="int32")
    with zorvex.open_feed() as decoder:
        assert decoder.seek(30000) == 30000
        decoder.feed(data)
        decoder.end()
        np.testing.assert_array_equal(decoder.read(dtype="int32"), whole[30000:])
        with pytest.raises(zorvex.ZorvexError) as caught:
            decoder.seek(100)
        assert caught.value.code == zorvex.ESEEK


def test_a_stream_that_is_not_zrq_is_refused_as_soon_as_its_header_is_in():
    with zorvex.open_feed() as decoder:
        decoder.feed(b"RIFF" + bytes(20))
        with pytest.raises(zorvex.ZorvexError) as caught:
            decoder.feed(bytes(10))
        assert caught.value.code == zorvex.EFORMAT
        for call in (lambda: decoder.info, decoder.read, lambda: decoder.feed(b"more")):
            with pytest.raises(zorvex.ZorvexError) as again:
                call()
            assert again.value.code == zorvex.EFORMAT


def test_a_cut_stream_gives_its_good_frames_then_raises(streams):
    data = streams["sv7"].read_bytes()
    cut = data[:len(data) // 2]
    good = []
    with zorvex.open(cut) as decoder:
        good.append(decoder.read(dtype="int32"))
    with zorvex.open_feed() as decoder:
        decoder.feed(cut)
        decoder.end()
        np.testing.assert_array_equal(decoder.read(dtype="int32"), good[0])
        with pytest.raises(zorvex.ZorvexError) as caught:
            decoder.read()
        assert caught.value.code == zorvex.ETRUNCATED
        with pytest.raises(zorvex.ZorvexError) as late:
            decoder.feed(b"x")
        assert late.value.code == zorvex.EINVAL
