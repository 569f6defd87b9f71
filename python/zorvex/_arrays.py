# SPDX-License-Identifier: BSD-3-Clause
"""The arrays reads fill: the dtypes, a caller's `out`, the conversion of the
library's words, and result arrays that grow and shrink in place.

A whole-stream read must not need more memory than its result. So the
result is allocated once at the size the stream says it has (an untouched
allocation costs no memory until it is written), the library writes into
it directly where it can (int32 words, float32), float64 and int16 are made
from the words a block at a time through a small scratch buffer, and what is
left over at the end is given back by shrinking the array in place (realloc,
which for an allocation of this size only unmaps the tail) instead of
copying the part that was filled. Growing an array may copy it (realloc
moves the pages of a large allocation where the system lets it, and copies
them where not; numpy zeroes the new rows), so a read grows its result only
when the stream gives more than it said it would, or when the system refused
the first reservation.
"""

import warnings

import numpy as np

# Words are 32-bit two's complement; full scale is 2^31.
WORD_SCALE = 2.0 ** -31

# Frames asked for at a time when the number left is not known, and the
# rows of the scratch buffer the converted dtypes go through: 512 KiB of
# int32 words.
CHUNK = 1 << 16

DTYPES = {
    np.dtype(np.float32): "float32",
    np.dtype(np.float64): "float64",
    np.dtype(np.int32): "int32",
    np.dtype(np.int16): "int16",
}


def dtype_name(dtype):
    try:
        name = DTYPES.get(np.dtype(dtype))
    except TypeError:
        name = None
    if name is None:
        raise ValueError(f"dtype must be one of {sorted(DTYPES.values())}, not {dtype!r}")
    return name


def looks_like_dtype(value):
    """A value that names a dtype rather than counts frames: a text, a type
    or a numpy dtype. (A count is an integer, which names no dtype.)"""
    return isinstance(value, (str, type, np.dtype))


def count_or_dtype(value, dtype, what, name):
    """The second positional argument of zorvex.read is frames, as in
    soundfile (and overlap for blocks); before 0.3 it was the dtype. A dtype
    found there is still taken, with a DeprecationWarning, when no dtype
    is given by name. Returns (value, dtype)."""
    if looks_like_dtype(value) and dtype is None:
        warnings.warn(f"{what}: the dtype as the second positional argument is deprecated; it is {name} now, "
                      "as in soundfile: write dtype=...", DeprecationWarning, stacklevel=3)
        return (-1 if name == "frames" else 0), value
    return value, dtype


def resolve_dtype(dtype, out):
    """The dtype's name, from dtype or from out (which must then agree);
    float32 when neither says."""
    if out is None:
        return dtype_name("float32" if dtype is None else dtype)
    check_out(out)
    name = dtype_name(out.dtype)
    if dtype is not None and dtype_name(dtype) != name:
        raise ValueError(f"out is an array of {name}, not of {np.dtype(dtype).name}")
    return name


def check_out(out):
    if not isinstance(out, np.ndarray):
        raise TypeError(f"out must be a numpy array, not {type(out).__name__}")
    if out.ndim != 2 or out.shape[1] != 2:
        raise ValueError(f"out must have the shape (frames, 2), not {out.shape}")
    if not out.flags.c_contiguous or not out.flags.writeable:
        raise ValueError("out must be a writable C-contiguous array")
    dtype_name(out.dtype)


def convert(words, into, name):
    """Stores int32 words as float64 (the same quotient words / 2^31 in
    double precision: exact) or int16 (the upper 16 bits). The words may be
    changed on the way."""
    if name == "float64":
        np.multiply(words, WORD_SCALE, out=into)
    else:
        np.right_shift(words, 16, out=words)
        np.copyto(into, words, casting="unsafe")


def new_rows(rows, dtype):
    """An uninitialized (rows, 2) array; where the system refuses to
    reserve that much, a smaller one that grow() enlarges as it fills."""
    try:
        return np.empty((rows, 2), dtype)
    except (MemoryError, ValueError):
        return np.empty((min(rows, CHUNK), 2), dtype)


def grow(array):
    """Doubles the rows of an array of our own (at least CHUNK more), which
    may copy it: the rare case, so that it happens a few times at most."""
    array.resize((len(array) + max(CHUNK, len(array)), 2), refcheck=False)


def shrink(array, rows):
    """Cuts an array of our own to its first rows, in place."""
    if rows < len(array):
        array.resize((rows, 2), refcheck=False)
    return array
