# SPDX-License-Identifier: BSD-3-Clause
"""The decoder object, the whole-stream read and the error type."""

import ctypes
import dataclasses
import math
import numbers
import operator
import os
from typing import Optional

import numpy as np

from . import _library as L

SAMPLE_RATE = 44100
CHANNELS = 2

# Words are 32-bit two's complement; full scale is 2^31.
_WORD_SCALE = 2.0 ** -31

# Frames asked for at a time when the number left is not known.
_CHUNK = 1 << 16

_DTYPES = {
    np.dtype(np.float32): "float32",
    np.dtype(np.float64): "float64",
    np.dtype(np.int32): "int32",
    np.dtype(np.int16): "int16",
}


class ZorvexError(Exception):
    """An error the library reported.

    Attributes:
        code: the library's negative error code (one of zorvex.EINVAL ...
            zorvex.ESTATE).
        message: the library's text for the code (zrq_strerror).
        errno, filename: for EOPEN, why and which file could not be opened;
            None otherwise.
        data: for zorvex.read of a damaged or truncated stream, the frames
            decoded before the damage, as an (n, 2) array of the requested
            dtype; None otherwise.
    """

    def __init__(self, code, detail=None, *, errno=None, filename=None, data=None):
        self.code = code
        self.message = strerror(code)
        self.errno = errno
        self.filename = filename
        self.data = data
        text = self.message
        if errno:
            text += f": [Errno {errno}] {os.strerror(errno)}"
        if filename is not None:
            text += f": {filename!r}"
        if detail:
            text += f" ({detail})"
        super().__init__(text)


def strerror(code):
    """The library's text for an error code."""
    return L.library().zrq_strerror(int(code)).decode("ascii", "replace")


def library_version():
    """The loaded library's version, as "1.2.3"."""
    return L.library().zrq_version().decode("ascii")


def _text(field):
    # A tag field is the bytes up to the first zero; tag writers pad with
    # zeros or with blanks, so trailing blanks go as well. Latin-1 maps every
    # byte to a character, so no tag fails to decode.
    raw = bytes(field).split(b"\0", 1)[0]
    return raw.rstrip(b" ").decode("latin-1")


