# SPDX-License-Identifier: BSD-3-Clause
"""The binding's exception: ZorvexError, with the library's code and text and
where the error was met, and its twins for files that cannot be opened,
which are also the OSError (FileNotFoundError, ...) Python gives for them.

Every one of them pickles with all its attributes, so that it reaches the
parent of a process pool or the client of a cluster as what it was.
"""

import os

from . import _library as L

# Where an error was met and what came before it; each is None where it is
# not known.
PLACE = ("errno", "filename", "data", "sample", "frame", "frames", "decoded_size", "stored_size", "version")


def strerror(code):
    """The library's text for an error code."""
    return L.library().zrq_strerror(int(code)).decode("ascii", "replace")


class ZorvexError(Exception):
    """An error the library reported.

    Attributes:
        code: the library's negative error code (one of zorvex.EINVAL ...
            zorvex.EAGAIN).
        message: the library's text for the code (zrq_strerror).
        detail: what is known beyond the code, as text, or None: for a
            stream that is refused or ends badly the command line's message
            for it ("broken frame 3/8 (decoded size=3775, size in
            stream=3776)", "stream truncated in frame 5/8", "Invalid
            Bitstream or unknown StreamVersion (6)"), then the sample frame
            the decoder stood at and why a file object's read failed; the
            value of a refused option.
        errno, filename: for EOPEN, why the file could not be opened and
            which; filename is also set for every other error of a decoder
            opened on a path (or on a file object that has a name).
        data: for zorvex.read of a damaged or truncated stream, the frames
            decoded before the damage, as an (n, 2) array of the requested
            dtype; None otherwise.
        sample: for a read that failed, the sample frame the decoder stood
            at (after the good frames it delivered); None otherwise.
        frame, frames: for a stream that is broken, truncated or whose read
            failed, the stream frame (from 0) where it ended and the number
            of frames (of 1152 samples) its header names; None otherwise.
        decoded_size, stored_size: for a broken frame, the size in bits it
            was decoded with and the size its length field gives.
        version: for a refused header (EFORMAT, EHEADER), the stream version
            it names.

    An EOPEN error with an errno is also the OSError Python raises for that
    errno: FileNotFoundError (ENOENT), PermissionError (EACCES, EPERM),
    IsADirectoryError (EISDIR), NotADirectoryError (ENOTDIR), else OSError
    itself; its strerror is the system's text for the errno.
    ZorvexError(zorvex.EOPEN, errno=...) makes the matching one, as
    OSError(errno, ...) does.
    """

    def __new__(cls, code=L.EINVAL, detail=None, *, errno=None, **_place):
        if cls is ZorvexError and code == L.EOPEN and errno is not None:
            cls = _os_error_class(errno)
        # The OSError twins' own __new__ is given no arguments: __init__
        # sets every attribute.
        return super().__new__(cls)

    def __init__(self, code, detail=None, *, message=None, errno=None, filename=None, data=None,
                 sample=None, frame=None, frames=None, decoded_size=None, stored_size=None, version=None):
        self.code = code
        self.message = strerror(code) if message is None else message
        self.detail = detail
        self.errno = errno
        self.filename = filename
        self.data = data
        self.sample = sample
        self.frame = frame
        self.frames = frames
        self.decoded_size = decoded_size
        self.stored_size = stored_size
        self.version = version
        if errno is not None:
            self.strerror = os.strerror(errno)
        text = self.message
        if errno:
            text += f": [Errno {errno}] {os.strerror(errno)}"
        if filename is not None:
            text += f": {filename!r}"
        if detail:
            text += f" ({detail})"
        self.args = (text,)

    def __str__(self):
        return str(self.args[0]) if self.args else ""

    def __reduce__(self):
        # The default would call the class with args, the text, as the code.
        # The library's text travels too: unpickling needs no library.
        place = {name: getattr(self, name) for name in PLACE}
        extra = {k: v for k, v in self.__dict__.items() if k not in PLACE and k not in _OWN}
        return (_rebuild, (type(self), self.code, self.detail, self.message, place), extra or None)


# Attributes __init__ sets itself besides PLACE.
_OWN = ("code", "message", "detail", "strerror")


def _rebuild(cls, code, detail, message, place):
    return cls(code, detail, message=message, **place)


class ZorvexOSError(ZorvexError, OSError):
    """A file that could not be opened, for a reason without its own OSError
    subclass."""


class ZorvexFileNotFoundError(ZorvexOSError, FileNotFoundError):
    """A file that does not exist."""


class ZorvexPermissionError(ZorvexOSError, PermissionError):
    """A file that may not be read."""


class ZorvexIsADirectoryError(ZorvexOSError, IsADirectoryError):
    """A directory given as a stream."""


class ZorvexNotADirectoryError(ZorvexOSError, NotADirectoryError):
    """A path through something that is not a directory."""


# The twin of the OSError subclass Python itself chooses for an errno.
_TWINS = {base: twin for twin in (ZorvexFileNotFoundError, ZorvexPermissionError, ZorvexIsADirectoryError,
                                  ZorvexNotADirectoryError) for base in twin.__bases__[1:]}


def _os_error_class(number):
    return _TWINS.get(type(OSError(number, "")), ZorvexOSError)
