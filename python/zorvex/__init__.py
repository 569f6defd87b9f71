# SPDX-License-Identifier: BSD-3-Clause
"""zorvex: decoding ZRQ compressed audio into numpy arrays, over libzorvex.

    import zorvex
    data, rate = zorvex.read("song.zrq")            # (n, 2) float32, 44100
    words, rate = zorvex.read("song.zrq", "int32", bits=16, shape=True)

    with zorvex.open("song.zrq") as decoder:
        print(decoder.info.title, decoder.info.length)
        decoder.seek(44100)
        for block in decoder.blocks(4096, dtype="int32"):
            ...

    with zorvex.open_feed(bits=16) as decoder:      # input pushed in pieces
        for piece in download:
            decoder.feed(piece)
            play(decoder.read())                     # what is ready, maybe nothing
        decoder.end()
        play(decoder.read())                         # the rest

The binding calls the C library through ctypes; nothing is compiled. The
library is the file ZORVEX_LIBRARY names when that environment variable is
set (and then only that one), else a libzorvex.so* file in this package's
folder, else the library installed along with the package (cmake --install
notes its place), else whatever the system's loader finds
(ctypes.util.find_library("zorvex"), then "libzorvex.so.0"). It is loaded at
the first call that needs it, so importing never fails for want of it.
__version__ is the version of the library this package belongs to, which
zorvex.library_version() gives for the library loaded.

Every stream is 44100 Hz stereo; the arrays hold one row per sample frame,
left then right. The int32 words are exactly those `zorvex --raw` writes for
the same stream and switches; float32 is the library's words / 2^31 and
float64 the same quotient in double precision.

Errors the library reports raise ZorvexError, with the library's text and
the numeric code (the constants EINVAL ... EAGAIN below). On a damaged or
truncated stream Decoder.read returns the good frames first and the read
after them raises; zorvex.read raises, with the good frames in the
exception's `data`.
"""

__version__ = "0.3.0"

from ._decoder import CHANNELS, SAMPLE_RATE, Decoder, Info, ZorvexError, library_version, open, read, strerror
from ._feed import FeedDecoder, open_feed
from ._library import (EAGAIN, EBROKEN, EFORMAT, EHEADER, EINVAL, ENOMEM, EOPEN, EREAD, ESEEK, ESTATE,
                       ETRUNCATED)

__all__ = [
    "open", "read", "open_feed", "Decoder", "FeedDecoder", "Info", "ZorvexError", "strerror",
    "library_version", "SAMPLE_RATE", "CHANNELS",
    "EINVAL", "ENOMEM", "EOPEN", "EREAD", "EFORMAT", "EHEADER", "EBROKEN", "ETRUNCATED", "ESEEK",
    "ESTATE", "EAGAIN",
]
