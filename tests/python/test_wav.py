"""sigkit.info, sigkit.read and sigkit.write: the library's doubles and bytes through the
module, round trips, conversions of the arrays given, and the exceptions of every failure."""

import errno
import glob
import os
import pathlib
import pickle

import numpy as np
import pytest

import sigkit
from conftest import FIXTURES, WRITABLE_ENCODINGS, chunk, file_bytes, fmt_chunk, make_signal, same_doubles, wave_file


def written_files(folder):
    """One file per encoding that write() writes and per channel count it takes (1 to 3)."""
    paths = []
    for encoding in WRITABLE_ENCODINGS:
        for channels in ([1] if encoding == "ima_adpcm" else [1, 2, 3]):
            path = os.path.join(folder, "%s_%d.wav" % (encoding, channels))
            sigkit.write(path, make_signal(1500, channels, seed=channels), 22050, encoding)
            paths.append(path)
    return paths


def test_read_gives_the_doubles_of_the_library(tmp_path, library):
    paths = written_files(str(tmp_path)) + sorted(glob.glob(os.path.join(FIXTURES, "*.wav")))
    for path in paths:
        message, rate, expected = library.read_wav(path)
        if message == "success":
            x, got_rate = sigkit.read(path, always_2d=True)
            assert same_doubles(x, expected) and got_rate == rate, path
        else:
            # The library's refusal, as an exception; a short file's frames come with it.
            with pytest.raises(sigkit.AudioFileError) as caught:
                sigkit.read(path, always_2d=True)
            assert caught.value.strerror == message, path
            if caught.value.status == "data_truncated":
                assert same_doubles(caught.value.partial[0], expected), path


def test_write_then_read_is_a_projection_and_exact_on_the_grid(tmp_path):
    # Every encoding but IMA ADPCM maps each value to one it stores; storing that value again
    # gives it back exactly, and values on an integer encoding's grid come through unchanged.
    x = np.concatenate([np.linspace(-1.2, 1.2, 5001), [0.0, -0.0, 1.0, -1.0, 1e-300]])
    path = str(tmp_path / "f.wav")
    grids = {"pcm_u8": 8, "pcm_s16": 16, "pcm_s24": 24, "pcm_s32": 32}
    for encoding in WRITABLE_ENCODINGS:
        if encoding == "ima_adpcm":
            continue
        sigkit.write(path, x, 8000, encoding)
        once, _ = sigkit.read(path, always_2d=True)
        sigkit.write(path, once, 8000, encoding)
        twice, _ = sigkit.read(path, always_2d=True)
        assert same_doubles(once, twice), encoding
        if encoding in grids:
            bits = grids[encoding]
            codes = np.arange(-2 ** (bits - 1), 2 ** (bits - 1)) if bits <= 16 else \
                np.r_[-2 ** (bits - 1), -1, 0, 1, 2 ** (bits - 1) - 1,
                      np.random.default_rng(bits).integers(-2 ** (bits - 1), 2 ** (bits - 1), 20000)]
            grid = codes / 2.0 ** (bits - 1)
            sigkit.write(path, grid, 8000, encoding)
            assert same_doubles(sigkit.read(path, always_2d=True)[0][:, 0], grid), encoding
    special = np.array([np.inf, -np.inf, np.nan, -0.0, 5e-324, 1e308])
    sigkit.write(path, special, 8000, "float64")
    assert same_doubles(sigkit.read(path, always_2d=True)[0][:, 0], special)


def test_shapes_channels_and_rate_come_back(tmp_path):
    path = str(tmp_path / "f.wav")
    x = make_signal(999, 3)
    sigkit.write(path, x, 12345, "float64")
    y, rate = sigkit.read(path, always_2d=True)
    assert same_doubles(y, x) and rate == 12345
    header = sigkit.info(path)
    assert (header["channels"], header["rate"], header["frames"], header["encoding"]) == (3, 12345, 999, "float64")

    sigkit.write(path, x[:, 0], 8000, "float64")  # 1-D: one channel
    y, _ = sigkit.read(path, always_2d=True)
    assert y.shape == (999, 1) and same_doubles(y[:, 0], x[:, 0])

    sigkit.write(path, np.zeros((0, 2)), 8000)  # no frames
    y, _ = sigkit.read(path, always_2d=True)
    assert y.shape == (0, 2)


