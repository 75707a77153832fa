#!/usr/bin/env python3
"""The Python module's speed: threads, and sigkit against scipy.signal.resample_poly.

    PYTHONPATH=build/release/python/package /usr/bin/python3 bench/python_threads.py [--repeats N]

1. Threads. Four independent signals of 60 s of 44.1 kHz stereo are resampled to 48 kHz, one
   after another in one thread, then by two threads (two signals each): by sigkit.resample
   on the whole arrays, and by a Resampler fed blocks of 16384 frames. The GIL is released
   inside every call, so two threads on two free cores should take about half the time.
2. sigkit against scipy.signal.resample_poly (up 160, down 147) on one such signal, with the
   time of a whole conversion and the measured attenuation of each: scipy's default filter
   (a Kaiser window of beta 5 over 20 taps per phase), and scipy with a Kaiser-windowed filter
   designed by scipy.signal.firwin to sigkit high's figures (flat to 0.91 of 22.05 kHz,
   140 dB from 22.05 kHz on).

The attenuation is measured as the C++ resampler benchmark does: sine tones through each
conversion, across the pass band up to 0.91 of the lower Nyquist frequency and in the
transition band just below the input's Nyquist frequency (whose images land just above it);
the known tone is fitted out of the output (sine and cosine at the exact output times, least
squares, in windows of 512 frames away from the ends); what remains, relative to the input,
is the image energy. The worst tone of each group counts. Times are medians of --repeats
runs.
"""

import argparse
import concurrent.futures
import math
import os
import statistics
import time

import numpy as np
import scipy.signal

import sigkit

IN_RATE, OUT_RATE, UP, DOWN = 44100, 48000, 160, 147
SECONDS = 60


def median_time(function, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def stereo_signal(seed):
    """60 s of 44.1 kHz stereo noise, a different signal per seed."""
    return np.random.default_rng(seed).uniform(-0.5, 0.5, (IN_RATE * SECONDS, 2))


def whole_array(x):
    return sigkit.resample(x, IN_RATE, OUT_RATE)


def in_blocks(x, block=16384):
    """The same conversion through a Resampler, a block at a time (the outputs dropped)."""
    r = sigkit.Resampler(IN_RATE, OUT_RATE, channels=x.shape[1])
    frames = sum(len(r.process(x[i:i + block])) for i in range(0, len(x), block))
    return frames + len(r.flush())


def matched_scipy_filter():
    """A Kaiser-windowed low-pass at the upsampled rate (160 * 44.1 kHz) to sigkit high's
    figures: pass band to 0.91 * 22.05 kHz, stop band from 22.05 kHz, 140 dB."""
    nyquist = 0.5 * IN_RATE
    width = 0.09 * nyquist / (UP * IN_RATE)         # cycles per sample at the upsampled rate
    taps = int(math.ceil((140 - 8) / (2.285 * 2 * math.pi * width))) | 1
    cutoff = 0.955 * nyquist / (0.5 * UP * IN_RATE)  # fraction of the upsampled Nyquist frequency
    # resample_poly multiplies the coefficients by `up` itself.
    return scipy.signal.firwin(taps, cutoff, window=("kaiser", scipy.signal.kaiser_beta(140)))


PASS_BAND_TONES = (0.013, 0.4, 0.77, 0.91)         # fractions of the lower Nyquist frequency
TRANSITION_TONES = (0.93, 0.95, 0.98, 0.994, 0.996, 0.998)


def worst_image_db(convert, tones):
    """The worst residual, in dB relative to the input, over the tones (see above)."""
    lower_nyquist = 0.5 * min(IN_RATE, OUT_RATE)
    frames = 20000 + 20 * OUT_RATE // IN_RATE * 100
    n = np.arange(frames)
    worst = -400.0
    for hz in (f * lower_nyquist for f in tones):
        cycles = (hz / IN_RATE) * n
        y = convert(np.sin(2 * np.pi * (cycles - np.floor(cycles))))
        count = len(y)
        window, margin = 512, count // 8
        residual = 0.0
        blocks = 0
        for begin in range(margin, count - margin - window + 1, window):
            k = np.arange(begin, begin + window)
            out_cycles = (hz / OUT_RATE) * k
            phase = 2 * np.pi * (out_cycles - np.floor(out_cycles))
            basis = np.stack([np.sin(phase), np.cos(phase)], axis=1)
            segment = y[begin:begin + window]
            fit, *_ = np.linalg.lstsq(basis, segment, rcond=None)
            residual += np.sum((segment - basis @ fit) ** 2)
            blocks += 1
        ratio = residual / (blocks * window) / 0.5  # against the input tone's power
        worst = max(worst, 10 * math.log10(max(ratio, 1e-40)))
    return worst


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeats", type=int, default=5)
    args = parser.parse_args()
    print("cores: %d, numpy %s, scipy %s, sigkit %s" % (os.cpu_count(), np.__version__, scipy.__version__,
                                                       sigkit.__version__))

    signals = [stereo_signal(seed) for seed in range(4)]
    audio = len(signals) * SECONDS
    print("\n1. Threads: %d signals of %d s of 44.1 kHz stereo to 48 kHz (high), in one thread and in two" % (
        len(signals), SECONDS))
    print("  %-34s %10s %10s %9s" % ("", "1 thread", "2 threads", "speed-up"))
    for name, convert in (("resample(), whole arrays", whole_array), ("Resampler, blocks of 16384 frames", in_blocks)):
        one = median_time(lambda: [convert(x) for x in signals], args.repeats)
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            two = median_time(lambda: list(pool.map(convert, signals)), args.repeats)
        print("  %-34s %7.0f ms %7.0f ms %8.2f   (%.0f x and %.0f x real time)" % (
            name, 1000 * one, 1000 * two, one / two, audio / one, audio / two))

    x = signals[0]
    h = matched_scipy_filter()
    converters = [
        ("sigkit high", lambda s: sigkit.resample(s, IN_RATE, OUT_RATE, "high")),
        ("sigkit very_high", lambda s: sigkit.resample(s, IN_RATE, OUT_RATE, "very_high")),
        ("scipy default", lambda s: scipy.signal.resample_poly(s, UP, DOWN, axis=0)),
        ("scipy %d taps" % len(h), lambda s: scipy.signal.resample_poly(s, UP, DOWN, axis=0, window=h)),
    ]
    print("\n2. 60 s of 44.1 kHz stereo to 48 kHz, one thread: median time of a whole conversion, and")
    print("   the worst image measured (dB relative to the input) for tones up to 0.91 of 22.05 kHz")
    print("   and for tones from 0.93 to 0.998 of it (images just above 22.05 kHz)")
    print("  %-22s %10s %14s %14s" % ("converter", "time", "to 0.91 fN", "0.93-0.998 fN"))
    for name, convert in converters:
        seconds = median_time(lambda: convert(x), args.repeats)
        print("  %-22s %8.0f ms %11.1f dB %11.1f dB" % (name, 1000 * seconds, worst_image_db(convert, PASS_BAND_TONES),
                                                  worst_image_db(convert, TRANSITION_TONES)))


if __name__ == "__main__":
    main()
