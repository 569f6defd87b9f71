# SPDX-License-Identifier: BSD-3-Clause
"""Errors as exceptions, and what a damaged stream gives before its error."""

import ctypes
import errno
import io
import os
import pickle
import re

import numpy as np
import pytest

import zorvex
from conftest import cli_words, run_cli


# The console's message for a stream that ends badly, and its numbers.
CONSOLE_ENDING = re.compile(r"zorvex: ((?:broken frame|stream truncated in frame) (\d+)/(\d+)"
                            r"(?: \(decoded size=(\d+), size in stream=(\d+)\))?)\r\n")


def console_ending(console):
    """(message, frame, frames, decoded size, stored size) the console shows
    for a stream that ends badly; the sizes are None but for a broken frame."""
    found = CONSOLE_ENDING.search(console)
    assert found, console
    numbers = [None if n is None else int(n) for n in found.groups()[1:]]
    return (found.group(1), *numbers)


def library_text(code):
    # Straight from the library, not through the binding.
    lib = ctypes.CDLL(os.environ["ZORVEX_LIBRARY"])
    lib.zrq_strerror.restype = ctypes.c_char_p
    return lib.zrq_strerror(code).decode()


# Paths that cannot be opened, the errno the system gives and the OSError
# Python raises for it, which the error is as well.
UNOPENABLE = {
    "missing": (lambda tmp: tmp / "missing.zrq", errno.ENOENT, FileNotFoundError),
    "directory": (lambda tmp: tmp, errno.EISDIR, IsADirectoryError),
    "through-a-file": (lambda tmp: tmp / "file.zrq" / "inside.zrq", errno.ENOTDIR, NotADirectoryError),
}


@pytest.mark.parametrize("opener", [zorvex.read, zorvex.open, zorvex.info, zorvex.blocks], ids=lambda f: f.__name__)
@pytest.mark.parametrize("case", UNOPENABLE)
def test_a_file_that_cannot_be_opened_raises_as_the_matching_os_error(tmp_path, case, opener):
    (tmp_path / "file.zrq").write_bytes(b"")
    where, number, os_error = UNOPENABLE[case]
    path = where(tmp_path)
    with pytest.raises(os_error) as caught:
        opener(path)
    error = caught.value
    assert isinstance(error, zorvex.ZorvexError) and type(error) is not os_error
    assert error.code == zorvex.EOPEN == -3
    assert error.message == library_text(-3)
    assert (error.errno, error.strerror, error.filename) == (number, os.strerror(number), str(path))
    assert str(error) == f"{library_text(-3)}: [Errno {number}] {os.strerror(number)}: {str(path)!r}"


@pytest.mark.parametrize("number, os_error", [
    (errno.ENOENT, FileNotFoundError), (errno.EACCES, PermissionError), (errno.EPERM, PermissionError),
    (errno.EISDIR, IsADirectoryError), (errno.ENOTDIR, NotADirectoryError), (errno.ELOOP, OSError),
    (errno.EMFILE, OSError),
], ids=lambda v: errno.errorcode.get(v, getattr(v, "__name__", v)))
def test_an_open_error_is_the_os_error_python_gives_for_its_errno(number, os_error):
    # As OSError(errno, ...) itself chooses; EACCES also stands for a file
    # that may not be read, which a test running as root cannot make.
    error = zorvex.ZorvexError(zorvex.EOPEN, errno=number, filename="x.zrq")
    assert type(OSError(number, "")) is os_error
    assert isinstance(error, os_error) and isinstance(error, zorvex.ZorvexError)
    assert error.strerror == os.strerror(number)
    plain = zorvex.ZorvexError(zorvex.EFORMAT, filename="x.zrq")
    assert not isinstance(plain, OSError)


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
    pytest.param(lambda s: zorvex.read(s["sv7"], dtype="int8"), ValueError, id="unknown-dtype"),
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
    words, _ = zorvex.read(streams["sv7"], dtype="int32", **options)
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
    good, status, console = run_cli(path)
    assert status == 2  # the command line's "not everything was decoded"
    message, frame, frames, _, _ = console_ending(console)
    assert np.array_equal(good, cli_words(streams[f"sv{sv}"])[:len(good)])

    with zorvex.open(path) as decoder:
        if len(good):  # a stream cut in its first frame has none to give
            assert np.array_equal(decoder.read(dtype="int32"), good)
        assert decoder.tell() == len(good)
        for _ in range(2):  # the read after them raises, and every later one
            with pytest.raises(zorvex.ZorvexError) as caught:
                decoder.read(10)
            error = caught.value
            assert error.code == zorvex.ETRUNCATED
            # Which file, and where, as the console says it: the frame that is
            # cut, of a stream of so many frames; and the sample frame after
            # the good ones.
            assert str(error) == (f"{library_text(zorvex.ETRUNCATED)}: {str(path)!r} "
                                  f"({message}: at sample frame {len(good)})")
            assert (error.filename, error.sample) == (str(path), len(good))
            assert (error.frame, error.frames) == (frame, frames) and frames == decoder.info.frame_count
            assert (error.decoded_size, error.stored_size, error.version) == (None, None, None)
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
            for block in decoder.blocks(4000, dtype="int32"):
                blocks.append(block)
        assert caught.value.code == zorvex.ETRUNCATED
        assert np.array_equal(np.concatenate(blocks) if blocks else np.empty((0, 2)), good)

    for dtype in ("int32", "float32"):
        with pytest.raises(zorvex.ZorvexError) as caught:
            zorvex.read(path, dtype=dtype)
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


