"""read, blocks, info, SoundFile (sigkit.open) against soundfile's calls of the same names on the
same files, for every encoding both read; and float32 in, float32 out for the processing calls."""

import io

import numpy as np
import pytest
import soundfile

import sigkit
from conftest import WRITABLE_ENCODINGS, make_signal

DTYPES = ["float64", "float32", "int32", "int16"]
# libsndfile's names for encodings it writes that sigkit decodes, beyond sigkit's own.
PEER_SUBTYPES = ["MS_ADPCM", "IMA_ADPCM"]


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    """Files of every encoding in 1 and 3 channels (IMA ADPCM: 1), sigkit's and libsndfile's,
    with samples past full scale in the float files."""
    folder = tmp_path_factory.mktemp("files")
    made = []
    for encoding in WRITABLE_ENCODINGS:
        for channels in ([1] if encoding == "ima_adpcm" else [1, 3]):
            path = str(folder / ("%s_%d.wav" % (encoding, channels)))
            x = make_signal(2501, channels, seed=channels)
            if encoding.startswith("float"):
                x[5:9] = [[1.5], [-1.5], [1.0 - 2.0 ** -30], [-2.0 ** -40]]
            sigkit.write(path, x, 22050, encoding)
            made.append(path)
    for subtype in PEER_SUBTYPES:
        for channels in (1, 2):
            path = str(folder / ("peer_%s_%d.wav" % (subtype, channels)))
            soundfile.write(path, 0.9 * make_signal(2999, channels, seed=channels), 32000, subtype=subtype)
            made.append(path)
    return made


def same(a, b):
    a, b = np.asarray(a), np.asarray(b)
    return a.dtype == b.dtype and a.shape == b.shape and a.tobytes() == b.tobytes()


def integer_dtypes_agree(path):
    """libsndfile scales float files to integers its own way (rounding, a full scale of
    2**n - 1); for them only the float dtypes are compared."""
    return not sigkit.info(path).encoding.startswith("float")


# (frames, start, stop) as soundfile takes them: the whole file, slices from either end,
# a count, empty and past-the-end spans.
SPANS = [(-1, 0, None), (-1, 100, None), (-1, 100, 1300), (-1, -700, -20), (500, 37, None), (0, 0, None),
         (-1, 2400, 99999), (-1, 1000, 10), (10 ** 6, 2000, None)]


def test_read_gives_what_soundfile_read_gives(files):
    for path in files:
        for dtype in DTYPES:
            if dtype.startswith("int") and not integer_dtypes_agree(path):
                continue
            for always_2d in (False, True):
                for frames, start, stop in SPANS:
                    expected, rate = soundfile.read(path, frames=frames, start=start, stop=stop, dtype=dtype,
                                                    always_2d=always_2d)
                    got, got_rate = sigkit.read(path, frames=frames, start=start, stop=stop, dtype=dtype,
                                                always_2d=always_2d)
                    assert got_rate == rate and same(got, expected), (path, dtype, always_2d, frames, start, stop)
    with pytest.raises(TypeError):
        sigkit.read(files[0], frames=10, stop=20)
    with pytest.raises(ValueError):
        sigkit.read(files[0], dtype="uint8")


def test_blocks_give_what_soundfile_blocks_give(files):
    cases = [(512, 0, 0, None), (512, 100, 0, None), (1000, 999, 0, None), (700, 0, 300, 2000), (64, 32, -100, None),
             (2501, 10, 0, None), (4096, 0, 0, None)]
    for path in files:
        for blocksize, overlap, start, stop in cases:
            for dtype in ("float64", "int16") if integer_dtypes_agree(path) else ("float32",):
                span = len(soundfile.read(path, start=start, stop=stop, dtype=dtype)[0])
                if span < blocksize and overlap:
                    # soundfile gives such a span `overlap` rows too long (the rest of its buffer):
                    # one block of the span is what is meant.
                    expected = [soundfile.read(path, start=start, stop=stop, dtype=dtype)[0]]
                else:
                    expected = list(soundfile.blocks(path, blocksize, overlap=overlap, start=start, stop=stop,
                                                     dtype=dtype))
                got = list(sigkit.blocks(path, blocksize, overlap=overlap, start=start, stop=stop, dtype=dtype))
                assert len(got) == len(expected), (path, blocksize, overlap, start, stop)
                assert all(same(g, e) for g, e in zip(got, expected)), (path, blocksize, overlap, start, stop)
    with pytest.raises(ValueError):
        next(sigkit.blocks(files[0], 100, overlap=100))


def test_info_has_soundfiles_attributes(files):
    for path in files:
        expected = soundfile.info(path)
        got = sigkit.info(path)
        assert (got.samplerate, got.channels, got.frames) == (expected.samplerate, expected.channels,
                                                            expected.frames), path
        assert got.duration == pytest.approx(expected.duration, rel=1e-12) and got.format == expected.format
        assert got["rate"] == got.rate == got.samplerate and got.encoding == got["encoding"]
        with pytest.raises(AttributeError):
            got.no_such_field