def test_arrays_of_other_layouts_and_types_are_converted(tmp_path):
    x = make_signal(2000, 2)
    sigkit.write(str(tmp_path / "plain.wav"), x, 16000, "pcm_s24")
    plain = file_bytes(str(tmp_path / "plain.wav"))
    strided = np.zeros((2000, 4))
    strided[:, ::2] = x
    variants = {
        "fortran": np.asfortranarray(x),
        "strided": strided[:, ::2],
        "transposed": np.ascontiguousarray(x.T).T,
        "big-endian": x.astype(">f8"),
        "list": x.tolist(),
    }
    for name, variant in variants.items():
        path = str(tmp_path / (name + ".wav"))
        sigkit.write(path, variant, 16000, "pcm_s24")
        assert file_bytes(path) == plain, name
    # float32 and float16 arrays: exactly their values as doubles.
    for small in (np.float32, np.float16):
        path = str(tmp_path / "small.wav")
        sigkit.write(path, x.astype(small), 16000, "float64")
        assert same_doubles(sigkit.read(path, always_2d=True)[0], x.astype(small).astype(np.float64))


@pytest.mark.parametrize("samples, error, words", [
    (np.zeros(10, dtype=np.int16), TypeError, "int16"),
    (np.zeros(10, dtype=np.complex128), TypeError, "complex128"),
    (np.zeros(10, dtype=np.longdouble), TypeError, "float128"),
    (["a", "b"], TypeError, "floating-point"),
    (np.zeros((2, 2, 2)), ValueError, "3-D"),
    (np.zeros((10, 0)), ValueError, "0 columns"),
])
def test_arrays_that_cannot_be_samples_are_refused(tmp_path, samples, error, words):
    path = tmp_path / "f.wav"
    with pytest.raises(error, match=words):
        sigkit.write(path, samples, 8000)
    assert not path.exists()


@pytest.mark.parametrize("rate, encoding, channels, words", [
    (0, "pcm_s16", 1, "rate"),
    (-8000, "pcm_s16", 1, "rate"),
    (2 ** 31, "pcm_s16", 1, "rate"),
    (8000, "pcm_s12", 1, "unknown encoding"),
    (8000, "ms_adpcm", 1, "encoding"),
    (8000, "ima_adpcm", 2, "encoding"),
    (8000, "unsupported", 1, "unknown encoding"),
])
def test_bad_write_arguments_raise_value_error_and_touch_nothing(tmp_path, rate, encoding, channels, words):
    path = tmp_path / "f.wav"
    with pytest.raises(ValueError, match=words):
        sigkit.write(path, np.zeros((10, channels)), rate, encoding)
    assert not path.exists()


def test_paths_of_every_kind(tmp_path):
    x = make_signal(100, 1)
    for path in (tmp_path / "a.wav", str(tmp_path / "b.wav"), os.fsencode(str(tmp_path / "c.wav")),
                 str(tmp_path / "naïve ünïcode.wav")):
        sigkit.write(path, x, 8000)
        assert sigkit.read(path, always_2d=True)[0].shape == (100, 1)
        assert sigkit.info(path)["frames"] == 100
    for function in (sigkit.read, sigkit.info):
        with pytest.raises(ValueError, match="NUL"):
            function(str(tmp_path / "a.wav") + "\0x")
        with pytest.raises(TypeError):
            function(3)
    with pytest.raises(ValueError, match="NUL"):
        sigkit.write("a\0.wav", x, 8000)


def test_file_errors_are_os_errors_with_the_path(tmp_path):
    missing = str(tmp_path / "missing.wav")
    for function in (sigkit.read, sigkit.info):
        with pytest.raises(FileNotFoundError) as caught:
            function(missing)
        assert caught.value.errno == errno.ENOENT and caught.value.filename == missing
        assert "the file could not be opened" in str(caught.value)
        with pytest.raises(IsADirectoryError) as caught:
            function(str(tmp_path))
        assert caught.value.filename == str(tmp_path)
    with pytest.raises(IsADirectoryError):
        sigkit.write(tmp_path, np.zeros(4), 8000)
    with pytest.raises(FileNotFoundError):
        sigkit.write(tmp_path / "no" / "such" / "folder.wav", np.zeros(4), 8000)
    if os.path.exists("/dev/full"):
        with pytest.raises(OSError) as caught:
            sigkit.write("/dev/full", np.zeros(100000), 8000)
        assert caught.value.errno == errno.ENOSPC and "could not be written" in str(caught.value)
    if os.geteuid() != 0:
        locked = tmp_path / "locked.wav"
        sigkit.write(locked, np.zeros(4), 8000)
        locked.chmod(0)
        with pytest.raises(PermissionError):
            sigkit.read(locked, always_2d=True)


