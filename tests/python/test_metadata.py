"""Metadata through the module: sigkit.info gives it as a plain dict, sigkit.write takes that
dict back, byte for byte, text that is not UTF-8 included; a FLAC file takes the tags as Vorbis
comments, and what it cannot keep is refused by name."""

import json
import os
import re
import shutil
import subprocess

import numpy as np
import pytest

import sigkit
from conftest import FIXTURES, file_bytes, same_doubles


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


# Each tag id a FLAC file keeps, and the name ffprobe shows its Vorbis comment under (ffmpeg
# calls TRACKNUMBER "track").
FLAC_TAGS = {"INAM": "TITLE", "IART": "ARTIST", "IPRD": "ALBUM", "ICRD": "DATE", "IGNR": "GENRE",
             "ICMT": "COMMENT", "ITRK": "track", "ICOP": "COPYRIGHT", "ISFT": "ENCODER",
             "ITCH": "ENCODED_BY", "ILNG": "LANGUAGE"}


def test_flac_keeps_the_tags_as_vorbis_comments(tmp_path):
    samples = np.linspace(-0.5, 0.5, 1000)
    tags = [{"id": i, "text": "%s \u00e9t\u00e9 = %d" % (name, n)} for n, (i, name) in enumerate(FLAC_TAGS.items())]
    tagged = str(tmp_path / "tagged.flac")
    sigkit.write(tagged, samples, 44100, metadata={"tags": tags[:-1] + [{"id": "ILNG", "text": b"fr"}]})
    tags[-1]["text"] = "fr"
    m = sigkit.info(tagged)["metadata"]
    assert m == {"tags": tags, "broadcast": None, "ixml": None, "cues": [], "cue_texts": [],
                 "sampler": None, "instrument": None, "chunks": []}

    # What info gave writes the same bytes again; the samples are those of a file without tags,
    # and no tags (None, an empty dict or list, what info gives for such a file) is that file.
    plain = str(tmp_path / "plain.flac")
    sigkit.write(plain, samples, 44100)
    again = str(tmp_path / "again.flac")
    sigkit.write(again, sigkit.read(tagged)[0], 44100, metadata=m)
    assert file_bytes(again) == file_bytes(tagged)
    assert same_doubles(sigkit.read(tagged)[0], sigkit.read(plain)[0])
    for empty in [None, {}, {"tags": []}, sigkit.info(plain)["metadata"]]:
        sigkit.write(again, samples, 44100, format="flac", metadata=empty)
        assert file_bytes(again) == file_bytes(plain), empty

    ffprobe = shutil.which("ffprobe")
    if ffprobe is None:
        pytest.skip("ffprobe is not installed")
    shown = subprocess.run([ffprobe, "-v", "error", "-show_format", "-of", "json", tagged],
                           check=True, capture_output=True).stdout
    assert json.loads(shown)["format"]["tags"] == {FLAC_TAGS[t["id"]]: t["text"] for t in tags}


def test_what_flac_cannot_keep_is_refused_by_name_and_nothing_is_written(tmp_path):
    samples = np.zeros(4)
    path = str(tmp_path / "kept.flac")
    sigkit.write(path, samples, 8000)
    before = file_bytes(path)
    title = {"id": "INAM", "text": "a title"}
    for bad, named in [
        ({"tags": [title], "broadcast": {"description": "d"}}, "'broadcast' (a FLAC file keeps tags only)"),
        ({"ixml": "<x/>", "cues": [{"id": 1}], "cue_texts": [{"kind": "labl", "cue_id": 1, "text": "t"}],
          "sampler": {}, "instrument": {}, "chunks": [{"id": "abcd", "bytes": b""}]},
         "'ixml', 'cues', 'cue_texts', 'sampler', 'instrument', 'chunks' (a FLAC file keeps tags only)"),
        ({"tags": [title, {"id": "IENG", "text": "x"}]}, "tag 'IENG' (its id has no Vorbis comment name)"),
        ({"tags": [{"id": "ICMT", "text": b"odd \xff byte"}]}, "tag 'ICMT' (its text is not UTF-8"),
        ({"tags": [{"id": "INAM", "text": "odd \udcff byte"}]}, "tag 'INAM' (its text is not UTF-8"),
        ({"tags": [{"id": "IENG", "text": "x"}, {"id": "IART", "text": b"\xc0\x80"}], "chunks": [{"id": "abcd"}]},
         "'chunks' (a FLAC file keeps tags only); tag 'IENG' (its id has no Vorbis comment name); "
         "tag 'IART' (its text is not UTF-8"),
    ]:
        with pytest.raises(ValueError, match=re.escape(named)):
            sigkit.write(path, samples, 8000, metadata=bad)
        assert file_bytes(path) == before, named
    for name in ["refused.aiff", "refused.w64"]:
        with pytest.raises(ValueError, match="metadata is written to WAV, FLAC and AU files only"):
            sigkit.write(str(tmp_path / name), samples, 8000, metadata={"tags": [title]})
        assert not (tmp_path / name).exists()
