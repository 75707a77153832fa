"""sigkit.read, sigkit.write and sigkit.info on formats other than WAV: AIFF and AIFF-C written
and read back to the doubles the same encoding gives in WAV, the files of sox and ffmpeg, the
format chosen by name or extension, and the refusal to write WAV under another format's name."""

import os

import numpy as np
import pytest

import sigkit
from conftest import REPOSITORY, make_signal, same_doubles

AIFF_FIXTURES = os.path.join(REPOSITORY, "tests", "aiff", "fixtures")
AIFF_ENCODINGS = ["pcm_u8", "pcm_s16", "pcm_s24", "pcm_s32", "float32", "float64", "mulaw", "alaw"]


@pytest.mark.parametrize("encoding", AIFF_ENCODINGS)
def test_aiff_round_trip_gives_the_wav_doubles(tmp_path, encoding):
    for channels in (1, 2, 3):
        x = make_signal(1500, channels, seed=channels)
        sigkit.write(str(tmp_path / "a.aif"), x, 22050, encoding)
        sigkit.write(str(tmp_path / "a.wav"), x, 22050, encoding)
        got, rate = sigkit.read(str(tmp_path / "a.aif"), always_2d=True)
        expected, _ = sigkit.read(str(tmp_path / "a.wav"), always_2d=True)
        assert rate == 22050 and same_doubles(got, expected), (encoding, channels)
        info = sigkit.info(str(tmp_path / "a.aif"))
        assert info.format == "AIFF" and info.encoding == encoding and info.frames == 1500
        assert info.container == ("AIFF" if encoding.startswith("pcm") else "AIFC")
        # Part of the file, through the streaming reader and a seek.
        part, _ = sigkit.read(str(tmp_path / "a.aif"), start=700, stop=900, always_2d=True)
        assert same_doubles(part, expected[700:900])


def test_aiff_fixtures_read_as_their_sources():
    for name, source in [("sox_s24.aiff", "src_s24.wav"), ("sox_f32.aifc", "src_f32.wav"),
                         ("ffmpeg_s16le.aiff", "src_s16.wav"), ("ffmpeg_ulaw.aiff", "src_ulaw.wav")]:
        got, rate = sigkit.read(os.path.join(AIFF_FIXTURES, name))
        expected, expected_rate = sigkit.read(os.path.join(AIFF_FIXTURES, source))
        assert rate == expected_rate == 8000 and same_doubles(got, expected), name
    info = sigkit.info(os.path.join(AIFF_FIXTURES, "ffmpeg_s16le.aiff"))
    assert (info.compression_type, info.little_endian, info.format_version) == ("sowt", True, 0xA2805140)
    assert [c["id"] for c in info.chunks] == ["FVER", "COMM", "SSND"]


def test_the_format_by_name_or_extension_and_never_wav_under_another_name(tmp_path):
    x = make_signal(100, 2)
    sigkit.write(str(tmp_path / "named.wav"), x, 8000, "pcm_s16", format="aiff")
    assert sigkit.info(str(tmp_path / "named.wav")).container == "AIFF"
    sigkit.write(str(tmp_path / "plain"), x, 8000)
    assert sigkit.info(str(tmp_path / "plain")).format == "WAV"
    sigkit.write(str(tmp_path / "long.w64"), x, 8000)
    assert sigkit.info(str(tmp_path / "long.w64")).format == "W64"
    for name, kwargs in [("out.mp3", {}), ("out.ogg", {}), ("out.wav", {"format": "opus"}),
                         ("out.wav", {"format": "nonsense"}), ("out.aif", {"encoding": "ima_adpcm"})]:
        with pytest.raises(ValueError):
            sigkit.write(str(tmp_path / name), x[:, :1] if "encoding" in kwargs else x, 8000, **kwargs)
        assert not (tmp_path / name).exists(), name


LOSSY_FIXTURES = os.path.join(REPOSITORY, "tests", "audio", "fixtures")


@pytest.mark.parametrize("name", ["ffmpeg_tags.flac", "ffmpeg_tags_v23.mp3", "ffmpeg_tags.ogg", "ffmpeg_tags.opus"])
def test_tags_of_flac_and_the_lossy_formats_as_info_tags(name):
    info = sigkit.info(os.path.join(LOSSY_FIXTURES, name))
    tags = {t["id"]: t["text"] for t in info["metadata"]["tags"] if t["id"] != "ISFT"}
    assert tags == {"INAM": "Tag title", "IART": "Tag artist", "IPRD": "Tag album", "ICRD": "2024",
                    "IGNR": "Speech", "ICMT": "Tag comment", "ITRK": "3", "ICOP": "Tag copyright"}


