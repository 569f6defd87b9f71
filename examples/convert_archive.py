#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-3-Clause
"""Converts a tree of ZRQ streams to WAVE or FLAC files on a Dask cluster, or
in a pool of processes on this machine.

    convert_archive.py [--scheduler ADDRESS | --workers N | --processes N]
                       [--format wav|flac] [--bits 16|24|32] [--out DIR] [--json] TREE

Every stream under TREE (*.zrq) becomes NAME.wav or NAME.flac beside it
(music/a/x.zrq gives music/a/x.wav), or in a mirror of the tree under DIR
(--out out: out/a/x.wav). The words are those of `zorvex --bits BITS
--pack` (24 by default, the decoder's own word length); a FLAC file keeps
the stream's tag as Vorbis comments.

--scheduler runs on a Dask cluster already running (tcp://host:8786), on
whose workers zorvex is installed and the tree is at the same path;
--workers starts a Dask cluster of N processes on this machine (the
default, with one per processor); --processes uses a ProcessPoolExecutor of
N processes instead, for a machine without Dask (whose distributed package
is Debian's python3-distributed).

The workers are given paths, never decoders, and each writes its own
output: only a short result per stream travels back, or the error. A stream
that is damaged, cut short or no ZRQ stream gets no output file (what was
written of it is removed) and comes back as a ZorvexError with its code,
file and detail. One line per stream (or one JSON object with --json) says
how it went; the exit status is 0 when every stream was converted, 2 when
any was not, as zorvex's own.
"""

import argparse
import concurrent.futures
import functools
import json
import os
import subprocess
import sys
import wave

import numpy as np

import zorvex

# Frames per block: large enough that a worker spends its time in the
# library, not in Python, and small enough that memory stays flat.
BLOCK = 1 << 16

TAG_FIELDS = {"TITLE": "title", "ARTIST": "artist", "ALBUM": "album", "DATE": "year", "COMMENT": "comment",
              "TRACKNUMBER": "track", "GENRE": "genre"}


def packed(block, bits):
    """The block's samples as a WAVE file or flac's raw input carries them:
    little-endian, bits/8 bytes each (the upper bytes of the 32-bit words)."""
    if bits == 24:
        return np.asarray(block, "<i4").view("u1").reshape(-1, 4)[:, 1:].tobytes()
    # int16 (the upper 16 bits) or int32 words: already packed.
    return memoryview(np.asarray(block, "<i2" if bits == 16 else "<i4")).cast("B")


def flac_command(info, bits, target):
    tags = []
    for key, field in TAG_FIELDS.items():
        value = getattr(info, field)
        if value not in (None, "", "???"):
            tags += ["-T", f"{key}={value}"]
    return ["flac", "--silent", "--force", "--force-raw-format", "--endian=little", "--sign=signed",
            "--channels=2", f"--bps={bits}", "--sample-rate=44100", *tags, "-o", target, "-"]