def test_a_soundfile_reads_seeks_and_tells_as_soundfiles_does(files):
    moves = [(0, io.SEEK_SET, 100), (-50, io.SEEK_CUR, 1), (-300, io.SEEK_END, 1000), (17, io.SEEK_SET, -1),
             (0, io.SEEK_END, 10)]
    for path in files:
        with sigkit.open(path) as ours, soundfile.SoundFile(path) as theirs:
            assert (ours.samplerate, ours.channels, ours.frames, len(ours), ours.format) == (
                theirs.samplerate, theirs.channels, theirs.frames, len(theirs), theirs.format)
            for offset, whence, count in moves:
                assert ours.seek(offset, whence) == theirs.seek(offset, whence), path
                assert same(ours.read(count, dtype="float32"), theirs.read(count, dtype="float32")), path
                assert ours.tell() == theirs.tell(), path
            ours.seek(0)
            theirs.seek(0)
            got = list(ours.blocks(300, overlap=20, frames=1000, always_2d=True))
            expected = list(theirs.blocks(300, overlap=20, frames=1000, always_2d=True))
            assert len(got) == len(expected) and all(same(g, e) for g, e in zip(got, expected)), path
            assert ours.tell() == theirs.tell()
            with pytest.raises(ValueError):
                ours.seek(ours.frames + 1)
            with pytest.raises(io.UnsupportedOperation):
                ours.write(np.zeros(3))
        assert ours.closed
        with pytest.raises(ValueError):
            ours.read(1)


def test_a_soundfile_writes_in_pieces_what_write_writes_whole(tmp_path):
    for encoding in WRITABLE_ENCODINGS:
        channels = 1 if encoding == "ima_adpcm" else 2
        x = make_signal(3000, channels, seed=4)
        whole = tmp_path / ("whole_%s.wav" % encoding)
        pieces = tmp_path / ("pieces_%s.wav" % encoding)
        sigkit.write(whole, x, 16000, encoding)
        with sigkit.open(pieces, "w", samplerate=16000, channels=channels, encoding=encoding) as f:
            for a, b in ((0, 1), (1, 1000), (1000, 1000), (1000, 3000)):
                f.write(x[a:b] if channels > 1 else x[a:b, 0])
            f.flush()
            assert f.tell() == f.frames > 0
        assert pieces.read_bytes() == whole.read_bytes(), encoding
        data, rate = soundfile.read(pieces, always_2d=True)
        assert rate == 16000 and data.shape[1] == channels
    with pytest.raises(ValueError):
        with sigkit.open(tmp_path / "wrong.wav", "w", samplerate=8000, channels=2) as f:
            f.write(np.zeros(10))
    with pytest.raises(TypeError):
        sigkit.open(tmp_path / "x.wav", "w")
    with pytest.raises(ValueError):
        sigkit.open(tmp_path / "x.wav", "w", samplerate=8000, channels=2, encoding="ms_adpcm")


def test_a_file_cut_short_reads_to_its_last_complete_frame(tmp_path):
    path = tmp_path / "short.wav"
    x = make_signal(1000, 2, seed=8)
    sigkit.write(path, x, 8000, "pcm_s16")
    path.write_bytes(path.read_bytes()[:-401])  # 100 frames and one byte gone
    whole, _ = soundfile.read(path, dtype="int16")
    for call in (lambda: sigkit.read(path, start=800, dtype="int16"),
                 lambda: sigkit.read(path, dtype="int16")):
        with pytest.raises(sigkit.AudioFileError) as raised:
            call()
        assert raised.value.status == "data_truncated"
        data, rate = raised.value.partial
        assert rate == 8000 and same(data, whole[len(whole) - len(data):])
    assert len(sigkit.read.__doc__) > 0 and len(whole) == 899


def test_float32_in_gives_float32_out_rounded_once():
    x = make_signal(4000, 2, seed=5).astype(np.float32)
    wide = x.astype(np.float64)
    h = sigkit.design_lowpass(0.2, 40)
    assert same(sigkit.resample(x, 44100, 48000), sigkit.resample(wide, 44100, 48000).astype(np.float32))
    assert same(sigkit.fir_filter(x, h), sigkit.fir_filter(wide, h).astype(np.float32))
    assert same(sigkit.fir_filter(x[:, 0], h), sigkit.fir_filter(wide[:, 0], h).astype(np.float32))
    ours, theirs = sigkit.Resampler(44100, 48000, 2), sigkit.Resampler(44100, 48000, 2)
    got = np.concatenate([ours.process(x[:1000]), ours.process(x[1000:]), ours.flush()])
    assert same(got, np.concatenate([theirs.process(wide), theirs.flush()]).astype(np.float32))
    # Anything else stays float64.
    assert sigkit.resample(x.astype(np.float16), 8000, 16000).dtype == np.float64
    assert sigkit.fir_filter([0.5, 0.25], h).dtype == np.float64
