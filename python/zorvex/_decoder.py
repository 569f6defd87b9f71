# SPDX-License-Identifier: BSD-3-Clause
"""The decoder object, and the module's calls that open one: read, blocks,
info."""

import ctypes
import dataclasses
import io
import math
import numbers
import operator
import os
import stat
from typing import Optional

import numpy as np

from . import _arrays as A
from . import _library as L
from ._errors import ZorvexError

SAMPLE_RATE = 44100
CHANNELS = 2


def library_version():
    """The loaded library's version, as "1.2.3"."""
    return L.library().zrq_version().decode("ascii")


def kernel_name():
    """The kernels the library decodes with on this processor: "plain" or
    an instruction set's ("sse2", "avx2", "avx2-fma", ...); the words are the
    same with all of them."""
    return L.library().zrq_kernel_name().decode("ascii")


def _text(pointer):
    # The library's texts are UTF-8 (the tag's from Latin-1, without the
    # padding), or NULL where there is none.
    return None if pointer is None else pointer.decode("utf-8")


@dataclasses.dataclass(frozen=True)
class Info:
    """What the stream's header and trailing tag say (read-only).

    The fields are those of zrq_info. Flags are bools. Without a tag
    (has_tag False) title, artist, album, year, comment, track, genre and
    genre_index are None; with one, the texts are str (possibly empty), the
    library's: the tag's Latin-1 bytes up to the first zero byte, without the
    blanks that pad them. track is None when the tag has no track number,
    genre is the genre's name, None for a genre byte that names none, and
    genre_index that byte (0 to 255). profile_name is the profile's name
    ("Standard"), None for a stream without one (profile -1, or an index that
    names none). peak_level is 0 and clip_factor 0.0 where the
    stream does not say (SV4 to SV6). length is the number of sample frames
    a whole decode yields, as the frames' length fields give it (exact for
    intact frames, also where the stream is cut short); when length_exact is
    False (a source without seek) it is an upper bound. Where the source can
    seek, once a decode has met the stream's end or damage that ends it,
    length is what the decode yields (see Decoder.info).

    As in soundfile's info: frames is length, samplerate is sample_rate,
    and duration is length / sample_rate in seconds.
    """

    stream_version: int
    frame_count: int
    length: int
    length_exact: bool
    sample_rate: int
    channels: int
    bitrate_kbps: float
    profile: int
    profile_name: Optional[str]
    intensity_stereo: bool
    mid_side: bool
    max_band: int
    peak_level: int
    clip_factor: float
    has_tag: bool
    title: Optional[str]
    artist: Optional[str]
    album: Optional[str]
    year: Optional[str]
    comment: Optional[str]
    track: Optional[int]
    genre: Optional[str]
    genre_index: Optional[int] = None

    @classmethod
    def _from_c(cls, c):
        tagged = bool(c.has_tag)

        return cls(
            stream_version=c.stream_version,
            frame_count=c.frame_count,
            length=c.length,
            length_exact=bool(c.length_exact),
            sample_rate=c.sample_rate,
            channels=c.channels,
            bitrate_kbps=c.bitrate_kbps,
            profile=c.profile,
            profile_name=_text(c.profile_name),
            intensity_stereo=bool(c.intensity_stereo),
            mid_side=bool(c.mid_side),
            max_band=c.max_band,
            peak_level=c.peak_level,
            clip_factor=c.clip_factor,
            has_tag=tagged,
            title=_text(c.title_utf8),
            artist=_text(c.artist_utf8),
            album=_text(c.album_utf8),
            year=_text(c.year_utf8),
            comment=_text(c.comment_utf8),
            track=c.track if tagged and c.track >= 0 else None,
            genre=_text(c.genre),
            genre_index=c.genre_index if tagged else None,
        )

    @property
    def frames(self):
        return self.length

    @property
    def samplerate(self):
        return self.sample_rate

    @property
    def duration(self):
        return self.length / self.sample_rate


# Applied in this order, the order the command line's switches take effect
# in when written as: --scale S --clip --bits N --dither D --shape.
_OPTIONS = (
    ("scale", L.OPT_SCALE),
    ("clip", L.OPT_CLIP),
    ("bits", L.OPT_BITS),
    ("dither", L.OPT_DITHER),
    ("shape", L.OPT_SHAPE),
)


