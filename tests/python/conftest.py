"""Shared helpers of the Python module's tests.

CTest runs these tests with the module's folder on PYTHONPATH and the paths that the build
knows in the environment: SIGKIT_LIBRARY_REFERENCE (the C++ helper that prints what the library
itself gives), SIGKIT_BUILD_DIR and SIGKIT_CMAKE (for the install test), SIGKIT_COMMAND (the
`sigkit` command, when the build has one).
"""

import os
import struct
import subprocess

import numpy as np
import pytest

REPOSITORY = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURES = os.path.join(REPOSITORY, "tests", "wav", "fixtures")
CORPUS_SCRIPT = os.path.join(REPOSITORY, "examples", "python", "resample_corpus.py")

# Every encoding that sigkit.write writes (IMA ADPCM in mono only).
WRITABLE_ENCODINGS = ["pcm_u8", "pcm_s16", "pcm_s24", "pcm_s32", "float32", "float64", "mulaw", "alaw",
                      "ima_adpcm"]


def environment_path(name):
    value = os.environ.get(name)
    if not value:
        pytest.fail("%s is not set: run these tests through CTest (ctest -L python)" % name)
    return value


def same_doubles(a, b):
    """Bit for bit: dtype, shape and every byte (so -0.0 and NaN payloads count)."""
    a, b = np.asarray(a), np.asarray(b)
    return a.dtype == b.dtype == np.float64 and a.shape == b.shape and a.tobytes() == b.tobytes()


def make_signal(frames, channels, seed=1):
    """Frames x channels of float64 in -1 .. 1, a different signal per channel and seed, with
    the limits and zero among them; 1-D for channels=None."""
    rng = np.random.default_rng(seed)
    shape = (frames,) if channels is None else (frames, channels)
    x = rng.uniform(-1.0, 1.0, size=shape)
    if frames >= 3:
        x[:3] = np.reshape([-1.0, 0.0, 1.0], (3,) + (1,) * (x.ndim - 1))
    return x


class LibraryReference:
    """The C++ library on the same input, through tests/python/library_reference.cpp."""

    def __init__(self, program, folder):
        self.program = program
        self.folder = folder

    def _run(self, *args):
        return subprocess.run([self.program, *map(str, args)], capture_output=True, text=True)

    def read_wav(self, path):
        """(status message, rate, array of shape (frames, channels)) from read_wav."""
        out = os.path.join(self.folder, "read.f64")
        result = self._run("read", path, out)
        message, numbers = result.stdout.strip().rsplit("|", 1)
        rate, channels, frames = map(int, numbers.split())
        values = np.fromfile(out, dtype=np.float64)
        return message, rate, values.reshape(frames, max(channels, 1))

    def resample(self, x, in_rate, out_rate, quality="high"):
        """sigkit::resample of x (1-D or (frames, channels)), in x's shape."""
        x = np.ascontiguousarray(x, dtype=np.float64)
        channels = 1 if x.ndim == 1 else x.shape[1]
        source, out = os.path.join(self.folder, "in.f64"), os.path.join(self.folder, "out.f64")
        x.tofile(source)
        result = self._run("resample", source, channels, in_rate, out_rate, quality, out)
        assert result.returncode == 0, result.stdout + result.stderr
        values = np.fromfile(out, dtype=np.float64)
        return values if x.ndim == 1 else values.reshape(-1, channels)

    def fir_filter(self, x, h):
        """fir_filter of one channel."""
        paths = [os.path.join(self.folder, name) for name in ("x.f64", "h.f64", "y.f64")]
        np.ascontiguousarray(x, dtype=np.float64).tofile(paths[0])
        np.ascontiguousarray(h, dtype=np.float64).tofile(paths[1])
        result = self._run("fir", *paths)
        assert result.returncode == 0, result.stdout + result.stderr
        return np.fromfile(paths[2], dtype=np.float64)


@pytest.fixture
def library(tmp_path):
    return LibraryReference(environment_path("SIGKIT_LIBRARY_REFERENCE"), str(tmp_path))


def make_corpus(folder):
    """About twenty small WAV files of mixed encodings, rates and channel counts in a tree of
    folders (one with an upper-case suffix, one empty signal, one MS ADPCM file written by
    libsndfile when soundfile is there), and a file that is not WAV. Returns the relative
    paths of the WAV files."""
    import sigkit

    rates = [8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000]
    made = []
    for i in range(19):
        encoding = WRITABLE_ENCODINGS[i % len(WRITABLE_ENCODINGS)]
        channels = 1 if encoding == "ima_adpcm" else 1 + i % 3
        rate = rates[i % len(rates)]
        frames = 0 if i == 7 else rate // 20 + 37 * i
        sub = ["", "speech", os.path.join("speech", "take 2"), "music"][i % 4]
        name = "clip%02d_%s_%dHz.%s" % (i, encoding, rate, "WAV" if i == 5 else "wav")
        relative = os.path.join(sub, name)
        os.makedirs(os.path.join(folder, sub), exist_ok=True)
        x = 0.9 * make_signal(frames, channels, seed=i)
        sigkit.write(os.path.join(folder, relative), x, rate, encoding)
        made.append(relative)
    try:
        import soundfile
    except ImportError:
        soundfile = None
    if soundfile is not None:
        relative = os.path.join("music", "clip19_ms_adpcm_22050Hz.wav")
        soundfile.write(os.path.join(folder, relative), 0.5 * make_signal(3000, 2, seed=19), 22050,
                        subtype="MS_ADPCM")
        made.append(relative)
    with open(os.path.join(folder, "speech", "notes.txt"), "w") as notes:
        notes.write("not a WAV file\n")
    return sorted(made)


def expected_encoding(encoding, channels):
    """The output encoding of the corpus example and of `sigkit resample`: the input's, or
    pcm_s16 where sigkit cannot write it."""
    if encoding == "ms_adpcm" or (encoding == "ima_adpcm" and channels > 1):
        return "pcm_s16"
    return encoding


def resample_in_process(source, target, rate, quality="high"):
    """The single-process result for one file: read, resample, write, in this process."""
    import sigkit

    header = sigkit.info(source)
    x, in_rate = sigkit.read(source)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    sigkit.write(target, sigkit.resample(x, in_rate, rate, quality), rate,
                 expected_encoding(header["encoding"], header["channels"]))


def file_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def chunk(identifier, contents):
    """A RIFF chunk: id, little-endian size, contents, a pad byte after odd contents."""
    return identifier + struct.pack("<I", len(contents)) + contents + (b"\0" if len(contents) % 2 else b"")


def fmt_chunk(tag, channels, rate, bits, block_align):
    """The 16-byte "fmt " chunk."""
    return chunk(b"fmt ", struct.pack("<HHIIHH", tag, channels, rate, rate * block_align, block_align, bits))


def wave_file(*chunks):
    """A RIFF WAVE form of the given chunks."""
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body
