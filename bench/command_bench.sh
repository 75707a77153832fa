#!/usr/bin/env bash
# The sigkit command as a whole process, side by side with sox: speed
# (hyperfine medians), the measured attenuation of each resampler, peak
# resident memory (/usr/bin/time -v) on a 60 MB and a 6 GiB RF64 float file,
# and the speed-up of a 200-file batch on two workers.
#
#   bench/command_bench.sh BUILD_DIR [--no-large]
#
# BUILD_DIR is a release build (cmake --preset release && cmake --build
# build/release). Needs hyperfine, sox, GNU time (Debian: hyperfine sox
# time) and /usr/bin/python3 with python3-numpy and python3-soundfile.
#
# The speed comparisons run in /dev/shm when it has room, so that both
# tools are timed on their work rather than on the disk; sigkit syncs every
# output file to the disk before renaming it (sox does not), and one extra
# row shows what that costs on the disk. The large files are made in a
# temporary folder under ${TMPDIR:-/tmp} (about 12 GiB at the peak: the
# script checks the free space first) and deleted at the end; --no-large
# leaves them out.
set -euo pipefail

build=$(realpath "$1")
large=1
[ "${2:-}" = "--no-large" ] && large=0
sigkit="$build/command/sigkit"
here=$(dirname "$(realpath "$0")")
for tool in hyperfine sox /usr/bin/time /usr/bin/python3 "$sigkit"; do
  command -v "$tool" >/dev/null || { echo "command_bench.sh: needs $tool" >&2; exit 1; }
done

disk=$(mktemp -d "${TMPDIR:-/tmp}/sigkit-bench.XXXXXX")
fast=$disk
if [ -d /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR == 2 {print $4}')" -gt 2000000 ]; then
  fast=$(mktemp -d /dev/shm/sigkit-bench.XXXXXX)
fi
trap 'rm -rf "$disk" "$fast"' EXIT

median() {  # the median of a hyperfine JSON export, in seconds
  /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["results"][0]["median"])' "$1"
}
compare() {  # compare NAME_A COMMAND_A NAME_B COMMAND_B: both medians and the ratio
  hyperfine -N --style none --warmup 1 --runs "${RUNS:-5}" --export-json "$fast/a.json" "$2" >/dev/null
  hyperfine -N --style none --warmup 1 --runs "${RUNS:-5}" --export-json "$fast/b.json" "$4" >/dev/null
  /usr/bin/python3 - "$1" "$(median "$fast/a.json")" "$3" "$(median "$fast/b.json")" <<'PY'
import sys
a, ta, b, tb = sys.argv[1], float(sys.argv[2]), sys.argv[3], float(sys.argv[4])
print(f"| {a} | {ta:.3f} s | {b} | {tb:.3f} s | {tb / ta:.2f}x |")
PY
}
peak_rss() {  # peak_rss COMMAND...: the peak resident set in MiB
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk '/Maximum resident set size/ {printf "%.1f MiB", $6 / 1024}'
}

echo "== sigkit $("$sigkit" --version | cut -d' ' -f2), $(sox --version | sed 's/.*SoX //'), $(nproc) cores"
echo
echo "== 10 minutes of 44.1 kHz stereo 16-bit (pink noise), in $fast"
cd "$fast"
sox -V1 -n -r 44100 -c 2 -b 16 ten.wav synth 600 pinknoise gain -6
echo "| sigkit | median | sox | median | sox / sigkit |"
echo "|---|---:|---|---:|---:|"
compare "resample --rate 48000 (high)" "$sigkit resample ten.wav s.wav --rate 48000 --overwrite -q" \
        "sox in.wav -r 48000 out.wav" "sox -V1 ten.wav -r 48000 x.wav"
compare "resample --rate 48000 (high)" "$sigkit resample ten.wav s.wav --rate 48000 --overwrite -q" \
        "sox in.wav out.wav rate -v 48000" "sox -V1 ten.wav x.wav rate -v 48000"
compare "resample --rate 48000 --quality very_high" \
        "$sigkit resample ten.wav s.wav --rate 48000 --quality very_high --overwrite -q" \
        "sox in.wav out.wav rate -v 48000" "sox -V1 ten.wav x.wav rate -v 48000"
compare "convert -e pcm_s24" "$sigkit convert ten.wav s.wav -e pcm_s24 --overwrite -q" \
        "sox in.wav -b 24 out.wav" "sox -V1 ten.wav -b 24 x.wav"
compare "convert -e float32" "$sigkit convert ten.wav s.wav -e float32 --overwrite -q" \
        "sox in.wav -e floating-point -b 32 out.wav" "sox -V1 ten.wav -e floating-point -b 32 x.wav"
cp ten.wav "$disk/ten.wav"
compare "resample --rate 48000 (high), on the disk" \
        "$sigkit resample $disk/ten.wav $disk/s.wav --rate 48000 --overwrite -q" \
        "sox in.wav -r 48000 out.wav, on the disk" "sox -V1 $disk/ten.wav -r 48000 $disk/x.wav"
