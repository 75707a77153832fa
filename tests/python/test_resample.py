"""sigkit.resample and sigkit.Resampler: the C++ one-call result byte for byte, block
partitions, shapes, conversions and errors."""

import threading

import numpy as np
import pytest

import sigkit
from conftest import make_signal, same_doubles


@pytest.mark.parametrize("in_rate, out_rate, channels, quality", [
    (44100, 48000, 2, "high"),
    (48000, 44100, None, "quick"),
    (8000, 44100, 3, "medium"),
    (96000, 16000, 1, "very_high"),
    (16000, 16000, 2, "high"),
])
def test_resample_gives_the_bytes_of_the_library(library, in_rate, out_rate, channels, quality):
    x = make_signal(4001, channels, seed=in_rate)
    y = sigkit.resample(x, in_rate, out_rate, quality)
    assert y.ndim == x.ndim
    assert same_doubles(y, library.resample(x, in_rate, out_rate, quality))


@pytest.mark.parametrize("in_rate, out_rate, quality", [(44100, 48000, "high"), (8000, 44100, "very_high")])
def test_any_thread_count_gives_the_same_bytes(in_rate, out_rate, quality):
    x = make_signal(60000, 2, seed=7)
    one = sigkit.resample(x, in_rate, out_rate, quality)
    for threads in (2, 3, 1000):
        assert same_doubles(sigkit.resample(x, in_rate, out_rate, quality, threads=threads), one)


def test_other_layouts_and_types_give_the_same_result():
    x = make_signal(3000, 2)
    expected = sigkit.resample(x, 22050, 16000)
    assert same_doubles(sigkit.resample(np.asfortranarray(x), 22050, 16000), expected)
    assert same_doubles(sigkit.resample(x.astype(">f8"), 22050, 16000), expected)
    assert same_doubles(sigkit.resample(x[::-1][::-1], 22050, 16000), expected)
    wide = np.repeat(x, 2, axis=1)
    assert same_doubles(sigkit.resample(wide[:, ::2], 22050, 16000), expected)
    small = x.astype(np.float32)
    # float32 in: computed in double, rounded to float32 once at the end.
    narrow = sigkit.resample(small, 22050, 16000)
    assert narrow.dtype == np.float32
    assert narrow.tobytes() == sigkit.resample(small.astype(np.float64), 22050, 16000).astype(np.float32).tobytes()
    assert sigkit.resample(np.zeros(0), 8000, 16000).shape == (0,)
    assert sigkit.resample(np.zeros((0, 3)), 8000, 16000).shape == (0, 3)
    assert type(expected.base).__name__ == "PyCapsule"


@pytest.mark.parametrize("channels", [None, 1, 2])
def test_any_block_partition_gives_the_one_call_result(channels):
    rng = np.random.default_rng(7)
    x = make_signal(20000, channels)
    whole = sigkit.resample(x, 44100, 48000)
    for trial in range(4):
        r = sigkit.Resampler(44100, 48000, channels=1 if channels is None else channels)
        cuts = np.sort(rng.integers(0, len(x), size=[3, 40, 200, 5][trial]))
        if trial == 3:
            cuts = np.r_[0, 0, 1, 2, cuts, len(x), len(x)]  # empty blocks and single frames
        pieces = [r.process(block) for block in np.split(x, cuts)]
        pieces.append(r.flush())
        assert all(p.ndim == x.ndim for p in pieces)
        assert same_doubles(np.concatenate(pieces), whole)


def test_resampler_state_latency_flush_and_reset():
    x = make_signal(5000, 2)
    r = sigkit.Resampler(48000, 44100, channels=2, quality="medium")
    assert (r.in_rate, r.out_rate, r.channels, r.quality) == (48000, 44100, 2, "medium")
    assert "48000" in repr(r) and r.latency > 0
    first = np.concatenate([r.process(x), r.flush()])
    assert same_doubles(first, sigkit.resample(x, 48000, 44100, "medium"))
    with pytest.raises(ValueError, match="flushed"):
        r.process(x)
    with pytest.raises(ValueError, match="flushed"):
        r.flush()
    r.reset()
    assert same_doubles(np.concatenate([r.process(x[:100]), r.process(x[100:]), r.flush()]), first)
    # A mono resampler: 1-D blocks give 1-D output, flush follows the last block's form.
    m = sigkit.Resampler(8000, 16000)
    assert m.process(np.zeros(100)).ndim == 1 and m.flush().ndim == 1
    m.reset()
    assert m.process(np.zeros((100, 1))).ndim == 2 and m.flush().shape[1:] == (1,)


def test_one_resampler_shared_by_threads_keeps_its_count():
    # Calls from several threads wait for each other: every input frame is taken once.
    r = sigkit.Resampler(8000, 12000)
    produced = []

    def feed():
        for _ in range(50):
            produced.append(len(r.process(np.zeros(1000))))

    threads = [threading.Thread(target=feed) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    produced.append(len(r.flush()))
    assert sum(produced) == 4 * 50 * 1000 * 3 // 2


@pytest.mark.parametrize("call, error, words", [
    (lambda: sigkit.resample(np.zeros(10), 0, 8000), ValueError, "a sample rate is not positive"),
    (lambda: sigkit.resample(np.zeros(10), 8000, -1), ValueError, "a sample rate is not positive"),
    (lambda: sigkit.resample(np.zeros(10), 8000, 2 ** 31), ValueError, "out_rate"),
    (lambda: sigkit.resample(np.zeros(10), 8388607, 8388608), ValueError, "ratio"),
    (lambda: sigkit.resample(np.zeros(10), 8000, 16000, "best"), ValueError, "unknown quality"),
    (lambda: sigkit.resample(np.zeros(10), 8000, 16000, threads=0), ValueError, "threads 0"),
    (lambda: sigkit.resample(np.zeros((10, 65)), 8000, 16000), ValueError, "65 columns"),
    (lambda: sigkit.resample(np.zeros((2, 2, 2)), 8000, 16000), ValueError, "3-D"),
    (lambda: sigkit.resample(np.zeros(10, dtype=np.int32), 8000, 16000), TypeError, "int32"),
    (lambda: sigkit.resample(None, 8000, 16000), TypeError, "object"),
    (lambda: sigkit.Resampler(8000, 0), ValueError, "a sample rate is not positive"),
    (lambda: sigkit.Resampler(8000, 16000, channels=0), ValueError, "channel count"),
    (lambda: sigkit.Resampler(8000, 16000, channels=65), ValueError, "channel count"),
    (lambda: sigkit.Resampler(8000, 16000, quality="low"), ValueError, "unknown quality"),
    (lambda: sigkit.Resampler(8000, 16000, channels=2).process(np.zeros(10)), ValueError, "1 channel"),
    (lambda: sigkit.Resampler(8000, 16000).process(np.zeros((10, 2))), ValueError, "2 channel"),
])
def test_bad_arguments(call, error, words):
    with pytest.raises(error, match=words):
        call()