def _count(name, value):
    """A frame number or count: an integer of any integral type. A float
    such as 1.5 is a TypeError rather than a number silently cut."""
    try:
        return operator.index(value)
    except TypeError:
        raise TypeError(f"{name} must be an integer, not {type(value).__name__}") from None


def _option_value(name, value):
    """An option's value as the double the library takes. Options are
    numbers (bools for clip and shape); a text such as "16" is a TypeError,
    not a number. The gain and the dither factor must be finite numbers in
    single precision, where the library keeps them: NaN or infinity would
    give full-scale words (ValueError)."""
    if not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    if name in ("clip", "shape"):
        return 1.0 if value else 0.0
    value = float(value)
    if name in ("scale", "dither"):
        # ctypes converts as C does: what lies beyond float's range is infinite.
        if not math.isfinite(ctypes.c_float(value).value):
            raise ValueError(f"{name} must be a finite number, not {value!r}")
    return value


class _Failure:
    """The exception a callback met last (a read the library gives up on
    ends its work, so the latest is the one that counts)."""

    __slots__ = ("last",)

    def __init__(self):
        self.last = None


class _TextModeError(TypeError):
    """A file object that hands out text: the caller's mistake, raised as it
    is rather than as a failed read."""

    def __init__(self):
        super().__init__("the file object gives text (str), not bytes: open the file in binary mode ('rb')")


def _file_name(fileobj):
    """The name of a file object opened on a path (open() gives it one), as
    the name errors report; None for one without (io.BytesIO, a socket)."""
    name = getattr(fileobj, "name", None)
    return name if isinstance(name, (str, bytes)) else None


def _stream_bytes(source):
    """The stream's bytes from an object with the buffer interface: bytes as
    they are, anything else (bytearray, memoryview, a numpy array, an array
    of the array module) copied, so that nothing changes under the library."""
    if isinstance(source, bytes):
        return source
    try:
        view = memoryview(source)
    except TypeError:
        raise TypeError("source must be a path, the stream's bytes (any object with the buffer interface) or a "
                        f"binary file object with read(), not {type(source).__name__}") from None
    with view:
        return view.tobytes()