rm -f ten.wav s.wav x.wav "$disk"/*.wav

echo
echo "== Measured attenuation, 44.1 kHz to 48 kHz (tones 1 to 20 kHz, float output)"
mkdir -p "$fast/tones"
/usr/bin/python3 "$here/command_attenuation.py" "$fast/tones" \
  "sigkit --quality quick=$sigkit resample {in} {out} --rate 48000 --quality quick -e float64 --overwrite -q" \
  "sigkit --quality medium=$sigkit resample {in} {out} --rate 48000 --quality medium -e float64 --overwrite -q" \
  "sigkit (high)=$sigkit resample {in} {out} --rate 48000 -e float64 --overwrite -q" \
  "sigkit --quality very_high=$sigkit resample {in} {out} --rate 48000 --quality very_high -e float64 --overwrite -q" \
  "sox -r 48000=sox -V1 {in} -e floating-point -b 64 -r 48000 {out}" \
  "sox rate -v 48000=sox -V1 {in} -e floating-point -b 64 {out} rate -v 48000"
rm -rf "$fast/tones"

echo
# The speed-up of two workers wants both cores free: run this on an
# otherwise idle machine (another busy process leaves no room for it).
echo "== A batch of 200 files of 5 s (44.1 kHz stereo 16-bit) resampled to 48 kHz (load average $(cut -d' ' -f1 /proc/loadavg))"
mkdir -p "$fast/batch"
sox -V1 -n -r 44100 -c 2 -b 16 "$fast/batch/0.wav" synth 5 pinknoise gain -6
for i in $(seq 1 199); do cp "$fast/batch/0.wav" "$fast/batch/$i.wav"; done
ls "$fast"/batch/*.wav > "$fast/list"
for jobs in 1 2; do
  hyperfine -N --style none --warmup 1 --runs "${RUNS:-5}" --export-json "$fast/jobs$jobs.json" --prepare "rm -rf $fast/out" \
    "$sigkit resample --from-list $fast/list -o $fast/out --rate 48000 -q -j $jobs" >/dev/null
done
/usr/bin/python3 - "$(median "$fast/jobs1.json")" "$(median "$fast/jobs2.json")" <<'PY'
import sys
one, two = float(sys.argv[1]), float(sys.argv[2])
print(f"--jobs 1: {one:.3f} s, --jobs 2: {two:.3f} s: speed-up {one / two:.2f}x")
PY
rm -rf "$fast/batch" "$fast/out" "$fast/list"

echo
echo "== Peak resident memory"
sox -V1 -n -r 48000 -c 2 -b 32 -e floating-point "$disk/f60.wav" synth 156.25 sine 440 gain -6
echo "60 MB float file ($(stat -c %s "$disk/f60.wav") bytes):" \
     "convert -e pcm_s16 $(peak_rss "$sigkit" convert "$disk/f60.wav" "$disk/o.wav" -e pcm_s16 -q)," \
     "resample --rate 44100 $(peak_rss "$sigkit" resample "$disk/f60.wav" "$disk/r.wav" --rate 44100 --overwrite -q)"
rm -f "$disk"/*.wav
if [ "$large" = 1 ]; then
  free_kib=$(df -Pk "$disk" | awk 'NR == 2 {print $4}')
  if [ "$free_kib" -lt $((14 * 1024 * 1024)) ]; then
    echo "6 GiB file: skipped, $disk has $((free_kib / 1024 / 1024)) GiB free (14 needed)"
  else
    # 6 GiB of float32 stereo samples (805,306,368 frames, 4.7 hours at 48
    # kHz), streamed through a pipe with a placeholder header into sigkit,
    # which writes it as RF64.
    /usr/bin/python3 - <<'PY' | "$sigkit" convert - "$disk/big.wav" -e float32 -q
import struct, sys
import numpy as np
frames, block = 6 * 2**30 // 8, 1 << 20
out = sys.stdout.buffer
out.write(b"RIFF" + struct.pack("<I", 0xFFFFFFFF) + b"WAVE" + b"fmt " + struct.pack("<IHHIIHH", 16, 3, 2, 48000, 48000 * 8, 8, 32)
          + b"data" + struct.pack("<I", 0xFFFFFFFF))
t = np.arange(block) / 48000.0
for start in range(0, frames, block):
    n = min(block, frames - start)
    x = 0.5 * np.sin(2 * np.pi * 440.0 * (t[:n] + start / 48000.0))
    out.write(np.repeat(x, 2).astype("<f4").tobytes())
PY
    "$sigkit" info "$disk/big.wav" | sed -n '2p;7p'
    echo "6 GiB RF64 float file ($(stat -c %s "$disk/big.wav") bytes):"
    echo "  convert -e pcm_s16: $(peak_rss "$sigkit" convert "$disk/big.wav" "$disk/o.wav" -e pcm_s16 -q)"
    rm -f "$disk/o.wav"
    echo "  resample --rate 44100: $(peak_rss "$sigkit" resample "$disk/big.wav" "$disk/r.wav" --rate 44100 -q)"
    rm -f "$disk"/*.wav
  fi
fi
