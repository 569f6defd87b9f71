# SPDX-License-Identifier: BSD-3-Clause
"""Errors as exceptions, and what a damaged stream gives before its error."""

import ctypes
import errno
import io
import os

import numpy as np
import pytest

import zorvex
from conftest import cli_words, run_cli


def library_text(code):
    # Straight from the library, not through the binding.
    lib = ctypes.CDLL(os.environ["ZORVEX_LIBRARY"])
    lib.zrq_strerror.restype = ctypes.c_char_p
    return lib.zrq_strerror(code).decode()


def test_a_missing_file_raises_with_the_library_text(tmp_path):
    missing = tmp_path / "missing.zrq"
    with pytest.raises(zorvex.ZorvexError) as caught:
        zorvex.read(missing)
    error = caught.value
    assert error.code == zorvex.EOPEN == -3
    assert error.message == library_text(-3)
    assert str(error).startswith(library_text(-3))
    assert error.errno == errno.ENOENT and error.filename == str(missing)


def test_a_directory_raises_as_a_file_that_cannot_be_opened(tmp_path):
    with pytest.raises(zorvex.ZorvexError) as caught:
        zorvex.open(tmp_path)
    error = caught.value
    assert error.code == zorvex.EOPEN
    assert error.errno == errno.EISDIR and error.filename == str(tmp_path)


@pytest.mark.parametrize("source, options, code", [
    pytest.param(b"this is no stream of any kind" * 40, {}, zorvex.EFORMAT, id="not-a-stream"),
    pytest.param(b"", {}, zorvex.EFORMAT, id="empty"),
    pytest.param("sv7", {"bits": 0}, zorvex.EINVAL, id="bits-0"),
    pytest.param("sv7", {"bits": 33}, zorvex.EINVAL, id="bits-33"),
    pytest.param("sv7", {"bits": 15.5}, zorvex.EINVAL, id="bits-fraction"),
])
def test_refused_inputs_and_options(streams, source, options, code):
    with pytest.raises(zorvex.ZorvexError) as caught:
        zorvex.open(streams[source] if isinstance(source, str) else source, **options)
    assert caught.value.code == code
    assert str(caught.value).startswith(library_text(code))


@pytest.mark.parametrize("call, exception", [
    pytest.param(lambda s: zorvex.open(s["sv7"], loudness=2), TypeError, id="unknown-option"),
    pytest.param(lambda s: zorvex.read(s["sv7"], "int8"), ValueError, id="unknown-dtype"),
    pytest.param(lambda s: zorvex.open(42), TypeError, id="not-a-source"),
    pytest.param(lambda s: zorvex.open(s["sv7"]).seek(-1), ValueError, id="seek-before-start"),
    pytest.param(lambda s: next(zorvex.open(s["sv7"]).blocks(0)), ValueError, id="blocksize-0"),
    # A gain or dither factor that is no finite number in single precision
    # would give full-scale words.
    pytest.param(lambda s: zorvex.open(s["sv7"], scale=float("nan")), ValueError, id="scale-nan"),
    pytest.param(lambda s: zorvex.open(s["sv7"], scale=float("inf")), ValueError, id="scale-inf"),
    pytest.param(lambda s: zorvex.read(s["sv7"], scale=-float("inf")), ValueError, id="read-scale-minus-inf"),
    pytest.param(lambda s: zorvex.open(s["sv7"], scale=1e39), ValueError, id="scale-beyond-float"),
    pytest.param(lambda s: zorvex.open(s["sv7"], dither=float("nan")), ValueError, id="dither-nan"),
    pytest.param(lambda s: zorvex.open(s["sv7"], dither=np.float64("-inf")), ValueError, id="dither-numpy-inf"),
    # Frame numbers and counts are integers: 1.5 is no frame.
    pytest.param(lambda s: zorvex.open(s["sv7"]).seek(1.5), TypeError, id="seek-fraction"),
    pytest.param(lambda s: zorvex.open(s["sv7"]).seek(2.0), TypeError, id="seek-float"),
    pytest.param(lambda s: zorvex.open(s["sv7"]).seek("3"), TypeError, id="seek-text"),
    pytest.param(lambda s: zorvex.open(s["sv7"]).read(100.5), TypeError, id="read-fraction"),
    pytest.param(lambda s: next(zorvex.open(s["sv7"]).blocks(4096.0)), TypeError, id="blocksize-float"),
    pytest.param(lambda s: zorvex.read(s["sv7"], start=0.5), TypeError, id="read-start-fraction"),
    # Texts are no numbers, even when they read as one.
    pytest.param(lambda s: zorvex.open(s["sv7"], bits="16"), TypeError, id="bits-text"),
    pytest.param(lambda s: zorvex.open(s["sv7"], scale="0.5"), TypeError, id="scale-text"),
    pytest.param(lambda s: zorvex.open(s["sv7"], clip="no"), TypeError, id="clip-text"),
])
def test_wrong_calls_raise_python_errors(streams, call, exception):
    with pytest.raises(exception):
        call(streams)