def convert(path, target, fmt="wav", bits=24):
    """Decodes the stream at path into target (a .wav or .flac file), block
    by block; runs on a worker. Returns what the caller reports; raises the
    ZorvexError of a stream that does not decode to its end, after removing
    what was written."""
    part = target + ".part"
    os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
    frames = 0
    try:
        # One block filled again and again: nothing is allocated per block.
        block = np.empty((BLOCK, 2), np.int16 if bits == 16 else np.int32)
        with zorvex.open(path, bits=bits) as decoder:
            if fmt == "flac":
                encoder = subprocess.Popen(flac_command(decoder.info, bits, part), stdin=subprocess.PIPE)
                try:
                    for filled in decoder.blocks(out=block):
                        encoder.stdin.write(packed(filled, bits))
                        frames += len(filled)
                finally:
                    encoder.stdin.close()
                    if encoder.wait() != 0:
                        raise RuntimeError(f"flac ended with status {encoder.returncode} for {path}")
            else:
                with wave.open(part, "wb") as out:
                    out.setnchannels(2)
                    out.setsampwidth(bits // 8)
                    out.setframerate(44100)
                    for filled in decoder.blocks(out=block):
                        out.writeframes(packed(filled, bits))
                        frames += len(filled)
        os.replace(part, target)
    except BaseException:
        if os.path.exists(part):
            os.remove(part)
        raise
    return {"output": target, "frames": frames}


def jobs(tree, out, fmt):
    """(stream, output) for every *.zrq file under tree, in a stable order."""
    found = []
    for folder, dirs, files in os.walk(tree):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(".zrq"):
                path = os.path.join(folder, name)
                base = os.path.join(out, os.path.relpath(path, tree)) if out else path
                found.append((path, base[:-len(".zrq")] + "." + fmt))
    return found


def run(submit, as_completed, work, fmt, bits):
    """Submits one conversion per stream and yields (path, result or
    exception) as they finish. submit and as_completed are a Dask client's
    (client.submit, distributed.as_completed) or those of a
    concurrent.futures executor."""
    futures = {submit(convert, path, target, fmt, bits): path for path, target in work}
    for future in as_completed(futures):
        error = future.exception()
        yield futures[future], (future.result() if error is None else error)


def report(path, outcome, as_json):
    if as_json:
        line = {"file": path, "status": "error" if isinstance(outcome, BaseException) else "ok"}
        if isinstance(outcome, BaseException):
            line["error"] = {"type": type(outcome).__name__, "zorvex": isinstance(outcome, zorvex.ZorvexError),
                             "text": str(outcome)}
            for name in ("code", "filename", "detail", "sample", "frame", "frames", "version"):
                line["error"][name] = getattr(outcome, name, None)
        else:
            line.update(outcome)
        print(json.dumps(line), flush=True)
    elif isinstance(outcome, BaseException):
        print(f"{path}: {type(outcome).__name__}: {outcome}", flush=True)
    else:
        print(f"{path}: ok, {outcome['frames']} sample frames in {outcome['output']}", flush=True)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    engine = parser.add_mutually_exclusive_group()
    engine.add_argument("--scheduler", metavar="ADDRESS", help="a running Dask scheduler")
    engine.add_argument("--workers", type=int, metavar="N", help="a local Dask cluster of N worker processes")
    engine.add_argument("--processes", type=int, metavar="N", help="a ProcessPoolExecutor of N processes")
    parser.add_argument("--format", choices=["wav", "flac"], default="wav")
    parser.add_argument("--bits", type=int, choices=[16, 24, 32], default=24)
    parser.add_argument("--out", metavar="DIR", help="write into a mirror of the tree under DIR")
    parser.add_argument("--json", action="store_true", help="one JSON object per stream")
    parser.add_argument("tree")
    args = parser.parse_args(argv)
    # A remote cluster's workers do not share this process's folder.
    tree = os.path.abspath(args.tree) if args.scheduler else args.tree
    work = jobs(tree, args.out and (os.path.abspath(args.out) if args.scheduler else args.out), args.format)

    failed = 0
    if args.processes:
        with concurrent.futures.ProcessPoolExecutor(args.processes) as executor:
            for path, outcome in run(executor.submit, concurrent.futures.as_completed, work, args.format, args.bits):
                report(path, outcome, args.json)
                failed += isinstance(outcome, BaseException)
    else:
        from distributed import Client, LocalCluster, as_completed

        if args.scheduler:
            cluster, client = None, Client(args.scheduler)
        else:
            cluster = LocalCluster(n_workers=args.workers or os.cpu_count(), threads_per_worker=1,
                                   dashboard_address=None)
            client = Client(cluster)
        try:
            # pure=False: a stream converted again is converted again.
            submit = functools.partial(client.submit, pure=False)
            for path, outcome in run(submit, as_completed, work, args.format, args.bits):
                report(path, outcome, args.json)
                failed += isinstance(outcome, BaseException)
        finally:
            client.close()
            if cluster is not None:
                cluster.close()
    return 2 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
