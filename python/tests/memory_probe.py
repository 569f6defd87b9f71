# SPDX-License-Identifier: BSD-3-Clause
"""Decodes one stream from every kind of source into every dtype and says,
per read, how far the process's peak resident memory rose above what it
held just before: run by test_memory.py in a process of its own.

    memory_probe.py STREAM

Prints one JSON object per read: source, dtype, the result's bytes, the
resident bytes before the read, the peak during it, whether the result owns
its memory, and a SHA-256 of its bytes.

The peak is the kernel's high-water mark of the process's resident memory
(VmHWM), which ru_maxrss reports too; but ru_maxrss also keeps the peak of
the process this one was forked from (a test runner of a few hundred MB),
across the exec. Before each read the mark is set back to what the process
holds (/proc/self/clear_refs), so that each peak is that read's own.
"""

import hashlib
import json
import mmap
import os
import sys
import threading

import zorvex


def status(field):
    with open("/proc/self/status") as lines:
        for line in lines:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024  # kB


def reset_peak():
    with open("/proc/self/clear_refs", "w") as clear:
        clear.write("5")


def pipe_of(data):
    """The reading end of a real pipe, which a thread fills with data."""
    r, w = os.pipe()

    def write():
        with os.fdopen(w, "wb") as out:
            out.write(data)

    threading.Thread(target=write, daemon=True).start()
    return os.fdopen(r, "rb")


def main(path):
    with open(path, "rb") as f:
        data = f.read()

    def fed(dtype):
        decoder = zorvex.open_feed()
        decoder.feed(data)
        decoder.end()
        return lambda: decoder.read(dtype=dtype)

    def mapped(dtype):
        f = open(path, "rb")
        view = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        return lambda: zorvex.read(view, dtype=dtype)[0]

    def piped(dtype):
        source = pipe_of(data)
        return lambda: zorvex.read(source, dtype=dtype)[0]

    sources = {
        "path": lambda dtype: lambda: zorvex.read(path, dtype=dtype)[0],
        "bytes": lambda dtype: lambda: zorvex.read(data, dtype=dtype)[0],
        "file": lambda dtype: lambda: zorvex.read(open(path, "rb"), dtype=dtype)[0],
        "mmap": mapped,
        "pipe": piped,
        "feed": fed,
    }
    # A first small decode loads the library and warms up what it touches.
    zorvex.read(data, frames=1000)
    for name, make in sources.items():
        for dtype in ("int16", "int32", "float32", "float64"):
            read = make(dtype)  # the source is ready before the count starts
            reset_peak()
            before = status("VmRSS")
            result = read()
            after = status("VmHWM")
            print(json.dumps({"source": name, "dtype": dtype, "bytes": result.nbytes, "before": before,
                              "peak": after, "owndata": bool(result.flags.owndata),
                              "sha256": hashlib.sha256(memoryview(result)).hexdigest()}), flush=True)
            del result, read


if __name__ == "__main__":
    main(sys.argv[1])
