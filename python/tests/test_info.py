# SPDX-License-Identifier: BSD-3-Clause
"""Decoder.info against the command line's stream line, the encoder's
settings and the tags the streams were given."""

import dataclasses
import re

import pytest

import zorvex
from conftest import ENCODER_ARGS, TAGS, run_cli

STREAM_LINE = re.compile(r"(\d+\.\d) kbps, +(\d+) Frames, .*StreamVersion (\d), Profile (.*?)\r?$", re.M)
TAG_FIELDS = ("title", "artist", "album", "year", "comment", "track", "genre", "genre_index")


@pytest.mark.parametrize("tagged", [False, True], ids=["plain", "tag"])
@pytest.mark.parametrize("sv", sorted(ENCODER_ARGS))
def test_info_fields(streams, sv, tagged):
    path = streams[f"sv{sv}-tag" if tagged else f"sv{sv}"]
    words, status, console = run_cli(path)
    assert status == 0
    kbps, frames, version, profile = STREAM_LINE.search(console).groups()
    args = ENCODER_ARGS[sv]

    with zorvex.open(path) as decoder:
        info = decoder.info
    assert info.stream_version == int(version) == sv
    assert info.frame_count == int(frames)
    assert f"{info.bitrate_kbps:.1f}" == kbps
    assert profile == "n.a." and info.profile == -1 and info.profile_name is None
    assert info.length == len(words) and info.length_exact is True
    assert (info.sample_rate, info.channels) == (44100, 2)
    assert info.mid_side == ("--ms" in args)
    assert info.intensity_stereo == ("--intensity" in args)
    assert info.max_band == (int(args[args.index("--maxband") + 1]) if "--maxband" in args else 31)
    if sv == 7:
        assert 0 < info.peak_level <= 65535 and info.clip_factor > 0
    else:
        assert (info.peak_level, info.clip_factor) == (0, 0.0)

    assert info.has_tag is tagged
    fields = {name: getattr(info, name) for name in TAG_FIELDS}
    assert fields == (TAGS[sv][1] if tagged else dict.fromkeys(TAG_FIELDS))
    with pytest.raises(dataclasses.FrozenInstanceError):
        info.title = "changed"