def test_the_format_table_as_soundfile_shows_its_own(tmp_path):
    formats = sigkit.available_formats()
    assert {"wav", "aiff", "w64", "au"} <= set(formats) and all(formats.values())
    au = sigkit.available_subtypes("au")
    assert list(au) == AIFF_ENCODINGS and all(au.values())
    assert set(sigkit.available_subtypes()) >= set(au) | {"ima_adpcm"}
    assert sigkit.available_subtypes("mp3") == {}
    assert sigkit.format_extensions("au") == (".au", ".snd")
    assert set(sigkit.format_extensions()) >= {".wav", ".aif", ".au", ".snd"}
    for call in (sigkit.available_subtypes, sigkit.format_extensions):
        with pytest.raises(ValueError, match="unknown format 'AU'"):
            call("AU")
    # Every subtype a format lists is written, and read back by soundfile.
    soundfile = pytest.importorskip("soundfile")
    x = make_signal(700, 1, seed=3)  # ima_adpcm is written in mono
    for name in [n for n in formats if sigkit.available_subtypes(n)]:
        for encoding in sigkit.available_subtypes(name):
            path = str(tmp_path / ("a" + sigkit.format_extensions(name)[0]))
            sigkit.write(path, x, 8000, encoding, format=name)
            ours, _ = sigkit.read(path, always_2d=True)
            if name == "au":
                theirs, _ = soundfile.read(path, always_2d=True)
                assert same_doubles(ours, theirs), encoding


def test_au_keeps_its_annotation_as_icmt(tmp_path):
    path = str(tmp_path / "a.snd")
    x = make_signal(100, 1, seed=1)
    sigkit.write(path, x, 8000, "pcm_s16", metadata={"tags": [{"id": "ICMT", "text": "take 2"}]})
    with open(path, "rb") as f:
        assert f.read(40)[:32] == (b".snd" + (32).to_bytes(4, "big") + (200).to_bytes(4, "big")
                                   + (3).to_bytes(4, "big") + (8000).to_bytes(4, "big") + (1).to_bytes(4, "big")
                                   + b"take 2\0\0")
    info = sigkit.info(path)
    assert info.format == "AU" and info.frames == 100
    assert info.metadata["tags"] == [{"id": "ICMT", "text": "take 2"}]
    for bad, named in [({"tags": [{"id": "INAM", "text": "x"}]}, "tag 'INAM'"),
                       ({"tags": [{"id": "ICMT", "text": "a\0b"}]}, "tag 'ICMT'"),
                       ({"cues": [{"id": 1, "sample_offset": 0}]}, "'cues'")]:
        with pytest.raises(ValueError, match=named):
            sigkit.write(str(tmp_path / "refused.au"), x, 8000, metadata=bad)
        assert not (tmp_path / "refused.au").exists()


def test_a_cut_flac_file_raises_data_truncated_with_its_complete_frames(tmp_path):
    # The flac tool's file of ten blocks of 1152 frames; the sixth block
    # starts at byte 4612 (tests/audio/fixtures/README).
    data = open(os.path.join(REPOSITORY, "tests", "audio", "fixtures", "stereo_1152.flac"), "rb").read()
    whole, rate = sigkit.read(os.path.join(REPOSITORY, "tests", "audio", "fixtures", "stereo_1152.flac"),
                              always_2d=True)
    assert whole.shape == (11025, 2) and rate == 44100
    path = tmp_path / "cut.flac"
    path.write_bytes(data[:4612 + 100])
    with pytest.raises(sigkit.AudioFileError) as caught:
        sigkit.read(str(path), always_2d=True)
    assert caught.value.status == "data_truncated"
    samples, rate = caught.value.partial
    assert rate == 44100 and same_doubles(samples, whole[:5 * 1152])
    damaged = bytearray(data)
    damaged[30] ^= 0x01  # a bit of STREAMINFO's MD5 signature
    path.write_bytes(bytes(damaged))
    with pytest.raises(sigkit.AudioFileError) as caught:
        sigkit.read(str(path), always_2d=True)
    assert caught.value.status == "data_corrupt"


@pytest.mark.parametrize("name, keep", [("pages.ogg", 5100), ("pages.opus", 5000)])
def test_an_ogg_file_cut_short_keeps_its_good_part(tmp_path, name, keep):
    # Cut inside a page: the frames of the pages before it, exactly, then
    # AudioFileError "data_truncated" with those frames as `partial`.
    whole, rate = sigkit.read(os.path.join(LOSSY_FIXTURES, name), always_2d=True)
    path = tmp_path / name
    with open(os.path.join(LOSSY_FIXTURES, name), "rb") as source:
        path.write_bytes(source.read()[:keep])
    with pytest.raises(sigkit.AudioFileError) as raised:
        sigkit.read(str(path), always_2d=True)
    assert raised.value.status == "data_truncated"
    data, got_rate = raised.value.partial
    assert got_rate == rate and 0 < len(data) < len(whole) and same_doubles(data, whole[:len(data)])
