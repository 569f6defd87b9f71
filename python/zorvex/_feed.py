# SPDX-License-Identifier: BSD-3-Clause
"""Push decoding: a decoder fed its stream in pieces as they arrive."""

import ctypes
import os

from . import _library as L
from ._decoder import Decoder, Info, _Failure
from ._errors import ZorvexError


# The rows a read of what is ready starts with, before the end is marked.
_READY_ROWS = 4096


class FeedDecoder(Decoder):
    """A decoder that is given its stream in pieces; made by zorvex.open_feed.

    feed() hands it bytes as they arrive (from a socket, a download, a
    player's pipeline), end() says that no more will come. read() returns
    the sample frames that are ready, possibly none, as an (n, 2) array;
    after end() it returns the rest and then 0 rows, as Decoder.read does at
    the end of a stream. The words are those of zorvex.open on the same
    bytes, however the stream is cut into pieces; frames are ready as soon
    as the decoder holds input beyond the longest a frame can be.

    info is None until the header has arrived (and frames with it). As for
    a file object that cannot seek, there is no trailing tag, length is an
    upper bound and seeks go forward only (seekable() is False): seek()
    decodes and drops, and when it needs more input first, it keeps the
    target for the next read and returns it.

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
        self._name = None
        self._seekable = False
        self._scratch = None
        self._ended = False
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
        copied. After end() the feed has ended: ZorvexError EINVAL."""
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
        if code == L.EINVAL and self._ended:
            self._raise(code, detail="the feed has ended: end() was called, no more input is taken")
        if code:
            self._raise(code)

    def end(self):
        """Says that the stream is complete: what remains decodes now."""
        handle = self._live()
        self._ended = True
        code = self._lib.zrq_feed_end(handle)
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
            self._raise(code, detail=f"to sample frame {frame}")
        return self.tell()

    def _room(self, frames):
        # Until the end, a read gives what is ready: mostly a few frames of
        # 1152 samples, far less than the stream's bound, and often nothing.
        # A small result to start with, grown where more is ready.
        rows, complete = super()._room(frames)
        if not self._ended and rows > _READY_ROWS:
            return _READY_ROWS, False
        return rows, complete

    def read(self, frames=-1, dtype=None, always_2d=False, fill_value=None, out=None):
        """What is ready, up to `frames` sample frames (all that is ready
        when frames < 0), as Decoder.read; nothing ready is no error (the
        next feed brings more)."""
        return super().read(frames, dtype, always_2d, fill_value, out)

    def blocks(self, blocksize=None, overlap=0, frames=-1, dtype=None, always_2d=False, fill_value=None, out=None):
        """Yields the frames that are ready in blocks, as Decoder.blocks, and
        stops when none are; after end() that is the end of the stream."""
        return super().blocks(blocksize, overlap, frames, dtype, always_2d, fill_value, out)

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
