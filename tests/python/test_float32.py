"""float32 results: read(..., dtype="float32") of every format and resample of float32 input give
exactly the float64 results rounded once, with the same shapes, errors and partial frames, and
float32 arguments widen exactly whatever their layout."""

import glob
import os

import numpy as np
import pytest

import sigkit
from conftest import REPOSITORY, make_signal

FIXTURE_FILES = sorted(glob.glob(os.path.join(REPOSITORY, "tests", "audio", "fixtures", "*.*")) +
                       glob.glob(os.path.join(REPOSITORY, "tests", "aiff", "fixtures", "*.ai*")) +
                       glob.glob(os.path.join(REPOSITORY, "tests", "wav", "fixtures", "*.w*")))


def same(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


def narrowed(x):
    with np.errstate(over="ignore"):
        return np.asarray(x).astype(np.float32)


@pytest.fixture(scope="module")
def written(tmp_path_factory):
    """Files sigkit writes in each format it writes, mono and stereo, with values past full scale,
    at the float limits and between floats in the float64 ones."""
    folder = tmp_path_factory.mktemp("written")
    x = make_signal(40000, 2, seed=4)
    x[5:13, 0] = [1.5, -1e300, 1e300, np.inf, np.nan, -0.0, 5e-324, 1.0 + 2.0 ** -40]
    made = []
    for name, encoding in [("f64.wav", "float64"), ("s16.wav", "pcm_s16"), ("f64.w64", "float64"),
                           ("f64.au", "float64"), ("s24.aiff", "pcm_s24"), ("s16.flac", "pcm_s16")]:
        if name.endswith(".flac") and "flac" not in sigkit.available_formats():
            continue
        for channels in (1, 2):
            path = str(folder / ("%d_%s" % (channels, name)))
            sigkit.write(path, x[:, :channels], 44100, encoding)
            made.append(path)
    return made


def assert_float32_read_matches(path):
    """read(path, dtype="float32") against read(path) rounded: the values and shape, or the same
    exception, status, errno and partial frames."""
    try:
        wide, rate = sigkit.read(path, always_2d=True)
    except OSError as error:
        with pytest.raises(type(error)) as caught:
            sigkit.read(path, dtype="float32", always_2d=True)
        got = caught.value
        assert (getattr(got, "status", None), got.errno) == (getattr(error, "status", None), error.errno), path
        partial = getattr(error, "partial", None)
        if partial is None:
            assert getattr(got, "partial", None) is None, path
        else:
            assert got.partial[1] == partial[1] and same(got.partial[0], narrowed(partial[0])), path
        return
    for always_2d in (False, True):
        small, small_rate = sigkit.read(path, dtype="float32", always_2d=always_2d)
        expected = narrowed(wide if always_2d or wide.shape[1] > 1 else wide[:, 0])
        assert small_rate == rate and same(small, expected), (path, always_2d)


def test_read_as_float32_is_the_doubles_rounded_once(written):
    for path in FIXTURE_FILES + written:
        assert_float32_read_matches(path)
    with sigkit.open(written[0]) as f:  # the streaming reader's blocks, through the same conversion
        assert same(f.read(1000, dtype="float32", always_2d=True), narrowed(sigkit.read(written[0], always_2d=True)[0][:1000]))


def test_files_cut_short_or_unreadable_fail_alike_in_float32(tmp_path, written):
    cases = []
    for path in written:
        contents = open(path, "rb").read()
        cuts = [len(contents) // 3, len(contents) - 7]
        header = sigkit.info(path)
        if "data_offset" in header:  # no frame at all, part of one, whole frames only
            cuts += [header["data_offset"] + n for n in (0, 3, 16 * 8 * header["channels"])]
        for cut in cuts:
            damaged = str(tmp_path / ("cut%d_%s" % (cut, os.path.basename(path))))
            with open(damaged, "wb") as f:
                f.write(contents[:cut])
            cases.append(damaged)
    junk = str(tmp_path / "junk.bin")
    with open(junk, "wb") as f:
        f.write(bytes(range(256)) * 8)
    cases += [junk, str(tmp_path / "missing.wav"), str(tmp_path)]
    for path in cases:
        assert_float32_read_matches(path)


def test_float32_arguments_widen_exactly_in_every_layout():
    x = make_signal(30001, 3, seed=9).astype(np.float32)
    x[:4, 0] = [np.float32(2.0 ** -149), np.inf, -np.inf, np.nan]
    wide = x.astype(np.float64)
    variants = {"contiguous": x, "fortran": np.asfortranarray(x), "big-endian": x.astype(">f4"),
                "read-only": np.frombuffer(x.tobytes(), np.float32).reshape(x.shape)}
    for name, v in variants.items():
        for threads in (1, 3):
            expected = sigkit.resample(wide, 44100, 48000, threads=threads)
            if v.dtype == np.float32:  # a non-native order gives float64, as any other type does
                expected = narrowed(expected)
            assert same(sigkit.resample(v, 44100, 48000, threads=threads), expected), (name, threads)
    strided = x[::2, 1]
    assert same(sigkit.resample(strided, 8000, 11025), narrowed(sigkit.resample(wide[::2, 1], 8000, 11025)))
    assert same(sigkit.fir_filter(x, [0.5, 0.25]), narrowed(sigkit.fir_filter(wide, [0.5, 0.25])))
    assert sigkit.resample(np.zeros((0, 2), np.float32), 44100, 48000).shape == (0, 2)


def test_float32_resampling_is_the_whole_signal_call_rounded_for_every_length_and_pair():
    # One thread takes float32 input a block at a time; the block size is 16384 frames.
    pairs = [(44100, 48000, "high"), (48000, 44100, "quick"), (96000, 8000, "very_high"), (8000, 44100, "medium"),
             (16000, 16000, "high")]
    for frames in (0, 1, 5, 16383, 16384, 16385, 40000):
        x = make_signal(frames, 2, seed=frames).astype(np.float32)
        for in_rate, out_rate, quality in pairs:
            for signal in (x, x[:, 0].copy()):
                expected = narrowed(sigkit.resample(signal.astype(np.float64), in_rate, out_rate, quality))
                got = sigkit.resample(signal, in_rate, out_rate, quality)
                assert same(got, expected), (frames, in_rate, out_rate, quality, signal.ndim)
    x = np.zeros((10, 2), np.float32)
    for bad in [dict(in_rate=0, out_rate=48000), dict(in_rate=44100, out_rate=-1), dict(quality="best"),
                dict(in_rate=1, out_rate=2 ** 31 - 1)]:
        arguments = dict(in_rate=44100, out_rate=48000, quality="high")
        arguments.update(bad)
        with pytest.raises(ValueError) as caught:
            sigkit.resample(x.astype(np.float64), **arguments)
        with pytest.raises(ValueError) as small:
            sigkit.resample(x, **arguments)
        assert str(small.value) == str(caught.value), bad

