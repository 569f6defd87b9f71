# SPDX-License-Identifier: BSD-3-Clause
"""A whole-stream read needs the memory of its result and little more, for
every dtype and every kind of source: the peak resident memory of a process
that reads (its high-water mark, as ru_maxrss gives it), against the bytes
of what it read."""

import hashlib
import json
import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

from conftest import cli_words, encode

PROBE = pathlib.Path(__file__).with_name("memory_probe.py")

# The result plus 5 %, plus this much for the interpreter's own objects, the
# scratch buffer of the converted dtypes (512 KiB) and the input pages an
# mmap or a pipe brings in. A copy of the result would be 100 % more.
SLACK = 3 << 20

pytestmark = [
    pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads the peak from Linux's /proc/self"),
    pytest.mark.skipif("asan" in os.environ.get("LD_PRELOAD", ""),
                       reason="the sanitizer's shadow memory and quarantine are no memory of the binding"),
]


@pytest.fixture(scope="module")
def minute(tmp_path_factory):
    """A stream of 60 seconds (21 MB of int32 words, 2.6 million sample
    frames), at a low quality so that its 150 KB of input weigh nothing."""
    return encode(["--sv", "7", "--quality", "1", "--demo", "60"], tmp_path_factory.mktemp("long") / "minute.zrq")


def test_a_whole_read_needs_no_more_memory_than_its_result(minute):
    words = cli_words(minute)
    assert len(words) == 60 * 44100
    expected = {
        "int32": words,
        "float32": (words / 2.0**31).astype(np.float32),
        "float64": words / 2.0**31,
        "int16": (words >> 16).astype(np.int16),
    }
    digests = {dtype: hashlib.sha256(memoryview(np.ascontiguousarray(a))).hexdigest() for dtype, a in expected.items()}
    # glibc's allocator, left to itself, keeps a freed block of this size for
    # the next one, where a copy made by a read could hide; with a fixed
    # threshold it gives every large block back at once, so that what the
    # process holds before each read is what it held before the first.
    env = dict(os.environ, GLIBC_TUNABLES="glibc.malloc.mmap_threshold=131072")
    done = subprocess.run([sys.executable, str(PROBE), str(minute)], env=env, capture_output=True, text=True,
                          timeout=300, check=False)
    assert done.returncode == 0, done.stderr
    reads = [json.loads(line) for line in done.stdout.splitlines()]
    assert {(r["source"], r["dtype"]) for r in reads} == {
        (s, d) for s in ("path", "bytes", "file", "mmap", "pipe", "feed") for d in expected}
    for r in reads:
        case = f"{r['source']} {r['dtype']}: {r['peak'] - r['before']} bytes for a result of {r['bytes']}"
        assert r["bytes"] == expected[r["dtype"]].nbytes, case
        assert r["sha256"] == digests[r["dtype"]], case
        assert r["owndata"], case
        assert r["peak"] - r["before"] <= 1.05 * r["bytes"] + SLACK, case
