# SPDX-License-Identifier: BSD-3-Clause
"""Decoding in threads with the Python binding: the speed-up of T threads
over one, by the size of the blocks each read asks for (and for whole-file
reads), on the streams given. Run by bench/python_scale.sh.

    python_threads.py REPETITIONS STREAM...

The library decodes without the interpreter lock; what a read does in
Python (the call, the array) holds it, so small blocks serialize the
threads. Prints, per block size, the best wall time of REPETITIONS runs at
1, 4 and 8 threads and the speed-up against one thread.
"""

import concurrent.futures
import sys
import time

import zorvex


def decode(path, blocksize):
    if blocksize is None:
        return len(zorvex.read(path, dtype="int32")[0])
    frames = 0
    with zorvex.open(path) as decoder:
        for block in decoder.blocks(blocksize, dtype="int32"):
            frames += len(block)
    return frames


def best_time(paths, threads, blocksize, repetitions):
    best = float("inf")
    for _ in range(repetitions):
        start = time.perf_counter()
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            frames = sum(pool.map(lambda p: decode(p, blocksize), paths))
        best = min(best, time.perf_counter() - start)
    return best, frames


def main(repetitions, *paths):
    repetitions = int(repetitions)
    print(f"{len(paths)} streams; best of {repetitions} runs")
    print(f"{'blocks':>12} {'1 thread':>10} {'4 threads':>16} {'8 threads':>16}")
    for blocksize in (1024, 4096, 16384, 65536, 262144, None):
        single, frames = best_time(paths, 1, blocksize, repetitions)
        cells = [f"{single:8.3f} s"]
        for threads in (4, 8):
            seconds, _ = best_time(paths, threads, blocksize, repetitions)
            cells.append(f"{seconds:8.3f} s {single / seconds:4.2f}x")
        name = "whole file" if blocksize is None else str(blocksize)
        print(f"{name:>12} " + " ".join(f"{c:>16}" for c in cells) + f"   ({frames} frames)")


if __name__ == "__main__":
    main(*sys.argv[1:])