class Decoder:
    """A decoder on one stream; made by zorvex.open.

    The stream is read in sample frames (a left and a right sample); every
    read returns an array of shape (n, 2). The words are exactly those the
    command line writes with the same options: as int32 the 32-bit words
    (their low bits zero below the output word length, except that a word
    at positive full scale is 0x7FFFFFFF whatever the word length), as
    float32 the library's words / 2^31 (so positive full scale is exactly
    1.0), as float64 the same quotient in double precision (exact), as int16
    the upper 16 bits of each word (use bits=16 for a properly rounded and
    dithered 16-bit signal; then nothing is lost).

    Damaged streams: a read returns the frames before the damage, fewer than
    asked for if need be; a read that would start after the last good frame
    raises ZorvexError (ETRUNCATED, EBROKEN or EREAD), and so does every
    later one until a seek to a good frame. Iteration likewise yields the
    good frames and then raises. Errors name the file (filename) when the
    decoder was opened on a path.

    As soundfile's SoundFile: frames (and len()) the length, samplerate,
    channels, name, seekable(), read(frames, dtype, always_2d, fill_value,
    out), blocks(blocksize, overlap, frames, dtype, always_2d, fill_value,
    out), seek and tell.

    A decoder is used by one thread at a time; different decoders are
    independent. It holds the C library's decoder, so it cannot be pickled:
    pass the path to another process and open it there. Use it as a context
    manager or call close().
    """

    def __init__(self, source, **options):
        self._handle = None
        self._keep = None          # the bytes, or the file object and its callbacks
        self._info = None
        self._name = None          # what errors name as the file
        self._seekable = True
        self._scratch = None       # int32 words on their way to float64 or int16
        # Where the callbacks leave an exception; not the decoder itself, so
        # that the callbacks the decoder keeps do not keep it alive in turn.
        self._failure = _Failure()
        lib = L.library()
        self._lib = lib
        error = ctypes.c_int(0)
        if isinstance(source, (str, os.PathLike)):
            name = os.fspath(source)
            self._name = name
            handle = lib.zrq_open_file(os.fsencode(name), ctypes.byref(error))
            if not handle:
                code = error.value
                errno = ctypes.get_errno() if code == L.EOPEN else None
                raise ZorvexError(code, errno=errno, **_stream_place(lib, None, code, {"filename": name}, []))
            self._seekable = _is_seekable_file(name)
        elif hasattr(source, "read"):
            io_ = self._callbacks_for(source)
            self._name = _file_name(source)
            handle = lib.zrq_open_callbacks(ctypes.byref(io_), None, ctypes.byref(error))
            self._check_open(handle, error.value)
        else:
            # The library reads the bytes in place until close.
            data = _stream_bytes(source)
            pointer = ctypes.c_char_p(data)
            self._keep = (data, pointer)
            handle = lib.zrq_open_memory(ctypes.cast(pointer, ctypes.c_void_p), len(data), ctypes.byref(error))
            self._check_open(handle, error.value)
        self._handle = handle
        self._info = self._library_info()
        try:
            self._pass_interrupts()
            self._set_options(options)
        except BaseException:
            self.close()
            raise

    # -- opening

    def _check_open(self, handle, code):
        if not handle:
            self._raise(code)

    def _callbacks_for(self, fileobj):
        """The zrq_io for a Python file object. The callbacks never let an
        exception into the library: they keep it, answer -1, and the call
        that then fails raises a ZorvexError chained to it."""
        if isinstance(fileobj, io.TextIOBase):
            raise _TextModeError()
        readinto = getattr(fileobj, "readinto", None)
        read = fileobj.read
        failure = self._failure

        def read_callback(_user, buffer, size):
            try:
                if size == 0:
                    return 0
                if readinto is not None:
                    with memoryview((ctypes.c_char * size).from_address(buffer)).cast("B") as view:
                        got = readinto(view)
                    if got is None:  # a non-blocking source with nothing ready
                        raise BlockingIOError("the file object has no data ready")
                    return int(got)
                data = read(size)
                if isinstance(data, str):
                    raise _TextModeError()
                if not isinstance(data, (bytes, bytearray)):
                    raise TypeError(f"read() gave {type(data).__name__}, not bytes")
                if len(data) > size:
                    raise ValueError(f"read({size}) gave {len(data)} bytes")
                ctypes.memmove(buffer, data, len(data))
                return len(data)
            except BaseException as exc:  # noqa: B036 - nothing may unwind into C
                failure.last = exc
                return -1

        seek = getattr(fileobj, "seek", None)
        tell = getattr(fileobj, "tell", None)
        seekable = getattr(fileobj, "seekable", None)
        try:
            can_seek = seek is not None and tell is not None and (seekable is None or bool(seekable()))
        except Exception:
            can_seek = False
        self._seekable = can_seek

        def seek_callback(_user, offset, whence):
            try:
                position = seek(offset, whence)
                return int(tell() if position is None else position)
            except BaseException as exc:  # noqa: B036
                failure.last = exc
                return -1

        io_ = L.ZrqIo(L.READ_FUNC(read_callback), L.SEEK_FUNC(seek_callback) if can_seek else L.SEEK_FUNC())
        # The library holds the function pointers until close; the ctypes
        # objects behind them must live as long.
        self._keep = (fileobj, io_, io_.read, io_.seek)
        return io_

    def _pass_interrupts(self):
        """Raises at once a KeyboardInterrupt or the like that a callback
        met, even where the library went on (it delivers the frames it has
        before it reports the failed read), and a file object in text mode."""
        cause = self._failure.last
        if cause is not None and (not isinstance(cause, Exception) or isinstance(cause, _TextModeError)):
            self._failure.last = None
            raise cause

    def _raise(self, code, **extra):
        # The library may meet a failing callback in one call and report it
        # in the next (a read that delivered frames first), and reports it
        # again on every read after; each of those errors has it as cause.
        self._pass_interrupts()
        cause = self._failure.last
        if code not in (L.EREAD, L.ESEEK):
            cause = None  # e.g. a failed probe for a tag, not why this call failed
        place = self._where(code, cause)
        if "detail" in extra and place.get("detail"):
            extra["detail"] = f"{extra['detail']}: {place['detail']}"
        place.update(extra)
        raise ZorvexError(code, **place) from cause

    def _where(self, code, cause):
        """What an error says of where it was met: the file; what the library
        tells of the stream (see _stream_place); for a read that failed the
        sample frame the decoder stood at; and, when a file object's read
        failed, why. A cause is also given as text, since it does not travel
        with a pickled error to another process."""
        place = {"filename": self._name}
        details = []
        if self._handle is not None and code in (L.EBROKEN, L.ETRUNCATED, L.EREAD):
            place["sample"] = self._lib.zrq_tell(self._handle)
            details.append(f"at sample frame {place['sample']}")
        if cause is not None:
            details.append(f"{type(cause).__name__}: {cause}")
        return _stream_place(self._lib, self._handle, code, place, details)

    def _set_options(self, options):
        unknown = set(options) - {name for name, _ in _OPTIONS}
        if unknown:
            raise TypeError(f"unknown option(s): {', '.join(sorted(unknown))}")
        for name, number in _OPTIONS:
            value = options.get(name)
            if value is None:
                continue
            code = self._lib.zrq_set_option(self._handle, number, _option_value(name, value))
            if code:
                self._raise(code, detail=f"{name}={options[name]!r}")

    # -- state

    def _live(self):
        if self._handle is None:
            raise ValueError("the decoder is closed")
        return self._handle

    def _library_info(self):
        info = L.ZrqInfo()
        self._lib.zrq_get_info(self._handle, ctypes.byref(info))
        return Info._from_c(info)

    @property
    def info(self):
        """The stream's Info, as the library has it now: where the source can
        seek, its length becomes what the decode yields once a read has met
        the end of the stream or the damage that ends it (ZorvexError
        EBROKEN, ETRUNCATED)."""
        self._live()
        # Only the length can have changed since the open.
        c = L.ZrqInfo()
        self._lib.zrq_get_info(self._handle, ctypes.byref(c))
        if (c.length, bool(c.length_exact)) != (self._info.length, self._info.length_exact):
            self._info = dataclasses.replace(self._info, length=c.length, length_exact=bool(c.length_exact))
        return self._info

    @property
    def name(self):
        """The path the decoder was opened on (as given), the name of a file
        object opened on a path, or None (bytes, io.BytesIO, a pipe's file
        object without one)."""
        return self._name

    @property
    def samplerate(self):
        return SAMPLE_RATE

    @property
    def channels(self):
        return CHANNELS

    @property
    def frames(self):
        """The stream's length in sample frames, info.length: an upper bound
        where info.length_exact is False (a source without seek)."""
        info = self.info
        return None if info is None else info.length

    def __len__(self):
        """The stream's length in sample frames; a TypeError where it is not
        known exactly (a source without seek: frames is a bound there)."""
        info = self.info
        if info is None or not info.length_exact:
            raise TypeError("the length of a source without seek is not known exactly (frames is an upper bound)")
        return info.length

    def __bool__(self):
        # Not len(): a decoder is a decoder, even on a stream of no frames.
        return True

    def seekable(self):
        """Whether seek() goes backwards as well: False for a file object
        without seek (a pipe) and for a fed decoder, which seek forwards
        only."""
        self._live()
        return self._seekable

    @property
    def closed(self):
        return self._handle is None

    def tell(self):
        """The sample frame the next read starts at."""
        return self._lib.zrq_tell(self._live())

    @property
    def clipped_words(self):
        """The words (left and right counted apart) among the sample frames
        read so far that had to be held at full scale: distortion a lower
        scale, or clip=True, avoids."""
        return self._lib.zrq_clipped_words(self._live())

    def _length(self):
        """The stream's length as far as the decoder knows it: (frames,
        exact), frames None where nothing is known yet."""
        info = self.info
        return (None, False) if info is None else (info.length, info.length_exact)

    def seek(self, frame, whence=os.SEEK_SET):
        """Makes the next read start at a sample frame and returns it.

        whence is os.SEEK_SET (frame counts from the start), os.SEEK_CUR
        (from tell()) or os.SEEK_END (from info.length, which must be
        exact); frame is an integer of any integral type (a float is a
        TypeError). What follows equals a whole decode from that frame on; a
        frame at or beyond the end leaves nothing to read. A file object
        without seek only goes forward (ZorvexError ESEEK otherwise).
        """
        handle = self._live()
        frame = _count("frame", frame)
        if whence == os.SEEK_CUR:
            frame += self.tell()
        elif whence == os.SEEK_END:
            length, exact = self._length()
            if not exact:
                raise ValueError("the stream's length is not known exactly (a source without seek)")
            frame += length
        elif whence != os.SEEK_SET:
            raise ValueError(f"whence must be os.SEEK_SET, SEEK_CUR or SEEK_END, not {whence!r}")
        if frame < 0:
            raise ValueError(f"cannot seek before the first frame ({frame})")
        self._failure.last = None
        code = self._lib.zrq_seek(handle, frame)
        self._pass_interrupts()
        if code:
            self._raise(code, detail=f"to sample frame {frame}")
        return self.tell()

    def _span(self, start, stop, frames):
        """Seeks to start and returns the frames to read from there, as
        soundfile's read and blocks take them: start and stop count from the
        end when negative (which needs an exact length), stop is the frame
        after the last, frames and stop exclude each other; -1 for all that
        is left."""
        start = _count("start", start)
        frames = _count("frames", frames)
        if stop is not None:
            stop = _count("stop", stop)
            if frames >= 0:
                raise TypeError("only one of frames and stop may be given")
        length, exact = self._length()
        if exact:
            start, end, _ = slice(start, stop).indices(length)
            if stop is not None:
                frames = max(end - start, 0)
        elif start < 0 or (stop is not None and stop < 0):
            raise ValueError("a negative start or stop counts from the end, and the length of a source without "
                             "seek is not known exactly")
        elif stop is not None:
            frames = max(stop - start, 0)
        if start:
            self.seek(start)
        return frames

    # -- reading

    def _fill(self, out, read):
        """Fills the C-contiguous (n, 2) array out from the library. Returns
        the frames stored and how the reading ended: None when out is full,
        0 at the end of the stream, or the negative error code."""
        handle = self._live()
        done, total = 0, len(out)
        base, stride = out.ctypes.data, out.strides[0]
        while done < total:
            got = read(handle, base + done * stride, total - done)
            self._pass_interrupts()
            if got <= 0:
                return done, got
            done += got
        return done, None

    def _read_into(self, out, name):
        """Fills out, a C-contiguous (n, 2) array of the dtype `name`, as
        _fill does: int32 words and float32 straight from the library,
        float64 and int16 through a scratch buffer of int32 words."""
        if name == "int32":
            return self._fill(out, self._lib.zrq_read_s32)
        if name == "float32":
            return self._fill(out, self._lib.zrq_read_float)
        # One scratch buffer per decoder, kept: where the allocator maps and
        # unmaps every block of this size (as Dask's workers have it set),
        # a new one per read would cost its page faults every time.
        if self._scratch is None:
            self._scratch = np.empty((A.CHUNK, 2), np.int32)
        words = self._scratch[:len(out)]
        done = 0
        while done < len(out):
            part = words[:len(out) - done]
            got, end = self._fill(part, self._lib.zrq_read_s32)
            A.convert(part[:got], out[done:done + got], name)
            done += got
            if end is not None:
                return done, end
        return done, None

    def _room(self, frames):
        """The rows to give a new result of up to `frames` frames (negative:
        all there are), and whether filling them means all have come."""
        length, exact = self._length()
        left = None if length is None else max(length - self.tell(), 0)
        if left == 0:
            # Nothing should be left: a row to hear the end or the error on.
            return 1, False
        if left is None:
            return (A.CHUNK if frames < 0 else frames), frames >= 0
        if frames < 0:
            return left, exact
        rows = min(frames, left)
        return rows, exact or rows == frames

    def _read_new(self, frames, name):
        """Up to `frames` frames (all there are when negative) in a new
        array of their own: (array, frames read, how the reading ended)."""
        rows, complete = self._room(frames)
        data = A.new_rows(rows, name)
        complete = complete and len(data) == rows
        got = 0
        while True:
            n, end = self._read_into(data[got:], name)
            got += n
            if end is not None or complete or got == frames:
                break
            A.grow(data)
            if 0 <= frames < len(data):
                A.shrink(data, frames)
        if got == 0:  # often so for a fed decoder: no need to cut the array
            return np.empty((0, 2), name), got, end
        return A.shrink(data, got), got, end

    def _read(self, frames, name, fill_value, out):
        """A read as Decoder.read makes it: (array, frames read, how the
        reading ended)."""
        if out is not None:
            # As soundfile: all of out when frames is negative or larger.
            if frames < 0 or frames > len(out):
                frames = len(out)
            got, end = self._read_into(out[:frames], name) if frames else (0, None)
            if got == len(out):
                return out, got, end
            if fill_value is None:
                return out[:got], got, end
            out[got:] = fill_value
            return out, got, end
        if frames == 0:
            return np.empty((0, 2), name), 0, None
        data, got, end = self._read_new(frames, name)
        if fill_value is not None and frames > got:
            data.resize((frames, 2), refcheck=False)
            data[got:] = fill_value
        return data, got, end

    @staticmethod
    def _failed(end):
        # EAGAIN: a fed decoder has nothing more ready, which is no error.
        return end is not None and end < 0 and end != L.EAGAIN

    def read(self, frames=-1, dtype=None, always_2d=False, fill_value=None, out=None):
        """Reads up to `frames` sample frames (all that are left when
        negative) and returns them as an (n, 2) array of dtype 'float32'
        (the default), 'float64', 'int32' or 'int16'.

        Fewer rows than asked for come back at the end of the stream (0 rows
        once there), and before the damage of a broken or truncated stream;
        the read after that raises ZorvexError.

        As soundfile's SoundFile.read: fill_value, when given, fills the
        rows asked for that the stream did not give (so that exactly
        `frames` rows come back); out, a C-contiguous (n, 2) array of one of
        the four dtypes, is filled instead of a new array (its dtype is the
        dtype; frames, when negative or more than its rows, is its rows)
        and returned, or the part of it that was filled. always_2d changes
        nothing: every stream is stereo, every array 2-D.
        """
        name = A.resolve_dtype(dtype, out)
        frames = _count("frames", frames)
        data, got, end = self._read(frames, name, fill_value, out)
        if got == 0 and self._failed(end):
            self._raise(end)
        return data

    def blocks(self, blocksize=None, overlap=0, frames=-1, dtype=None, always_2d=False, fill_value=None, out=None):
        """Yields (blocksize, 2) arrays from the current position to the end
        of the stream, or through `frames` frames; the last may be shorter
        (unless fill_value is given, which pads it). Each block begins with
        the last `overlap` frames of the one before. blocksize defaults to
        4096, or is the rows of out, which is then filled and yielded for
        every block (so each must be used before the next); other blocks
        are arrays of their own. On a damaged stream the good frames come
        first, then ZorvexError is raised.

        Decoding in threads, blocks of 65536 frames or more keep the
        threads decoding: the library runs without the interpreter lock,
        and smaller blocks spend more of their time in Python, which holds
        it.
        """
        overlap, dtype = A.count_or_dtype(overlap, dtype, "blocks", "overlap")
        name = A.resolve_dtype(dtype, out)
        if out is not None:
            if blocksize is not None and _count("blocksize", blocksize) != len(out):
                raise ValueError(f"blocksize ({blocksize}) is not the rows of out ({len(out)})")
            blocksize = len(out)
        blocksize = _count("blocksize", 4096 if blocksize is None else blocksize)
        overlap = _count("overlap", overlap)
        frames = _count("frames", frames)
        if blocksize <= 0:
            raise ValueError("blocksize must be positive")
        if not 0 <= overlap < blocksize:
            raise ValueError(f"overlap must be at least 0 and less than blocksize ({blocksize}), not {overlap}")
        return self._blocks(blocksize, overlap, frames, name, fill_value, out)

    def _blocks(self, blocksize, overlap, frames, name, fill_value, out):
        left, carry = frames, None
        while left != 0:
            block = out if out is not None else np.empty((blocksize, 2), name)
            offset = 0
            if carry is not None:
                offset = len(carry)
                block[:offset] = carry
            want = blocksize - offset if left < 0 else min(blocksize - offset, left)
            got, end = self._read_into(block[offset:offset + want], name)
            if got == 0:
                if self._failed(end):
                    self._raise(end)
                return
            if left > 0:
                left -= got
            filled = offset + got
            if overlap:
                carry = block[max(filled - overlap, 0):filled].copy()
            if filled < blocksize:
                if fill_value is None:
                    block = block[:filled]
                else:
                    block[filled:] = fill_value
            yield block

    def __iter__(self):
        """Blocks of 4096 float32 frames, as blocks()."""
        return self.blocks()

    # -- closing

    def close(self):
        """Releases the decoder; later calls raise ValueError. Closing again
        does nothing. A file object passed to open() is not closed."""
        handle, self._handle = self._handle, None
        if handle is not None:
            self._lib.zrq_close(handle)
        self._keep = None
        self._scratch = None

    def __enter__(self):
        self._live()
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        try:
            self.close()
        except Exception:
            pass

    def __reduce_ex__(self, protocol):
        raise TypeError(f"a zorvex.{type(self).__name__} cannot be pickled: it is the C library's decoder in this "
                        "process; pass the path to the worker and open it there")

    def __repr__(self):
        if self._handle is None:
            return "<zorvex.Decoder (closed)>"
        i = self._info
        return (f"<zorvex.Decoder SV{i.stream_version}, {i.length}{'' if i.length_exact else '?'} frames, "
                f"at {self.tell()}>")


