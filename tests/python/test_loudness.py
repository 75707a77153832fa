"""sigkit.loudness: the EBU level of a sine, shapes, and refusals."""

import math

import numpy as np
import pytest

import sigkit


def sine(seconds, rate, dbfs, channels=None, frequency=1000.0):
    t = np.arange(int(seconds * rate)) / rate
    x = 10 ** (dbfs / 20) * np.sin(2 * np.pi * frequency * t)
    return x if channels is None else np.repeat(x[:, None], channels, axis=1)


def test_a_stereo_sine_at_minus_23_dbfs_is_minus_23_lufs():
    result = sigkit.loudness(sine(20, 48000, -23, channels=2), 48000)
    assert result["integrated_lufs"] == pytest.approx(-23.0, abs=0.1)
    assert result["range_lu"] == pytest.approx(0.0, abs=0.1)
    assert result["sample_peak"] == pytest.approx(10 ** (-23 / 20), rel=1e-6)
    assert result["true_peak"] >= result["sample_peak"]
    assert result["true_peak_dbtp"] == pytest.approx(20 * math.log10(result["true_peak"]))


def test_one_channel_in_either_shape_gives_the_same_result():
    x = sine(3, 44100, -20)
    assert sigkit.loudness(x, 44100) == sigkit.loudness(x[:, None], 44100)
    assert sigkit.loudness(x.astype(np.float32), 44100)["integrated_lufs"] == pytest.approx(
        sigkit.loudness(x, 44100)["integrated_lufs"], abs=1e-4)


def test_short_and_silent_signals_have_no_loudness():
    assert sigkit.loudness(np.zeros(1000), 48000)["integrated_lufs"] == -math.inf
    assert sigkit.loudness(np.zeros((0, 2)), 48000)["integrated_lufs"] == -math.inf


@pytest.mark.parametrize("samples, rate", [
    (np.zeros((100, 9)), 48000),
    (np.zeros(100), 3000),
    (np.zeros(100), 2 ** 31),
])
def test_refusals_are_value_errors(samples, rate):
    with pytest.raises(ValueError):
        sigkit.loudness(samples, rate)


@pytest.mark.parametrize("channels", range(1, 9))
def test_what_read_returns_is_measured_as_is(tmp_path, channels):
    rate = 16000
    x = sine(2, rate, -20, channels=channels) if channels > 1 else sine(2, rate, -20)
    path = str(tmp_path / "x.wav")
    sigkit.write(path, x, rate, encoding="float64")
    expected = sigkit.loudness(x, rate)
    as_read, read_rate = sigkit.read(path)
    assert read_rate == rate
    assert sigkit.loudness(as_read, rate) == expected
    single, _ = sigkit.read(path, dtype="float32")
    assert single.dtype == np.float32
    assert sigkit.loudness(single, rate)["integrated_lufs"] == pytest.approx(expected["integrated_lufs"], abs=1e-3)