def raised(call):
    with pytest.raises(zorvex.ZorvexError) as caught:
        call()
    return caught.value


def _seek_back(data):
    decoder = zorvex.open(FailingReader(data, len(data), None))  # no seek: forward only
    decoder.seek(2000)
    decoder.seek(10)


def _fed_after_end(data):
    with zorvex.open_feed() as decoder:
        decoder.feed(data)
        decoder.end()
        decoder.feed(b"more")


# Every kind of error the binding raises, made as a user meets it.
ERRORS = {
    "missing": lambda s, tmp: zorvex.read(tmp / "missing.zrq"),
    "directory": lambda s, tmp: zorvex.open(tmp),
    "rejected-path": lambda s, tmp: zorvex.read(s["text"]),
    "rejected-bytes": lambda s, tmp: zorvex.open(REFUSED_BYTES),
    "truncated": lambda s, tmp: zorvex.read(s["cut"], dtype="int16"),
    "broken": lambda s, tmp: zorvex.read(s["broken"], dtype="float64"),
    "broken-decoder": lambda s, tmp: list(zorvex.blocks(s["broken"], 65536)),
    "option": lambda s, tmp: zorvex.open(s["sv7"], bits=40),
    "failed-read": lambda s, tmp: zorvex.read(FailingReader(s["sv7"].read_bytes(), 5000, OSError("gone"))),
    "seek-back": lambda s, tmp: _seek_back(s["sv7"].read_bytes()),
    "fed-after-end": lambda s, tmp: _fed_after_end(s["sv7"].read_bytes()),
}


@pytest.mark.parametrize("case", ERRORS)
def test_every_error_pickles_with_all_its_attributes(damaged, tmp_path, case):
    error = raised(lambda: ERRORS[case](damaged, tmp_path))
    for protocol in range(2, pickle.HIGHEST_PROTOCOL + 1):
        copy = pickle.loads(pickle.dumps(error, protocol))
        assert type(copy) is type(error)
        assert str(copy) == str(error) and copy.args == error.args
        for name in ("code", "message", "detail", "errno", "strerror", "filename", "sample", "frame", "frames",
                     "decoded_size", "stored_size", "version"):
            assert getattr(copy, name, None) == getattr(error, name, None), name
        if error.data is None:
            assert copy.data is None
        else:
            assert copy.data.dtype == error.data.dtype and np.array_equal(copy.data, error.data)


@pytest.mark.parametrize("case, code, switches", [
    ("cut", zorvex.ETRUNCATED, ["--bits", "16"]),
    ("broken", zorvex.EBROKEN, []),
])
@pytest.mark.parametrize("dtype", ["int32", "int16", "float64"])
def test_a_damaged_stream_raises_naming_the_file_and_where_its_good_frames_end(damaged, case, code, switches, dtype):
    path = damaged[case]
    good, status, console = run_cli(path, switches)
    assert status == 2 and len(good) > 0
    assert ("broken frame 5/" in console) == (case == "broken")
    message, frame, frames, decoded, stored = console_ending(console)
    assert frames == zorvex.info(path).frame_count
    options = {"bits": 16} if switches else {}
    want = {"int32": good, "int16": (good >> 16).astype(np.int16), "float64": good / 2.0**31}[dtype]
    detail = f"{message}: at sample frame {len(good)}"
    text = f"{library_text(code)}: {str(path)!r} ({detail})"

    def check(error):
        assert (error.code, str(error), error.filename) == (code, text, str(path))
        assert (error.sample, error.detail) == (len(good), detail)
        # The numbers of the console's message.
        assert (error.frame, error.frames, error.decoded_size, error.stored_size) == (frame, frames, decoded, stored)

    error = raised(lambda: zorvex.read(path, dtype=dtype, **options))
    check(error)
    assert error.data.dtype == np.dtype(dtype) and np.array_equal(error.data, want)
    blocks = []
    error = raised(lambda: blocks.extend(zorvex.blocks(path, 65536, dtype=dtype, **options)))
    check(error)
    assert error.data is None and np.array_equal(np.concatenate(blocks), want)
    with zorvex.open(path, **options) as decoder:
        assert np.array_equal(decoder.read(dtype=dtype), want)
        check(raised(decoder.read))


