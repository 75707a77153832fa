"""sigkit.read against libsndfile (through soundfile) on every encoding both read: files that
sigkit writes, files that libsndfile writes, and the fixtures of other writers."""

import glob
import os

import numpy as np
import soundfile

import sigkit
from conftest import FIXTURES, WRITABLE_ENCODINGS, make_signal, same_doubles

# libsndfile's names for the encodings it writes into WAV files that sigkit decodes.
SOUNDFILE_SUBTYPES = ["PCM_U8", "PCM_16", "PCM_24", "PCM_32", "FLOAT", "DOUBLE", "ULAW", "ALAW", "IMA_ADPCM",
                      "MS_ADPCM"]


def compare(path):
    expected, expected_rate = soundfile.read(path, dtype="float64", always_2d=True)
    x, rate = sigkit.read(path, always_2d=True)
    assert same_doubles(x, expected) and rate == expected_rate, path


def test_files_sigkit_writes_read_as_libsndfile_reads_them(tmp_path):
    for encoding in WRITABLE_ENCODINGS:
        for channels in ([1] if encoding == "ima_adpcm" else [1, 2, 5]):
            path = str(tmp_path / ("%s_%d.wav" % (encoding, channels)))
            sigkit.write(path, make_signal(3001, channels, seed=channels), 44100, encoding)
            compare(path)


def test_files_libsndfile_writes_read_as_libsndfile_reads_them(tmp_path):
    for subtype in SOUNDFILE_SUBTYPES:
        for channels in (1, 2):
            path = str(tmp_path / ("%s_%d.wav" % (subtype, channels)))
            soundfile.write(path, 0.9 * make_signal(2999, channels, seed=channels), 32000, subtype=subtype)
            assert sigkit.info(path)["encoding"] != "unsupported", path
            compare(path)


def test_files_of_other_writers_read_as_libsndfile_reads_them():
    compared = 0
    for path in sorted(glob.glob(os.path.join(FIXTURES, "*.wav"))):
        try:
            soundfile.info(path)
        except RuntimeError:
            continue  # a layout libsndfile does not open
        if os.path.basename(path) == "data_size_zero.wav":
            # The one known difference: libsndfile takes the data size 0 at its word, sigkit
            # as the mark of a writer that could not seek back.
            continue
        try:
            compare(path)
        except sigkit.AudioFileError as error:
            # A short file: its complete frames, as libsndfile reads them.
            assert error.status == "data_truncated", path
            assert same_doubles(error.partial[0], soundfile.read(path, dtype="float64", always_2d=True)[0]), path
        compared += 1
    assert compared >= 15


def test_sox_pipe_output_reads_whole_as_libsndfile_reads_it():
    # sox marks the unknown length of a pipe with the data size 0x7FFFF000: read to the end,
    # without an exception, every frame libsndfile reads.
    paths = sorted(glob.glob(os.path.join(FIXTURES, "sox_pipe*.wav")))
    assert len(paths) >= 6
    for path in paths:
        assert sigkit.info(path)["length_unknown"] is True, path
        compare(path)


def test_an_encoding_sigkit_does_not_decode_is_described_and_refused(tmp_path):
    path = str(tmp_path / "gsm.wav")
    soundfile.write(path, np.zeros(1600), 8000, subtype="GSM610")
    assert sigkit.info(path)["encoding"] == "unsupported"
    try:
        sigkit.read(path, always_2d=True)
    except sigkit.AudioFileError as error:
        assert error.status == "unsupported_encoding"
    else:
        raise AssertionError("read() took a GSM 6.10 file")
