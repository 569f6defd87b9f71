# SPDX-License-Identifier: BSD-3-Clause
"""Push decoding: a decoder fed its stream in pieces as they arrive."""

import ctypes
import os

import numpy as np

from . import _library as L
from ._decoder import _CHUNK, Decoder, Info, ZorvexError, _Failure


class FeedDecoder(Decoder):
    """A decoder that is given its stream in pieces; made by zorvex.open_feed.

    feed() hands it bytes as they arrive (from a socket, a download, a
    player's pipeline), end() says that no more will come. read() returns
    the sample frames that are ready, possibly none, as an (n, 2) array;
    after end() it returns the rest and then 0 rows, as Decoder.read does at
    the end of a stream. The words are those of zorvex.open on the same
    bytes, however the stream is cut into pieces; frames are ready as soon
    as the decoder holds input beyond the longest a frame can be.

    info is None until the header has arrived. As for a file object that
    cannot seek, there is no trailing tag, length is an upper bound and
    seeks go forward only: seek() decodes and drops, and when it needs more
    input first, it keeps the target for the next read and returns it.

    A header that is no ZRQ stream's raises ZorvexError (EFORMAT, EHEADER)
    from the feed() or end() that completes it, and from every call after.
    Damaged streams: the good frames come first, then a read raises, as for
    Decoder.
    """

    def __init__(self, **options):
        self._handle = None
        self._keep = None
        self._failure = _Failure()
        self._info = None
        lib = L.library()
        error = ctypes.c_int(0)
        handle = lib.zrq_open_feed(ctypes.byref(error))
        if not handle:
            raise ZorvexError(error.value)
        self._handle = handle
        self._lib = lib
        try:
            self._set_options(options)
        except BaseException:
            self.close()
            raise

    def feed(self, data):
        """Hands the decoder the next bytes of the stream (bytes, bytearray,
        memoryview or any object with the buffer interface); they are
        copied."""
        handle = self._live()
        if not isinstance(data, bytes):
            view = memoryview(data)
            if view.readonly or not view.c_contiguous:
                data = view.tobytes()
        if isinstance(data, bytes):
            code = self._lib.zrq_feed(handle, data, len(data))
        else:
            view = view.cast("B")
            buffer = (ctypes.c_char * len(view)).from_buffer(view)
            code = self._lib.zrq_feed(handle, ctypes.addressof(buffer), len(view))
            del buffer
        if code:
            self._raise(code)

    def end(self):
        """Says that the stream is complete: what remains decodes now."""
        code = self._lib.zrq_feed_end(self._live())
        if code:
            self._raise(code)

    @property
    def info(self):
        """The stream's Info, or None while its header has not arrived."""
        handle = self._live()
        if self._info is None:
            info = L.ZrqInfo()
            code = self._lib.zrq_get_info(handle, ctypes.byref(info))
            if code == L.EAGAIN:
                return None
            if code:
                self._raise(code)
            self._info = Info._from_c(info)
        return self._info

    def seek(self, frame, whence=os.SEEK_SET):
        """Makes the next read start at a later sample frame (os.SEEK_SET or
        os.SEEK_CUR) and returns it; the frames in between are decoded and
        dropped, as far as the input reaches, and the next read goes on from
        there. Backwards raises ZorvexError ESEEK."""
        handle = self._live()
        frame = int(frame)
        if whence == os.SEEK_CUR:
            frame += self.tell()
        elif whence == os.SEEK_END:
            raise ValueError("a fed stream's length is not known exactly")
        elif whence != os.SEEK_SET:
            raise ValueError(f"whence must be os.SEEK_SET or SEEK_CUR, not {whence!r}")
        if frame < 0:
            raise ValueError(f"cannot seek before the first frame ({frame})")
        code = self._lib.zrq_seek(handle, frame)
        if code and code != L.EAGAIN:
            self._raise(code)
        return self.tell()

    def _read_words(self, frames, kind):
        """What is ready, up to `frames` sample frames (all that is ready
        when frames < 0)."""
        read = self._lib.zrq_read_float if kind == "f" else self._lib.zrq_read_s32
        dtype = np.float32 if kind == "f" else np.int32
        data, end = self._collect(read, dtype, frames, _CHUNK)
        # Nothing more ready is no error: the next feed brings more.
        if len(data) == 0 and end is not None and end < 0 and end != L.EAGAIN:
            self._raise(end)
        return data

    def blocks(self, blocksize=4096, dtype="float32"):
        """Yields the frames that are ready in (blocksize, 2) arrays (the
        last may be shorter) and stops when none are; after end() that is
        the end of the stream."""
        return super().blocks(blocksize, dtype)

    def __repr__(self):
        if self._handle is None:
            return "<zorvex.FeedDecoder (closed)>"
        info = self.info
        stream = f"SV{info.stream_version}" if info else "no header yet"
        return f"<zorvex.FeedDecoder {stream}, at {self.tell()}>"


def open_feed(**options):
    """A decoder that is fed its stream in pieces (see FeedDecoder); the
    options are those of zorvex.open."""
    return FeedDecoder(**options)
