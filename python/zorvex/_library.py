# SPDX-License-Identifier: BSD-3-Clause
"""Finding and loading libzorvex, and the ctypes view of its C API.

The declarations here follow include/zorvex.h one for one; a structure that
differs from the C one by a byte would make zrq_get_info write past it, so
ZrqInfo keeps every field, the reserved room included, in the header's order
(as ZrqErrorDetail does).
"""

import ctypes
import ctypes.util
import glob
import os
import sys
import threading

# The library's file: zorvex.dll on Windows (beside its import library
# libzorvex.dll.a, which Python does not use), libzorvex.so.0 elsewhere.
WINDOWS = sys.platform == "win32"
LIBRARY_FILE = "zorvex.dll" if WINDOWS else "libzorvex.so.0"

# The header's error codes.
OK = 0
EINVAL = -1
ENOMEM = -2
EOPEN = -3
EREAD = -4
EFORMAT = -5
EHEADER = -6
EBROKEN = -7
ETRUNCATED = -8
ESEEK = -9
ESTATE = -10
EAGAIN = -11

# The header's option numbers.
OPT_SCALE = 1
OPT_CLIP = 2
OPT_BITS = 3
OPT_DITHER = 4
OPT_SHAPE = 5

READ_FUNC = ctypes.CFUNCTYPE(ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
SEEK_FUNC = ctypes.CFUNCTYPE(ctypes.c_longlong, ctypes.c_void_p, ctypes.c_longlong, ctypes.c_int)


class ZrqIo(ctypes.Structure):
    _fields_ = [("read", READ_FUNC), ("seek", SEEK_FUNC)]


class ZrqInfo(ctypes.Structure):
    _fields_ = [
        ("stream_version", ctypes.c_int),
        ("frame_count", ctypes.c_uint32),
        ("length", ctypes.c_uint64),
        ("length_exact", ctypes.c_int),
        ("sample_rate", ctypes.c_int),
        ("channels", ctypes.c_int),
        ("bitrate_kbps", ctypes.c_double),
        ("profile", ctypes.c_int),
        ("profile_label", ctypes.c_char_p),
        ("intensity_stereo", ctypes.c_int),
        ("mid_side", ctypes.c_int),
        ("max_band", ctypes.c_int),
        ("peak_level", ctypes.c_int),
        ("clip_factor", ctypes.c_double),
        ("has_tag", ctypes.c_int),
        # Byte arrays rather than c_char arrays: ctypes would cut those at
        # the first zero byte and hand out bytes, hiding what the tag holds.
        ("title", ctypes.c_ubyte * 31),
        ("artist", ctypes.c_ubyte * 31),
        ("album", ctypes.c_ubyte * 31),
        ("year", ctypes.c_ubyte * 5),
        ("comment", ctypes.c_ubyte * 31),
        ("track", ctypes.c_int),
        ("genre_label", ctypes.c_char_p),
        # Since 0.3, in what was the reserved room: the texts as data.
        ("profile_name", ctypes.c_char_p),
        ("genre", ctypes.c_char_p),
        ("title_utf8", ctypes.c_char_p),
        ("artist_utf8", ctypes.c_char_p),
        ("album_utf8", ctypes.c_char_p),
        ("year_utf8", ctypes.c_char_p),
        ("comment_utf8", ctypes.c_char_p),
        ("genre_index", ctypes.c_int),
        ("reserved", ctypes.c_ubyte * (64 - 7 * ctypes.sizeof(ctypes.c_char_p) - ctypes.sizeof(ctypes.c_int))),
    ]


class ZrqErrorDetail(ctypes.Structure):
    _fields_ = [
        ("error", ctypes.c_int),
        ("version", ctypes.c_int),
        ("max_band", ctypes.c_int),
        ("frame_count", ctypes.c_uint32),
        ("frame", ctypes.c_uint32),
        ("decoded_size", ctypes.c_uint32),
        ("stored_size", ctypes.c_uint32),
        ("good_length", ctypes.c_uint64),
        ("message", ctypes.c_char * 160),
        ("reserved", ctypes.c_ubyte * 32),
    ]


_PROTOTYPES = {
    "zrq_open_file": (ctypes.c_void_p, [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]),
    "zrq_open_memory": (ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int)]),
    "zrq_open_callbacks": (ctypes.c_void_p, [ctypes.POINTER(ZrqIo), ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]),
    "zrq_open_file_ex": (ctypes.c_void_p, [ctypes.c_char_p, ctypes.c_uint, ctypes.POINTER(ctypes.c_int)]),
    "zrq_open_memory_ex": (ctypes.c_void_p, [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_uint,
                                              ctypes.POINTER(ctypes.c_int)]),
    "zrq_open_callbacks_ex": (ctypes.c_void_p, [ctypes.POINTER(ZrqIo), ctypes.c_void_p, ctypes.c_uint,
                                                 ctypes.POINTER(ctypes.c_int)]),
    "zrq_open_feed": (ctypes.c_void_p, [ctypes.POINTER(ctypes.c_int)]),
    "zrq_feed": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]),
    "zrq_feed_end": (ctypes.c_int, [ctypes.c_void_p]),
    "zrq_close": (None, [ctypes.c_void_p]),
    "zrq_get_info": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(ZrqInfo)]),
    "zrq_find_length": (ctypes.c_int, [ctypes.c_void_p]),
    "zrq_set_option": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_int, ctypes.c_double]),
    "zrq_read_s32": (ctypes.c_long, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]),
    "zrq_read_float": (ctypes.c_long, [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]),
    "zrq_seek": (ctypes.c_int, [ctypes.c_void_p, ctypes.c_uint64]),
    "zrq_tell": (ctypes.c_uint64, [ctypes.c_void_p]),
    "zrq_last_error": (ctypes.c_int, [ctypes.c_void_p, ctypes.POINTER(ZrqErrorDetail)]),
    "zrq_clipped_words": (ctypes.c_uint64, [ctypes.c_void_p]),
    "zrq_strerror": (ctypes.c_char_p, [ctypes.c_int]),
    "zrq_version": (ctypes.c_char_p, []),
    "zrq_kernel_name": (ctypes.c_char_p, []),
}

