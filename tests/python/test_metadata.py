"""Metadata through the module: sigkit.info gives it as a plain dict, sigkit.write takes that
dict back, byte for byte, text that is not UTF-8 included."""

import os

import numpy as np
import pytest

import sigkit
from conftest import FIXTURES, file_bytes


def every_kind():
    return {
        "tags": [{"id": "INAM", "text": "Titre \u00e9t\u00e9"}, {"id": "ICMT", "text": b"odd \xff bytes"}],
        "broadcast": {"description": "A description", "originator": "sigkit", "originator_reference": "REF",
                      "origination_date": "2026-12-14", "origination_time": "21:00:00",
                      "time_reference": 2**32 + 5, "version": 2, "umid": bytes(range(64)),
                      "loudness_value": -2300, "coding_history": "A=PCM,F=48000,W=16,M=mono\r\n"},
        "ixml": "<BWFXML/>",
        "cues": [{"id": 1, "sample_offset": 10}, {"id": 2, "sample_offset": 90, "position": 91}],
        "cue_texts": [{"kind": "labl", "cue_id": 1, "text": "one"},
                      {"kind": "ltxt", "cue_id": 2, "text": "region", "sample_length": 5, "purpose": "rgn "}],
        "sampler": {"sample_period": 20833, "loops": [{"cue_id": 1, "start": 10, "end": 90, "play_count": 2}],
                    "sampler_data": b"\x01\x02"},
        "instrument": {"unshifted_note": 64, "fine_tune": -3},
        "chunks": [{"id": "abcd", "bytes": b"xyz"}, {"id": "id3 ", "bytes": b"ID3", "after_data": True}],
    }


def test_written_metadata_reads_back_and_writes_back_to_the_same_bytes(tmp_path):
    samples = np.linspace(-0.5, 0.5, 100)
    first = str(tmp_path / "first.wav")
    sigkit.write(first, samples, 48000, metadata=every_kind())
    m = sigkit.info(first)["metadata"]
    assert m["tags"] == [{"id": "INAM", "text": "Titre \u00e9t\u00e9"},
                         {"id": "ICMT", "text": "odd \udcff bytes"}]  # the byte that is not UTF-8, kept
    assert m["broadcast"]["time_reference"] == 2**32 + 5 and m["broadcast"]["umid"] == bytes(range(64))
    assert m["broadcast"]["loudness_value"] == -2300 and m["broadcast"]["loudness_range"] == 0
    assert [(c["id"], c["sample_offset"], c["position"]) for c in m["cues"]] == [(1, 10, 10), (2, 90, 91)]
    assert m["cue_texts"][1] == {"kind": "ltxt", "cue_id": 2, "text": "region", "sample_length": 5,
                                 "purpose": "rgn ", "country": 0, "language": 0, "dialect": 0, "code_page": 0}
    assert m["sampler"]["loops"][0]["start"] == 10 and m["sampler"]["sampler_data"] == b"\x01\x02"
    assert m["instrument"]["fine_tune"] == -3 and m["instrument"]["high_note"] == 127
    assert m["chunks"] == [{"id": "abcd", "bytes": b"xyz", "after_data": False},
                           {"id": "id3 ", "bytes": b"ID3", "after_data": True}]
    assert m["ixml"] == "<BWFXML/>"

    with sigkit.open(first) as f:
        assert f.info.metadata == m

    second = str(tmp_path / "second.wav")
    sigkit.write(second, sigkit.read(first)[0], 48000, metadata=m)
    assert file_bytes(second) == file_bytes(first)

    # Without metadata (None or left out) the bytes are those of before.
    plain = str(tmp_path / "plain.wav")
    sigkit.write(plain, samples, 48000)
    sigkit.write(second, samples, 48000, metadata=None)
    assert file_bytes(second) == file_bytes(plain)
    assert sigkit.info(plain)["metadata"] == {"tags": [], "broadcast": None, "ixml": None, "cues": [],
                                              "cue_texts": [], "sampler": None, "instrument": None, "chunks": []}


def test_fixture_metadata_and_bad_metadata(tmp_path):
    m = sigkit.info(os.path.join(FIXTURES, "sndfile_metadata.wav"))["metadata"]
    assert [t["text"] for t in m["tags"]] == ["A libsndfile title", "A libsndfile comment"]
    assert [c["sample_offset"] for c in m["cues"]] == [10, 150]
    path = str(tmp_path / "refused.wav")
    for bad, error in [({"tags": [{"id": "TOOLONG", "text": "x"}]}, ValueError),
                       ({"tags": [{"id": "INAM", "text": 3}]}, TypeError),
                       ({"chunks": [{"id": "data", "bytes": b""}]}, ValueError),
                       ({"broadcast": {"description": "d" * 257}}, ValueError),
                       ({"broadcast": {"umid": b"short"}}, ValueError),
                       ("not a dict", TypeError)]:
        with pytest.raises(error):
            sigkit.write(path, np.zeros(4), 8000, metadata=bad)
        assert not os.path.exists(path)