# The errors whose place in the stream the library tells.
_STREAM_ERRORS = (L.EBROKEN, L.ETRUNCATED, L.EREAD, L.EFORMAT, L.EHEADER)


def _stream_place(lib, handle, code, place, details):
    """place (the keyword arguments of a ZorvexError) with what the library
    tells of the error (zrq_last_error; of the calling thread's last open
    that failed where handle is None): the command line's message for it
    first in the detail, and as attributes the stream frame that is broken
    or cut (frame) of how many (frames), a broken frame's sizes in bits
    (decoded_size, stored_size), a refused header's version."""
    if code in _STREAM_ERRORS:
        d = L.ZrqErrorDetail()
        if lib.zrq_last_error(handle, ctypes.byref(d)) == code:
            message = d.message.decode("utf-8", "replace")
            if message != lib.zrq_strerror(code).decode("ascii", "replace"):
                details = [message] + details
            if code in (L.EFORMAT, L.EHEADER):
                place["version"] = d.version
            elif d.frame_count or code != L.EREAD:
                place["frame"], place["frames"] = d.frame, d.frame_count
            if code == L.EBROKEN:
                place["decoded_size"], place["stored_size"] = d.decoded_size, d.stored_size
    if details:
        place["detail"] = ": ".join(details)
    return place