def test_the_library_refuses_non_finite_settings_itself(streams):
    # Straight through ctypes, as another binding would call it.
    lib = ctypes.CDLL(os.environ["ZORVEX_LIBRARY"])
    lib.zrq_open_file.restype = ctypes.c_void_p
    lib.zrq_open_file.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
    lib.zrq_set_option.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_double]
    lib.zrq_close.argtypes = [ctypes.c_void_p]
    error = ctypes.c_int(1)
    handle = lib.zrq_open_file(os.fsencode(streams["sv7"]), ctypes.byref(error))
    assert handle and error.value == 0
    try:
        for option in (1, 4):  # ZRQ_OPT_SCALE, ZRQ_OPT_DITHER
            for value in (float("nan"), float("inf"), -float("inf"), 1e39):
                assert lib.zrq_set_option(handle, option, value) == zorvex.EINVAL, (option, value)
            assert lib.zrq_set_option(handle, option, 0.5) == 0
    finally:
        lib.zrq_close(handle)


@pytest.mark.parametrize("options, switches", [
    pytest.param({"scale": np.float32(0.25), "bits": np.int64(12)}, ["--scale", "0.25", "--bits", "12"], id="numpy"),
    pytest.param({"scale": 3.4028234663852886e38, "bits": 32}, ["--scale", "3.4028234663852886e38", "--bits", "32"],
                 id="largest-float-scale"),
])
def test_numbers_of_any_real_type_are_taken(streams, options, switches):
    words, _ = zorvex.read(streams["sv7"], "int32", **options)
    assert np.array_equal(words, cli_words(streams["sv7"], switches))


def test_frame_numbers_of_any_integral_type_are_taken(streams):
    with zorvex.open(streams["sv7"]) as decoder:
        assert decoder.seek(np.int64(1000)) == 1000
        first = decoder.read(np.int32(500), "int32")
    assert np.array_equal(first, cli_words(streams["sv7"])[1000:1500])


CUTS = {"half": lambda size: size // 2, "near-end": lambda size: size - 300, "header-only": lambda size: 40}


@pytest.mark.parametrize("cut", CUTS)
@pytest.mark.parametrize("sv", [4, 5, 6, 7])
def test_a_truncated_stream_gives_its_good_frames_then_raises(streams, tmp_path, sv, cut):
    whole = streams[f"sv{sv}"].read_bytes()
    path = tmp_path / "cut.zrq"
    path.write_bytes(whole[:CUTS[cut](len(whole))])
    good, status, _ = run_cli(path)
    assert status == 2  # the command line's "not everything was decoded"
    assert np.array_equal(good, cli_words(streams[f"sv{sv}"])[:len(good)])

    with zorvex.open(path) as decoder:
        if len(good):  # a stream cut in its first frame has none to give
            assert np.array_equal(decoder.read(dtype="int32"), good)
        assert decoder.tell() == len(good)
        for _ in range(2):  # the read after them raises, and every later one
            with pytest.raises(zorvex.ZorvexError) as caught:
                decoder.read(10)
            assert caught.value.code == zorvex.ETRUNCATED
            assert str(caught.value) == library_text(zorvex.ETRUNCATED)
        # A seek to a good frame reads again; one past the good frames raises.
        if len(good):
            decoder.seek(len(good) // 2)
            assert np.array_equal(decoder.read(dtype="int32"), good[len(good) // 2:])
        decoder.seek(len(good) + 100)
        with pytest.raises(zorvex.ZorvexError):
            decoder.read()

    with zorvex.open(path) as decoder:
        blocks = []
        with pytest.raises(zorvex.ZorvexError) as caught:
            for block in decoder.blocks(4000, "int32"):
                blocks.append(block)
        assert caught.value.code == zorvex.ETRUNCATED
        assert np.array_equal(np.concatenate(blocks) if blocks else np.empty((0, 2)), good)

    for dtype in ("int32", "float32"):
        with pytest.raises(zorvex.ZorvexError) as caught:
            zorvex.read(path, dtype)
        assert caught.value.code == zorvex.ETRUNCATED
        data = caught.value.data
        assert data.dtype == np.dtype(dtype) and data.shape == good.shape
        assert np.array_equal(data, good if dtype == "int32" else (good / 2.0**31).astype(np.float32))


class FailingReader:
    """A source without seek whose read raises once `good` bytes are out."""

    def __init__(self, data, good, exception):
        self._file = io.BytesIO(data)
        self._good = good
        self._exception = exception

    def read(self, n):
        left = self._good - self._file.tell()
        if left <= 0:
            raise self._exception
        return self._file.read(min(n, left))


def test_a_failing_read_callback_becomes_the_cause_of_a_read_error(streams, capfd):
    data = streams["sv4"].read_bytes()
    whole = cli_words(streams["sv4"])
    failure = OSError("the device went away")
    with zorvex.open(FailingReader(data, len(data) // 2, failure)) as decoder:
        got = decoder.read(dtype="int32")
        assert 0 < len(got) < len(whole)
        assert np.array_equal(got, whole[:len(got)])
        with pytest.raises(zorvex.ZorvexError) as caught:
            decoder.read()
    assert caught.value.code == zorvex.EREAD
    assert caught.value.__cause__ is failure
    # Nothing unwound through the library: ctypes reports such exceptions on
    # standard error.
    assert "Traceback" not in capfd.readouterr().err


def test_an_interrupt_in_a_callback_stays_an_interrupt(streams):
    data = streams["sv4"].read_bytes()
    decoder = zorvex.open(FailingReader(data, len(data) // 2, KeyboardInterrupt()))
    with pytest.raises(KeyboardInterrupt):
        decoder.read()
    decoder.close()
