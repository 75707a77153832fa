#!/usr/bin/python3
"""Measures what a resampling command attenuates in practice.

Tones across the pass band (1 to 20 kHz, amplitude 0.5, as 64-bit float
WAV files at 44.1 kHz) are converted to 48 kHz by each command, and in each
output the largest component that is not the tone (an image of the
conversion, an alias, rounding noise) is measured against the tone, through
a Kaiser window (beta 38: side lobes far below 300 dB) on 2^17 samples from
the middle of the output. The worst of the tones is the command's measured
attenuation.

  /usr/bin/python3 bench/command_attenuation.py WORK_DIR 'NAME=COMMAND {in} {out}' ...

Each COMMAND is run through the shell with {in} and {out} replaced by the
paths; it must write a float output (sigkit: -e float64; sox: -e
floating-point -b 64) so that the output's own quantisation does not set the
figure. Needs Debian's python3-numpy and python3-soundfile.
"""
import subprocess
import sys

import numpy as np
import soundfile

INPUT_RATE, OUTPUT_RATE = 44100, 48000
TONES_HZ = [997, 4999, 9973, 14983, 19001, 19997]
FFT_SIZE = 1 << 17
KAISER_BETA = 38.0
MAIN_LOBE_BINS = 40  # left out around the tone: the window's main lobe and more


def make_tone(path, frequency):
    t = np.arange(4 * INPUT_RATE) / INPUT_RATE
    soundfile.write(path, 0.5 * np.sin(2 * np.pi * frequency * t), INPUT_RATE, subtype="DOUBLE")


def worst_spur_db(path, frequency):
    y, rate = soundfile.read(path, dtype="float64")
    if rate != OUTPUT_RATE:
        raise SystemExit(f"{path}: {rate} Hz, expected {OUTPUT_RATE}")
    start = (len(y) - FFT_SIZE) // 2
    spectrum = np.abs(np.fft.rfft(y[start:start + FFT_SIZE] * np.kaiser(FFT_SIZE, KAISER_BETA))) ** 2
    tone_bin = int(round(frequency * FFT_SIZE / OUTPUT_RATE))
    peak = spectrum[tone_bin - 2:tone_bin + 3].max()
    rest = spectrum.copy()
    rest[max(tone_bin - MAIN_LOBE_BINS, 0):tone_bin + MAIN_LOBE_BINS + 1] = 0
    return 10 * np.log10(max(rest.max(), 1e-300) / peak)


def main():
    work = sys.argv[1]
    commands = [argument.split("=", 1) for argument in sys.argv[2:]]
    for frequency in TONES_HZ:
        make_tone(f"{work}/tone_{frequency}.wav", frequency)
    for name, template in commands:
        worst = -1000.0
        for frequency in TONES_HZ:
            out = f"{work}/tone_{frequency}_out.wav"
            subprocess.run(template.format(**{"in": f"{work}/tone_{frequency}.wav", "out": out}), shell=True,
                           check=True)
            worst = max(worst, worst_spur_db(out, frequency))
        print(f"{name}: largest component other than the tone {worst:.1f} dB "
              f"(measured attenuation {-worst:.0f} dB)")


if __name__ == "__main__":
    main()