@dataclasses.dataclass(frozen=True)
class Info:
    """What the stream's header and trailing tag say (read-only).

    The fields are those of zrq_info. Flags are bools. Without a tag
    (has_tag False) title, artist, album, year, comment, track and genre are
    None; with one, the texts are str (possibly empty), track is None when
    the tag has no track number and genre is the genre's name ("???" for a
    number without a name). profile_name is None for a stream without a
    profile (profile -1). peak_level is 0 and clip_factor 0.0 where the
    stream does not say (SV4 to SV6). length is the number of sample frames
    a whole decode yields, as the frames' length fields give it (exact for
    intact frames, also where the stream is cut short); when length_exact is
    False (a source without seek) it is an upper bound. Where the source can
    seek, once a decode has met the stream's end or damage that ends it,
    length is what the decode yields (see Decoder.info).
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

    @classmethod
    def _from_c(cls, c):
        tagged = bool(c.has_tag)

        def tag_text(field):
            return _text(field) if tagged else None

        return cls(
            stream_version=c.stream_version,
            frame_count=c.frame_count,
            length=c.length,
            length_exact=bool(c.length_exact),
            sample_rate=c.sample_rate,
            channels=c.channels,
            bitrate_kbps=c.bitrate_kbps,
            profile=c.profile,
            profile_name=c.profile_name.decode("latin-1") if c.profile >= 0 and c.profile_name else None,
            intensity_stereo=bool(c.intensity_stereo),
            mid_side=bool(c.mid_side),
            max_band=c.max_band,
            peak_level=c.peak_level,
            clip_factor=c.clip_factor,
            has_tag=tagged,
            title=tag_text(c.title),
            artist=tag_text(c.artist),
            album=tag_text(c.album),
            year=tag_text(c.year),
            comment=tag_text(c.comment),
            track=c.track if tagged and c.track >= 0 else None,
            genre=c.genre.decode("latin-1") if tagged and c.genre else None,
        )


def _dtype_name(dtype):
    try:
        name = _DTYPES.get(np.dtype(dtype))
    except TypeError:
        name = None
    if name is None:
        raise ValueError(f"dtype must be one of {sorted(_DTYPES.values())}, not {dtype!r}")
    return name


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


class Decoder:
    """A decoder on one stream; made by zorvex.open.

    The stream is read in sample frames (a left and a right sample); every
    read returns an array of shape (n, 2). The words are exactly those the
    command line writes with the same options: as int32 the 32-bit words
    (their low bits zero below the output word length), as float32 the
    library's words / 2^31, as float64 the same quotient in double precision
    (exact), as int16 the upper 16 bits of each word (use bits=16 for a
    properly rounded and dithered 16-bit signal; then nothing is lost).

    Damaged streams: a read returns the frames before the damage, fewer than
    asked for if need be; a read that would start after the last good frame
    raises ZorvexError (ETRUNCATED, EBROKEN or EREAD), and so does every
    later one until a seek to a good frame. Iteration likewise yields the
    good frames and then raises.

    A decoder is used by one thread at a time; different decoders are
    independent. Use it as a context manager or call close().
    """

    def __init__(self, source, **options):
        self._handle = None
        self._keep = None          # the bytes, or the file object and its callbacks
        # Where the callbacks leave an exception; not the decoder itself, so
        # that the callbacks the decoder keeps do not keep it alive in turn.
        self._failure = _Failure()
        lib = L.library()
        error = ctypes.c_int(0)
        if isinstance(source, (bytes, bytearray, memoryview)):
            # The library reads the bytes in place until close: keep an
            # immutable copy of anything that could change under it.
            data = source if isinstance(source, bytes) else bytes(source)
            pointer = ctypes.c_char_p(data)
            self._keep = (data, pointer)
            handle = lib.zrq_open_memory(ctypes.cast(pointer, ctypes.c_void_p), len(data), ctypes.byref(error))
            self._check_open(handle, error.value)
        elif isinstance(source, (str, os.PathLike)):
            path = os.fsencode(os.fspath(source))
            handle = lib.zrq_open_file(path, ctypes.byref(error))
            if not handle:
                code = error.value
                errno = ctypes.get_errno() if code == L.EOPEN else None
                raise ZorvexError(code, errno=errno, filename=os.fspath(source))
        elif hasattr(source, "read"):
            io = self._callbacks_for(source)
            handle = lib.zrq_open_callbacks(ctypes.byref(io), None, ctypes.byref(error))
            self._check_open(handle, error.value)
        else:
            raise TypeError("source must be a path, bytes or a file object with read(), "
                            f"not {type(source).__name__}")
        self._handle = handle
        self._lib = lib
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

        def seek_callback(_user, offset, whence):
            try:
                position = seek(offset, whence)
                return int(tell() if position is None else position)
            except BaseException as exc:  # noqa: B036
                failure.last = exc
                return -1

        io = L.ZrqIo(L.READ_FUNC(read_callback), L.SEEK_FUNC(seek_callback) if can_seek else L.SEEK_FUNC())
        # The library holds the function pointers until close; the ctypes
        # objects behind them must live as long.
        self._keep = (fileobj, io, io.read, io.seek)
        return io

    def _pass_interrupts(self):
        """Raises at once a KeyboardInterrupt or the like that a callback
        met, even where the library went on (it delivers the frames it has
        before it reports the failed read)."""
        cause = self._failure.last
        if cause is not None and not isinstance(cause, Exception):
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
        raise ZorvexError(code, **extra) from cause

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
        """The stream's Info, as the library has it now: its length becomes
        what the decode yields once a read has met the end of the stream or
        the damage that ends it (ZorvexError EBROKEN, ETRUNCATED)."""
        self._live()
        self._info = self._library_info()
        return self._info

    @property
    def samplerate(self):
        return SAMPLE_RATE

    @property
    def channels(self):
        return CHANNELS

    @property
    def closed(self):
        return self._handle is None

    def tell(self):
        """The sample frame the next read starts at."""
        return self._lib.zrq_tell(self._live())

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
            info = self.info
            if not info.length_exact:
                raise ValueError("the stream's length is not known exactly (a source without seek)")
            frame += info.length
        elif whence != os.SEEK_SET:
            raise ValueError(f"whence must be os.SEEK_SET, SEEK_CUR or SEEK_END, not {whence!r}")
        if frame < 0:
            raise ValueError(f"cannot seek before the first frame ({frame})")
        self._failure.last = None
        code = self._lib.zrq_seek(handle, frame)
        self._pass_interrupts()
        if code:
            self._raise(code)
        return self.tell()

    # -- reading

    def _fill(self, out, read):
        """Fills the (n, 2) array out from the library. Returns the frames
        stored and how the reading ended: None when out is full, 0 at the end
        of the stream, or the negative error code."""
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

    def _read_words(self, frames, kind):
        """Up to frames sample frames (all that are left when frames < 0),
        as float32 (kind "f") or int32 words (kind "i")."""
        read = self._lib.zrq_read_float if kind == "f" else self._lib.zrq_read_s32
        dtype = np.float32 if kind == "f" else np.int32
        # One buffer with room for one frame more than the stream should
        # still have, so that a single pass also meets the end or the error.
        if self._info.length_exact:
            size = max(self._info.length - self.tell(), 0) + 1
        else:
            size = _CHUNK
        data, end = self._collect(read, dtype, frames, size)
        if len(data) == 0 and end is not None and end < 0:
            self._raise(end)
        return data

    def _collect(self, read, dtype, frames, size):
        """Up to `frames` sample frames (all there are when frames < 0), the
        first `size` of them in one buffer, the rest in buffers of _CHUNK:
        the array and how the reading ended (None when all asked for came,
        else what _fill says)."""
        chunks, count, end = [], 0, None
        while frames < 0 or count < frames:
            if frames >= 0:
                size = min(size, frames - count)
            out = np.empty((size, 2), dtype)
            got, end = self._fill(out, read)
            if got:
                chunks.append(out if got == size else out[:got].copy())
                count += got
            if end is not None:
                break
            size = _CHUNK
        if len(chunks) == 1:
            return chunks[0], end
        return (np.concatenate(chunks) if chunks else np.empty((0, 2), dtype)), end

    def read(self, frames=-1, dtype="float32"):
        """Reads up to `frames` sample frames (all that are left when
        negative) and returns them as an (n, 2) array of dtype 'float32',
        'float64', 'int32' or 'int16'.

        Fewer rows than asked for come back at the end of the stream (0 rows
        once there), and before the damage of a broken or truncated stream;
        the read after that raises ZorvexError.
        """
        name = _dtype_name(dtype)
        frames = _count("frames", frames)
        if name == "float32":
            return self._read_words(frames, "f")
        words = self._read_words(frames, "i")
        if name == "int32":
            return words
        if name == "float64":
            return words * _WORD_SCALE  # int32 times a double: exact
        return (words >> 16).astype(np.int16)

    def blocks(self, blocksize=4096, dtype="float32"):
        """Yields (blocksize, 2) arrays to the end of the stream (the last
        may be shorter), from the current position on. On a damaged stream
        the good frames come first, then ZorvexError is raised."""
        blocksize = _count("blocksize", blocksize)
        if blocksize <= 0:
            raise ValueError("blocksize must be positive")
        _dtype_name(dtype)
        while True:
            block = self.read(blocksize, dtype)
            if len(block) == 0:
                return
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

    def __repr__(self):
        if self._handle is None:
            return "<zorvex.Decoder (closed)>"
        i = self._info
        return (f"<zorvex.Decoder SV{i.stream_version}, {i.length}{'' if i.length_exact else '?'} frames, "
                f"at {self.tell()}>")


def open(source, **options):  # noqa: A001 - the module's own open, like soundfile's
    """Opens a decoder on a ZRQ stream.

    source is a path (str or os.PathLike), the stream's bytes (bytes,
    bytearray or memoryview; anything but bytes is copied, bytes are read in
    place and kept alive as long as the decoder) or a binary file object
    with read() (readinto() is used where there is one), and seek() and
    tell() where it can seek. The stream starts at the file object's current
    position; without seek there is no trailing tag, no exact length for
    SV6/SV7 and no seeking backwards. The file object is not closed with the
    decoder.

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

    Errors opening raise ZorvexError: EOPEN (with errno and filename) for a
    file that cannot be opened, EFORMAT, EHEADER, EREAD.
    """
    return Decoder(source, **options)


def read(source, dtype="float32", *, start=0, frames=-1, **options):
    """Decodes a stream and returns (data, 44100) like soundfile.read: data
    is an (n, 2) array of the dtype ('float32', 'float64', 'int32' or
    'int16', as Decoder.read).

    source and the options are those of zorvex.open. start is the first
    sample frame, frames how many to read (negative: to the end).

    A broken or truncated stream, or a failed read, raises ZorvexError (code
    EBROKEN, ETRUNCATED or EREAD) when the read meets it, even after good
    frames; those frames, which equal what the command line writes for such
    a stream, are in the exception's `data`. (To take them without an
    exception, use Decoder.read, which returns them first.)
    """
    name = _dtype_name(dtype)
    with Decoder(source, **options) as decoder:
        if start:
            decoder.seek(start)
        data = np.empty((0, 2), np.dtype(name))
        try:
            data = decoder.read(frames, name)
            # Asked for everything, or for more than came: the stream ended
            # there, well or badly; the next read says which.
            if frames < 0 or len(data) < frames:
                decoder.read(1, name)
        except ZorvexError as error:
            error.data = data
            raise
        return data, SAMPLE_RATE