def _is_seekable_file(path):
    """Whether the library can seek in the file at path: a regular file or a
    disk, not a pipe or a terminal."""
    try:
        mode = os.stat(path).st_mode
    except OSError:
        return False
    return stat.S_ISREG(mode) or stat.S_ISBLK(mode)


def open(source, **options):  # noqa: A001 - the module's own open, like soundfile's
    """Opens a decoder on a ZRQ stream.

    source is a path (str or os.PathLike), the stream's bytes (bytes, or
    any object with the buffer interface: bytearray, memoryview, a numpy
    array, ...; anything but bytes is copied, bytes are read in place and
    kept alive as long as the decoder) or a binary file object with read()
    (readinto() is used where there is one; an mmap is one), and seek() and
    tell() where it can seek. The stream starts at the file object's current
    position; without seek there is no trailing tag, no exact length for
    SV6/SV7 and no seeking backwards. The file object is not closed with the
    decoder; one in text mode is a TypeError.

    Options, the command line's switches with the same meaning and defaults
    (None or left out: the default):
        scale (float): extra gain, --scale.
        clip (bool): lower the gain by the SV7 peak level where the stream
            would clip, --clip (False is --noclip, the default).
        bits (int): output word length 1 to 32, --bits (default 24).
        dither (float): dither factor, --dither; negative, the default,
            chooses it from the word length.
        shape (bool): noise shaping, --shape.
    They are applied in the fixed order scale, clip, bits, dither, shape:
    the words equal those of `zorvex --scale S --clip --bits N --dither D
    --shape` with the switches in that order (switches left out are left
    out there too). A value that is not a number raises TypeError, a scale
    or dither that is not a finite number (NaN, infinity, or beyond the
    range of single precision) ValueError, and another value the library
    refuses ZorvexError EINVAL.

    Errors opening raise ZorvexError: EOPEN (with errno and filename; also a
    FileNotFoundError, PermissionError, IsADirectoryError or OSError) for a
    file that cannot be opened, EFORMAT, EHEADER, EREAD.
    """
    return Decoder(source, **options)


