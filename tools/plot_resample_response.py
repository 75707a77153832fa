#!/usr/bin/env python3
"""The response of each resampling preset, from the library's own numbers.

Reads what tools/resample_response prints (sigkit's frequency_response of
each preset's stored filter at one rate pair) and draws one PNG image with
two panels: the response from 0 Hz to twice the lower rate in dB, with each
preset's promised attenuation, and the pass band magnified.

Needs Python 3 with numpy and matplotlib (Debian: python3-numpy,
python3-matplotlib):

    build/release/tools/resample_response | /usr/bin/python3 tools/plot_resample_response.py --output docs
"""

import argparse
import os
import sys

import numpy as np
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

PRESETS = ["quick", "medium", "high", "very_high"]
COLOURS = {"quick": "tab:orange", "medium": "tab:green", "high": "tab:blue", "very_high": "tab:purple"}


def read(stream):
    """Returns ({preset: (attenuation, taps)}, (input rate, output rate), {band: array of rows})."""
    presets, rates, rows = {}, None, {"whole": [], "pass": []}
    for line in stream:
        fields = line.split()
        if not fields:
            continue
        if fields[0] == "#":
            if fields[1] in PRESETS:
                presets[fields[1]] = (float(fields[2]), int(fields[4]))
            elif len(fields) >= 5 and fields[3] == "->":
                rates = (int(fields[1]), int(fields[4]))
            continue
        rows[fields[0]].append([float(v) for v in fields[1:]])
    if not presets or rates is None or not rows["whole"] or not rows["pass"]:
        sys.exit("plot_resample_response: the input is not resample_response output")
    return presets, rates, {band: np.array(values) for band, values in rows.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("input", nargs="?", help="resample_response output (default: standard input)")
    parser.add_argument("--output", default="docs", help="directory for resample_response.png")
    args = parser.parse_args()
    if args.input:
        with open(args.input) as stream:
            presets, rates, bands = read(stream)
    else:
        presets, rates, bands = read(sys.stdin)

    lower_nyquist = 0.5 * min(rates)
    fig, (whole, passband) = plt.subplots(1, 2, figsize=(13, 5), gridspec_kw={"width_ratios": [3, 2]})
    for column, name in enumerate(PRESETS, start=1):
        attenuation, taps = presets[name]
        label = f"{name}: {attenuation:.0f} dB, {taps} taps"
        data = bands["whole"]
        whole.plot(data[:, 0] / 1000, data[:, column], color=COLOURS[name], linewidth=0.8, label=label)
        whole.axhline(-attenuation, color=COLOURS[name], linestyle=":", linewidth=0.8)
        data = bands["pass"]
        passband.plot(data[:, 0] / 1000, data[:, column], color=COLOURS[name], linewidth=0.9, label=name)
    for axis in (whole, passband):
        axis.axvline(0.91 * lower_nyquist / 1000, color="grey", linestyle="--", linewidth=0.6)
        axis.grid(True, linewidth=0.3)
        axis.set_xlabel("frequency (kHz)")
    whole.axvline(lower_nyquist / 1000, color="grey", linestyle="--", linewidth=0.6)
    whole.set_ylim(-240, 10)
    whole.set_xlim(0, 4 * lower_nyquist / 1000)
    whole.set_ylabel("magnitude (dB)")
    whole.set_title(f"{rates[0]} Hz \u2192 {rates[1]} Hz: pass band to 0.91 fN, stop band from fN "
                    f"({lower_nyquist / 1000:g} kHz); dotted: the promises", fontsize=9)
    whole.legend(loc="upper right", fontsize=8)
    passband.set_ylim(-0.012, 0.012)
    passband.set_xlim(0, 0.93 * lower_nyquist / 1000)
    passband.axhline(0.01, color="grey", linewidth=0.6)
    passband.axhline(-0.01, color="grey", linewidth=0.6)
    passband.set_ylabel("magnitude (dB)")
    passband.set_title("pass band, magnified: within \u00b10.01 dB", fontsize=9)
    fig.tight_layout()
    os.makedirs(args.output, exist_ok=True)
    path = os.path.join(args.output, "resample_response.png")
    fig.savefig(path, dpi=110)
    print(f"wrote {path}")


if __name__ == "__main__":
    main()