def test_a_truncated_file_raises_and_hands_over_its_complete_frames(tmp_path):
    path = str(tmp_path / "f.wav")
    x = make_signal(1000, 2)
    sigkit.write(path, x, 8000, "pcm_s16")
    whole, _ = sigkit.read(path, always_2d=True)
    data = file_bytes(path)
    # 300 whole frames and half of the next.
    header_size = len(data) - 1000 * 4
    with open(path, "wb") as f:
        f.write(data[:header_size + 300 * 4 + 2])
    assert sigkit.info(path)["truncated"] is True
    with pytest.raises(sigkit.AudioFileError) as caught:
        sigkit.read(path, always_2d=True)
    error = caught.value
    assert isinstance(error, OSError) and error.status == "data_truncated" and error.filename == path
    assert str(error) == "the file holds fewer samples than its header says: %r" % path
    samples, rate = error.partial
    assert same_doubles(samples, whole[:300]) and rate == 8000
    copy = pickle.loads(pickle.dumps(error))
    assert (type(copy), copy.status, copy.filename, str(copy)) == (sigkit.AudioFileError, error.status, path, str(error))
    # The former name is the same class, so callers that catch it keep working.
    assert sigkit.WavError is sigkit.AudioFileError


def test_files_sigkit_cannot_read_raise_audio_file_error_with_the_status(tmp_path):
    gsm = wave_file(fmt_chunk(0x31, 1, 8000, 0, 65), chunk(b"data", bytes(65 * 4)))
    cases = {
        "header_truncated": wave_file(fmt_chunk(1, 1, 8000, 16, 2), chunk(b"data", bytes(8)))[:30],
        "unexpected_layout": b"OggS" + bytes(60),
        "invalid_header": wave_file(fmt_chunk(1, 0, 8000, 16, 2), chunk(b"data", bytes(8))),
        "unsupported_encoding": gsm,
    }
    for status, contents in cases.items():
        path = tmp_path / (status + ".wav")
        path.write_bytes(contents)
        with pytest.raises(sigkit.AudioFileError) as caught:
            sigkit.read(path, always_2d=True)
        assert caught.value.status == status and caught.value.errno is None
        assert caught.value.filename == str(path)
    # A file of an encoding sigkit does not decode is still described.
    header = sigkit.info(tmp_path / "unsupported_encoding.wav")
    assert (header["encoding"], header["format_tag"], header["data_size"]) == ("unsupported", 0x31, 65 * 4)


def test_info_describes_the_container_and_the_chunks():
    header = sigkit.info(os.path.join(FIXTURES, "trailing_chunks.wav"))
    ids = [c["id"] for c in header["chunks"]]
    assert header["container"] == "RIFF" and ids[:2] == ["fmt ", "data"] and len(ids) == header["chunk_count"] > 2
    assert all(set(c) == {"id", "offset", "size"} for c in header["chunks"])
    assert sigkit.info(os.path.join(FIXTURES, "bw64.wav"))["container"] == "BW64"
    assert sigkit.info(os.path.join(FIXTURES, "ffmpeg_rf64.wav"))["container"] == "RF64"
    w64 = sigkit.info(os.path.join(FIXTURES, "ffmpeg_float.w64"))
    assert (w64["container"], w64.format, w64["encoding"], w64["frames"]) == ("W64", "W64", "float32", 160)
    assert sigkit.info(os.path.join(FIXTURES, "data_size_ffffffff.wav"))["length_unknown"] is True
    assert set(header) == {
        "container", "encoding", "channels", "rate", "frames", "chunks", "chunk_count", "bits_per_sample",
        "valid_bits", "format_tag", "sub_format_tag", "channel_mask", "block_align", "samples_per_block",
        "data_offset", "data_size", "length_unknown", "truncated", "metadata"}


def test_results_own_the_library_buffer(tmp_path):
    path = str(tmp_path / "f.wav")
    sigkit.write(path, make_signal(3000, 2), 8000)
    x, _ = sigkit.read(path, always_2d=True)
    # Handed over with a capsule that frees it, not copied into a NumPy allocation.
    assert type(x.base).__name__ == "PyCapsule"
    assert x.flags.c_contiguous and x.flags.writeable and x.dtype == np.float64
    x[:] = 0.5  # the caller's to change
    del x