_lock = threading.Lock()
_lib = None


def _package_copies():
    """The library next to this module: zorvex.dll on Windows; elsewhere the
    libzorvex.so* files, the plain name first, then the versioned names,
    shortest (libzorvex.so.0) before longer ones."""
    here = os.path.dirname(os.path.abspath(__file__))
    if WINDOWS:
        dll = os.path.join(here, LIBRARY_FILE)
        return [dll] if os.path.exists(dll) else []
    names = glob.glob(os.path.join(here, "libzorvex.so*"))
    return sorted(names, key=lambda p: (len(os.path.basename(p)), p))


def _installed_copy():
    """The library installed along with this package by "cmake --install",
    which leaves a note of its place (relative to this folder); none for a
    package installed otherwise."""
    try:
        from . import _installed
    except ImportError:
        return []
    here = os.path.dirname(os.path.abspath(__file__))
    return [os.path.normpath(os.path.join(here, _installed.LIBRARY))]


def _load():
    # A ZORVEX_LIBRARY that is set but does not load is an error, not a
    # reason to pick up some other copy silently.
    path = os.environ.get("ZORVEX_LIBRARY")
    if path:
        return ctypes.CDLL(path, use_errno=True)
    tried = []
    candidates = _package_copies() + _installed_copy()
    # On Windows find_library looks along PATH for zorvex.dll and gives its
    # full path: Python (3.8 and later) loads a DLL named without a folder
    # from the system's folders and the program's own only.
    found = ctypes.util.find_library("zorvex")
    if found:
        candidates.append(found)
    candidates.append(LIBRARY_FILE)
    for candidate in candidates:
        try:
            return ctypes.CDLL(candidate, use_errno=True)
        except OSError as error:
            tried.append(f"{candidate}: {error}")
    named = "zorvex.dll" if WINDOWS else "libzorvex.so"
    raise OSError(f"libzorvex not found (set ZORVEX_LIBRARY to the path of {named}); tried "
                  + "; ".join(tried))


def library():
    """The loaded library with its prototypes set; loaded at the first call."""
    global _lib
    with _lock:
        if _lib is None:
            lib = _load()
            for name, (restype, argtypes) in _PROTOTYPES.items():
                function = getattr(lib, name)
                function.restype = restype
                function.argtypes = argtypes
            _lib = lib
        return _lib
