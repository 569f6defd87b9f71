# SPDX-License-Identifier: BSD-3-Clause
"""Archives across processes and machines: process pools and Dask clusters
decode a tree that holds damaged streams. Every whole stream gives the
command line's words; every other comes back to the caller as the
ZorvexError it was, with its code, file and where its good frames end; and
nothing hangs (each wait has a timeout, far beyond what the work takes)."""

import concurrent.futures
import functools
import json
import multiprocessing
import shutil
import subprocess
import wave

import numpy as np
import pytest

import zorvex
from conftest import REPO, ZORVEX

EXAMPLE = REPO / "examples" / "convert_archive.py"
HOST = REPO / "python" / "tests" / "cluster_host.py"
TIMEOUT = 120


def packed24(words):
    return words.astype("<i4").view("u1").reshape(-1, 4)[:, 1:].tobytes()


def check_error(error, path, want):
    assert isinstance(error, zorvex.ZorvexError), repr(error)
    assert (error.code, error.filename) == (want["code"], str(path))
    assert (error.frame, error.frames, error.sample) == (want["frame"], want["frames"], want["sample"])
    assert error.version == want["version"]
    if want["sample"] is not None:
        assert error.detail == f"{want['message']}: at sample frame {want['sample']}"
    else:
        assert error.detail == want["message"]


def check_read(name, tree, want, outcome):
    """outcome: what zorvex.read(path, dtype="int32") gave in a worker, or the
    exception it raised."""
    if "words" in want:
        data, rate = outcome
        assert rate == 44100 and packed24(data) == want["words"], name
    else:
        check_error(outcome, tree / name, want)
        if want["good"] is not None:
            assert np.array_equal(outcome.data, want["good"]), name


READ = functools.partial(zorvex.read, dtype="int32")


def outcome_of(get):
    try:
        return get()
    except zorvex.ZorvexError as error:
        return error


@pytest.mark.parametrize("method", ["fork", "spawn"])
def test_a_multiprocessing_pool_returns_every_error_and_never_hangs(archive, method):
    tree, expected = archive
    names = sorted(expected)
    with multiprocessing.get_context(method).Pool(2) as pool:
        results = {name: pool.apply_async(READ, (str(tree / name),)) for name in names}
        for name, result in results.items():
            check_read(name, tree, expected[name], outcome_of(lambda: result.get(TIMEOUT)))
        # map gives the first error of the list, as the one it met.
        with pytest.raises(zorvex.ZorvexError) as caught:
            pool.map_async(READ, [str(tree / name) for name in names]).get(TIMEOUT)
        first = next(name for name in names if "words" not in expected[name])
        check_error(caught.value, tree / first, expected[first])


def test_a_process_pool_executor_returns_every_error_and_takes_more_work(archive):
    tree, expected = archive
    context = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(2, mp_context=context) as executor:
        futures = {executor.submit(READ, str(tree / name)): name for name in expected}
        done, pending = concurrent.futures.wait(futures, timeout=TIMEOUT)
        assert not pending
        for future in done:
            name = futures[future]
            check_read(name, tree, expected[name], future.exception() or future.result())
        # The errors broke nothing: the same pool decodes on.
        info = executor.submit(zorvex.info, str(tree / "a/sv5.zrq")).result(TIMEOUT)
        assert info.frames == len(expected["a/sv5.zrq"]["words"]) // 6


def decoded(target, fmt, bits):
    """The packed words of a WAVE or FLAC file."""
    if fmt == "wav":
        with wave.open(str(target)) as w:
            assert (w.getnchannels(), w.getsampwidth(), w.getframerate()) == (2, bits // 8, 44100)
            return w.readframes(w.getnframes())
    return subprocess.run(["flac", "-d", "-s", "-c", "--force-raw-format", "--endian=little", "--sign=signed",
                           str(target)], capture_output=True, check=True).stdout


def packed_words(path, bits):
    return subprocess.run([str(ZORVEX), "--quiet", "--bits", str(bits), "--pack", "--raw-le", str(path), "-"],
                          capture_output=True, check=True).stdout


@pytest.fixture
def dask_cluster(installed_python):
    """The address of a Dask cluster of two workers that runs in processes
    of the installed interpreter, as a cluster's machines would."""
    python, env = installed_python
    host = subprocess.Popen([str(python), str(HOST)], env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    try:
        yield host.stdout.readline().strip()
    finally:
        host.stdin.close()
        host.wait(TIMEOUT)


ENGINES = {
    "dask-scheduler": lambda cluster: ["--scheduler", cluster],
    "dask-local": lambda cluster: ["--workers", "2"],
    "process-pool": lambda cluster: ["--processes", "2"],
}


@pytest.mark.parametrize("engine, fmt, mirror, bits", [
    ("dask-scheduler", "wav", True, 24),
    ("dask-local", "flac", False, 24),
    ("process-pool", "flac", True, 16),
    ("process-pool", "wav", False, 16),
    ("process-pool", "wav", True, 32),
])
def test_the_archive_example_converts_every_whole_stream_and_reports_the_others(
        archive, installed_python, tmp_path, request, engine, fmt, mirror, bits):
    if engine.startswith("dask"):
        pytest.importorskip("distributed", reason="Dask's distributed is not installed (python3-distributed)")
    if fmt == "flac" and not shutil.which("flac"):
        pytest.skip("flac is not installed")
    cluster = request.getfixturevalue("dask_cluster") if engine == "dask-scheduler" else None
    tree, expected = archive
    music = tmp_path / "music"
    shutil.copytree(tree, music)
    out = tmp_path / "out"
    python, env = installed_python
    args = [str(python), str(EXAMPLE), *ENGINES[engine](cluster), "--format", fmt, "--bits", str(bits), "--json"]
    args += ["--out", str(out)] if mirror else []
    done = subprocess.run([*args, str(music)], env=env, capture_output=True, text=True, timeout=TIMEOUT,
                          cwd=tmp_path, check=False)
    assert done.returncode == 2, done.stderr  # as zorvex's: not every stream was converted
    lines = {line["file"]: line for line in map(json.loads, done.stdout.splitlines())}
    assert set(lines) == {str(music / name) for name in expected}
    for name, want in expected.items():
        line = lines[str(music / name)]
        target = (out if mirror else music) / (name[:-len(".zrq")] + "." + fmt)
        if "words" in want:
            words = want["words"] if bits == 24 else packed_words(music / name, bits)
            assert line == {"file": str(music / name), "status": "ok", "output": str(target),
                            "frames": len(want["words"]) // 6}
            assert decoded(target, fmt, bits) == words, name
        else:
            error = line["error"]
            assert line["status"] == "error" and error["type"] == "ZorvexError" and error["zorvex"], line
            assert (error["code"], error["filename"]) == (want["code"], str(music / name))
            assert (error["frame"], error["frames"], error["sample"]) == (want["frame"], want["frames"], want["sample"])
            assert error["version"] == want["version"]
            assert not target.exists() and not target.with_name(target.name + ".part").exists()
    if fmt == "flac":
        tags = subprocess.run(["metaflac", "--export-tags-to=-", str((out if mirror else music) / "a/sv4.flac")],
                              capture_output=True, text=True, check=True).stdout
        assert tags == "TITLE=Caf\xe9 No. 4\nARTIST=The Band\nALBUM=First\nDATE=1999\nCOMMENT=short\n" \
                       "TRACKNUMBER=7\nGENRE=Rock\n"
