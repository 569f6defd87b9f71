# SPDX-License-Identifier: BSD-3-Clause
"""zorvex: decoding ZRQ compressed audio into numpy arrays, over libzorvex.

    import zorvex
    data, rate = zorvex.read("song.zrq")            # (n, 2) float32, 44100
    words, rate = zorvex.read("song.zrq", dtype="int32", bits=16, shape=True)
    last, rate = zorvex.read("song.zrq", start=-44100)   # the last second
    print(zorvex.info("song.zrq").duration)

    with zorvex.open("song.zrq") as decoder:
        print(decoder.info.title, decoder.frames)
        decoder.seek(44100)
        for block in decoder.blocks(65536, dtype="int32"):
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
zorvex.library_version() gives for the library loaded; zorvex.kernel_name()
says which of its kernels the processor runs.

Every stream is 44100 Hz stereo; the arrays hold one row per sample frame,
left then right. The int32 words are exactly those `zorvex --raw` writes for
the same stream and switches (the low bits below the output word length are
zero, except in a word at positive full scale, 0x7FFFFFFF at every word
length); float32 is the library's words / 2^31 and float64 the same
quotient in double precision.

The calls have the shape of soundfile's (read, blocks, info, and the
decoder's frames, seek, tell, read and blocks), so that code written for it
reads ZRQ streams with few changes; beyond them, sources may also be bytes,
any buffer, an mmap or a pipe, and the command line's options apply.

Errors the library reports raise ZorvexError, with the library's text, the
numeric code (the constants EINVAL ... EAGAIN below), the file and where in
the stream; a file that cannot be opened also raises as FileNotFoundError,
PermissionError or IsADirectoryError. Every error pickles, so it reaches
the parent of a process pool or a Dask client intact. On a damaged or
truncated stream Decoder.read returns the good frames first and the read
after them raises; zorvex.read raises, with the good frames in the
exception's `data`. A Decoder cannot be pickled: give workers paths.
"""

__version__ = "0.3.0"

from ._decoder import CHANNELS, SAMPLE_RATE, Decoder, Info, blocks, info, kernel_name, library_version, open, read
from ._errors import ZorvexError, strerror
from ._feed import FeedDecoder, open_feed
from ._library import (EAGAIN, EBROKEN, EFORMAT, EHEADER, EINVAL, ENOMEM, EOPEN, EREAD, ESEEK, ESTATE,
                       ETRUNCATED)

__all__ = [
    "open", "read", "blocks", "info", "open_feed", "Decoder", "FeedDecoder", "Info", "ZorvexError", "strerror",
    "library_version", "kernel_name", "SAMPLE_RATE", "CHANNELS",
    "EINVAL", "ENOMEM", "EOPEN", "EREAD", "EFORMAT", "EHEADER", "EBROKEN", "ETRUNCATED", "ESEEK",
    "ESTATE", "EAGAIN",
]