def read(source, frames=-1, start=0, stop=None, dtype=None, always_2d=False, fill_value=None, out=None,
         **options):
    """Decodes a stream and returns (data, 44100) like soundfile.read: data
    is an (n, 2) array of the dtype ('float32', the default, 'float64',
    'int32' or 'int16', as Decoder.read).

    source and the options are those of zorvex.open. The arguments are
    soundfile's: frames how many sample frames to read (negative: to the
    end), start the first, stop the one after the last (instead of frames);
    a negative start or stop counts from the end. fill_value and out are
    those of Decoder.read; always_2d changes nothing (every stream is
    stereo). A dtype given as the second positional argument, as before
    0.3, is still taken, with a DeprecationWarning.

    A broken or truncated stream, or a failed read, raises ZorvexError (code
    EBROKEN, ETRUNCATED or EREAD) when the read meets it, even after good
    frames; those frames, which equal what the command line writes for such
    a stream, are in the exception's `data`. (To take them without an
    exception, use Decoder.read, which returns them first.)

    Memory: the result, allocated once at the length the stream has, and a
    scratch buffer of 512 KiB for float64 and int16; nothing is copied.
    """
    frames, dtype = A.count_or_dtype(frames, dtype, "zorvex.read", "frames")
    name = A.resolve_dtype(dtype, out)
    with Decoder(source, **options) as decoder:
        frames = decoder._span(start, stop, frames)
        data, got, end = decoder._read(frames, name, fill_value, out)
        if end is None and frames < 0:
            # All the stream said it had came: the next read says whether it
            # ends there well or badly.
            got_more, end = decoder._read_into(np.empty((1, 2), name), name)
            end = None if got_more else end
        if decoder._failed(end):
            decoder._raise(end, data=data[:got])
        return data, SAMPLE_RATE


def blocks(source, blocksize=None, overlap=0, frames=-1, start=0, stop=None, dtype=None, always_2d=False,
           fill_value=None, out=None, **options):
    """Yields the stream in blocks, like soundfile.blocks: opens source with
    the options (as zorvex.open), goes to start, and yields what
    Decoder.blocks yields from there, through `frames` frames or up to stop
    (negative start and stop count from the end). The decoder is closed
    when the blocks end or the generator is dropped. Opening errors are
    raised by this call, decoding errors where the blocks meet them.
    """
    decoder = Decoder(source, **options)
    try:
        frames = decoder._span(start, stop, frames)
        generator = decoder.blocks(blocksize, overlap, frames, dtype, always_2d, fill_value, out)
    except BaseException:
        decoder.close()
        raise
    return _closing(decoder, generator)


def _closing(decoder, generator):
    with decoder:
        yield from generator


def info(source):
    """The Info of a stream (a path, bytes or a file object, as for
    zorvex.open), like soundfile.info: frames (length), samplerate and
    duration beside the header's and tag's fields."""
    with Decoder(source) as decoder:
        return decoder.info
