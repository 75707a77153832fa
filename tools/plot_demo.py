#!/usr/bin/env python3
"""Pictures of what sweepdown and sweepcycle do.

Reads sweepdown.wav and sweepcycle.wav (16-bit mono PCM, as the programs
write them), recomputes the 192 kHz test signal and the 745-tap resampling
filter with the programs' formulas, and writes four PNG images:

  test_signal_spectrogram.png   the swept sawtooth at 192 kHz
  sweepdown_spectrogram.png     the 8 kHz result
  sweepcycle_spectrogram.png    the 192 kHz round trip, and what the filter removed
  resampling_filter_response.png  the filter's magnitude response in dB

Needs Python 3 with numpy and matplotlib (Debian: python3-numpy,
python3-matplotlib). Nothing has to be built.

    python3 tools/plot_demo.py --input build/release/output --output docs
"""

import argparse
import os
import struct
import sys

import numpy as np
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

HIGH_RATE = 192000
LOW_RATE = 8000
RATIO = HIGH_RATE // LOW_RATE


def read_pcm16_mono(path):
    """Returns (sample_rate, samples as floats in -1..1) of a 44-byte-header 16-bit mono WAV."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 44 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE" or data[36:40] != b"data":
        sys.exit(f"{path}: not a 16-bit PCM WAV file with the 44-byte header")
    channels, rate = struct.unpack_from("<HI", data, 22)
    bits = struct.unpack_from("<H", data, 34)[0]
    size = struct.unpack_from("<I", data, 40)[0]
    if channels != 1 or bits != 16:
        sys.exit(f"{path}: expected 16-bit mono, found {bits}-bit with {channels} channels")
    samples = np.frombuffer(data, dtype="<i2", count=size // 2, offset=44)
    return rate, samples.astype(np.float64) / 32768.0


def test_signal():
    """The swept sawtooth: 500 Hz to 3500 Hz over 2 s at 192 kHz, periods in whole samples."""
    count = 2 * HIGH_RATE
    freq = ((3500.0 - 500.0) * np.arange(count)) / (count - 1) + 500.0
    out = np.empty(count)
    start = 0
    period = int(HIGH_RATE / freq[0])
    while start < count:
        end = min(start + period, count)
        t = np.arange(end - start)
        out[start:end] = 1.0 - (t * 2.0) / period
        if end == count:
            break
        period = int(HIGH_RATE / freq[end - 1])  # from the last sample of the cycle just ended
        start = end
    return out


def resampling_filter():
    """The 745-tap Hann-windowed sinc low-pass, cut-off 0.45 / 24 cycles per sample."""
    order = 31 * RATIO
    taps = order + 1
    n = np.arange(taps)
    window = 0.5 - np.cos(((n + 0.5) * 6.283185307179586) / taps) * 0.5
    cutoff = 0.45 / RATIO
    m = np.arange(-(order // 2), order // 2 + 1)
    arg = (6.283185307179586 * cutoff) * m
    with np.errstate(invalid="ignore", divide="ignore"):
        ideal = np.where(m == 0, 1.0, np.sin(arg) / arg) * (2.0 * cutoff)
    return window * ideal


def spectrogram(ax, x, rate, title, top_hz, nfft):
    ax.specgram(x, NFFT=nfft, Fs=rate, noverlap=nfft * 3 // 4, window=np.hanning(nfft),
                cmap="magma", vmin=-150, vmax=-20, scale="dB", mode="psd")
    ax.set_ylim(0, top_hz)
    ax.set_xlabel("time (s)")
    ax.set_ylabel("frequency (Hz)")
    ax.set_title(title)


def mark_band_edges(ax):
    ax.axhline(3600, color="cyan", lw=0.8, ls="--", label="cut-off 3600 Hz")
    ax.axhline(4000, color="white", lw=0.8, ls=":", label="4000 Hz (half the low rate)")
    ax.legend(loc="upper left", fontsize=8)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--input", default="build/release/output",
                        help="folder holding sweepdown.wav and sweepcycle.wav")
    parser.add_argument("--output", default="docs", help="folder for the PNG images")
    args = parser.parse_args()
    os.makedirs(args.output, exist_ok=True)

    down_rate, down = read_pcm16_mono(os.path.join(args.input, "sweepdown.wav"))
    cycle_rate, cycle = read_pcm16_mono(os.path.join(args.input, "sweepcycle.wav"))
    source = test_signal()

    fig, ax = plt.subplots(figsize=(9, 4.5))
    spectrogram(ax, source, HIGH_RATE, "Test signal: swept sawtooth at 192 kHz", 24000, 8192)
    mark_band_edges(ax)
    fig.tight_layout()
    fig.savefig(os.path.join(args.output, "test_signal_spectrogram.png"), dpi=100)
    plt.close(fig)

    fig, ax = plt.subplots(figsize=(9, 4.5))
    spectrogram(ax, down, down_rate, "sweepdown.wav: the sweep at 8 kHz", down_rate / 2, 512)
    ax.axhline(3600, color="cyan", lw=0.8, ls="--", label="cut-off 3600 Hz")
    ax.legend(loc="upper left", fontsize=8)
    fig.tight_layout()
    fig.savefig(os.path.join(args.output, "sweepdown_spectrogram.png"), dpi=100)
    plt.close(fig)

    # What the round trip removed: the test signal at the output level minus
    # the output (both are aligned in time; the output carries 0.1 of the level).
    removed = 0.1 * source[: len(cycle)] - cycle
    fig, axes = plt.subplots(1, 2, figsize=(13, 4.5), sharey=True)
    spectrogram(axes[0], cycle, cycle_rate, "sweepcycle.wav: down to 8 kHz and back up", 24000, 8192)
    mark_band_edges(axes[0])
    spectrogram(axes[1], removed, cycle_rate, "What the filter removed (input x 0.1 - output)", 24000, 8192)
    mark_band_edges(axes[1])
    fig.tight_layout()
    fig.savefig(os.path.join(args.output, "sweepcycle_spectrogram.png"), dpi=100)
    plt.close(fig)

    h = resampling_filter()
    points = 1 << 20
    response = np.abs(np.fft.rfft(h, points))
    hz = np.fft.rfftfreq(points, 1.0 / HIGH_RATE)
    db = 20 * np.log10(np.maximum(response, 1e-12))
    fig, (wide, narrow) = plt.subplots(1, 2, figsize=(13, 4.5))
    wide.plot(hz, db, lw=0.8)
    wide.set_xlim(0, 12000)
    wide.set_ylim(-140, 5)
    wide.axvline(3600, color="tab:orange", ls="--", lw=0.8, label="-6 dB at 3600 Hz (cut-off)")
    wide.axvspan(4000, 12000, color="tab:red", alpha=0.08, label="at least 43 dB down from 4000 Hz")
    wide.axhline(-43, color="tab:red", ls=":", lw=0.8)
    wide.plot([3600], [np.interp(3600, hz, db)], "o", color="tab:orange")
    wide.set_title("745-tap resampling filter: magnitude response")
    wide.set_xlabel("frequency (Hz at 192 kHz)")
    wide.set_ylabel("gain (dB)")
    wide.legend(loc="upper right", fontsize=8)
    wide.grid(alpha=0.3)
    narrow.plot(hz, db, lw=0.8)
    narrow.set_xlim(0, 4000)
    narrow.set_ylim(-0.06, 0.06)
    narrow.axvspan(0, 3000, color="tab:green", alpha=0.08, label="pass band: within 0.03 dB up to 3000 Hz")
    narrow.axhline(0.03, color="tab:green", ls=":", lw=0.8)
    narrow.axhline(-0.03, color="tab:green", ls=":", lw=0.8)
    narrow.set_title("Pass band, magnified")
    narrow.set_xlabel("frequency (Hz at 192 kHz)")
    narrow.legend(loc="lower left", fontsize=8)
    narrow.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(os.path.join(args.output, "resampling_filter_response.png"), dpi=100)
    plt.close(fig)

    print(f"wrote 4 images to {args.output}")


if __name__ == "__main__":
    main()