@pytest.mark.parametrize("part, in_open", [(0.02, True), (0.5, False)], ids=["in-the-open", "in-a-read"])
def test_a_failed_read_says_why_in_its_detail(streams, part, in_open):
    # The cause stays behind when the error is pickled to another process;
    # its text goes with it.
    data = streams["sv4"].read_bytes()
    reader = FailingReader(data, int(len(data) * part), OSError("the device went away"))
    error = raised(lambda: zorvex.read(reader, dtype="int32"))
    assert error.code == zorvex.EREAD and error.filename is None
    assert isinstance(error.__cause__, OSError)
    if in_open:
        assert error.data is None and error.sample is None and error.detail == "OSError: the device went away"
    else:
        assert 0 < error.sample == len(error.data)
        assert np.array_equal(error.data, cli_words(streams["sv4"])[:error.sample])
        # Where, as the library tells it, and why, as the file object said.
        assert re.fullmatch(rf"reading the input failed in frame (\d+)/{error.frames}: at sample frame {error.sample}: "
                            r"OSError: the device went away", error.detail), error.detail
        assert int(re.match(r"\D*(\d+)", error.detail).group(1)) == error.frame < error.frames


def _fed(data):
    with zorvex.open_feed() as decoder:
        decoder.feed(data)


# Headers no stream can be decoded with, and what the console says of them:
# an SV7 header's highest band 40 (the low six bits of its twelfth byte), an
# SV5 header's block size 0 (the low six bits of its first).
@pytest.mark.parametrize("sv, byte, value", [(7, 11, 40), (5, 0, 0)], ids=["max-band-40", "block-size-0"])
def test_a_refused_header_says_what_the_console_says_however_it_is_opened(streams, tmp_path, sv, byte, value):
    data = bytearray(streams[f"sv{sv}"].read_bytes())
    data[byte] = (data[byte] & 0xC0) | value
    path = tmp_path / "refused.zrq"
    path.write_bytes(data)
    console = run_cli(path)[2]
    message = re.search(r"zorvex: (Invalid [^\r]*)\r\n", console).group(1)
    assert message.startswith("Invalid maximum band 40" if sv == 7 else "Invalid block size 0"), message
    for how, opener in [("path", lambda: zorvex.open(path)), ("bytes", lambda: zorvex.open(bytes(data))),
                        ("file object", lambda: zorvex.open(io.BytesIO(data))), ("feed", lambda: _fed(bytes(data)))]:
        error = raised(opener)
        assert (error.code, error.detail, error.version) == (zorvex.EHEADER, message, sv), how
        assert str(error).startswith(library_text(zorvex.EHEADER)), how


REFUSED_BYTES = b"RIFF" + bytes(100)


def refusal(console):
    """The console's message for a refused header, and the version in it."""
    found = re.search(r"zorvex: (Invalid Bitstream or unknown StreamVersion \((\d+)\))\r\n", console)
    assert found, console
    return found.group(1), int(found.group(2))


# A refused header's detail is the console's message (None: see refusal).
@pytest.mark.parametrize("case, code, filename, detail", [
    ("rejected-path", zorvex.EFORMAT, "text", None),
    ("rejected-bytes", zorvex.EFORMAT, None, None),
    ("option", zorvex.EINVAL, "sv7", "bits=40"),
    ("seek-back", zorvex.ESEEK, None, "to sample frame 10"),
    ("fed-after-end", zorvex.EINVAL, None, "the feed has ended: end() was called, no more input is taken"),
])
def test_errors_of_a_call_say_what_was_refused(damaged, tmp_path, case, code, filename, detail):
    error = raised(lambda: ERRORS[case](damaged, tmp_path))
    path = None if filename is None else str(damaged[filename])
    version = None
    if case.startswith("rejected"):
        source = damaged["text"] if filename else tmp_path / "refused.zrq"
        if not filename:
            source.write_bytes(REFUSED_BYTES)
        detail, version = refusal(run_cli(source)[2])
    assert error.version == version
    assert (error.code, error.filename, error.detail) == (code, path, detail)
    assert str(error) == library_text(code) + (f": {path!r}" if path else "") + (f" ({detail})" if detail else "")
    assert error.sample is None and error.data is None


def test_a_file_object_in_text_mode_is_refused_as_such(streams):
    class TextReader:  # no io.TextIOBase, but read() gives str
        def read(self, n):
            return "ZRQ"

    with streams["sv7"].open("r", encoding="latin-1") as text:
        sources = [text, TextReader()]
        for source in sources:
            with pytest.raises(TypeError, match=r"open the file in binary mode") as caught:
                zorvex.open(source)
            assert not isinstance(caught.value, zorvex.ZorvexError)
            assert caught.value.__cause__ is None and caught.value.__context__ is None


@pytest.mark.parametrize("opener", [lambda s: zorvex.open(s["sv7"]), lambda s: zorvex.open_feed()],
                         ids=["decoder", "fed"])
def test_a_decoder_refuses_to_be_pickled_and_says_what_to_do(streams, opener):
    with opener(streams) as decoder:
        for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
            with pytest.raises(TypeError, match="cannot be pickled.*pass the path to the worker"):
                pickle.dumps(decoder, protocol)
