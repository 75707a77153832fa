#!/usr/bin/env python3
"""Where the time of the Python module's big calls goes: user and system time, page faults.

    PYTHONPATH=build/release/python/package /usr/bin/python3 bench/python_system_time.py \\
        [--data DIR] [--seconds 600] [--repeats 5] [--steady 2] [--pause 0] \\
        [--before OTHER/build/release/python/package] [--fragment MIB]

Jobs, each on 10 minutes (--seconds) of 44.1 kHz stereo:
1. read(..., dtype="float32") of a WAV (16-bit), FLAC, MP3, Ogg Vorbis and Opus file, by
   sigkit.read and by soundfile.read (libsndfile), both giving a float32 array of shape
   (frames, 2).
2. resample of that signal from 44.1 to 48 kHz, as float32 and as float64: sigkit.resample
   ("high") against scipy.signal.resample_poly(x, 160, 147, axis=0) (scipy's default filter,
   much shorter than sigkit's, so the comparison is of what each call costs, not of equal
   quality).

Each sample is a fresh process that makes the call once (the first call) and then --steady
times more (the steady state); the tools take turns, job by job, round by round, so that they
see the same machine. Every figure is the median over --repeats rounds, with the lowest and
highest in brackets: wall time, user time, system time (getrusage of the process, the call
alone) and minor page faults. The compaction stalls and huge-page faults counted in
/proc/vmstat during each call are shown too: they count the whole machine, so they say what
the kernel did while the call ran, not what the call alone asked for.

--pause waits that many seconds after each call: a kernel that hands free memory back to its
host (free page reporting in a virtual machine) has then done so, and the next call's fresh
memory is what a program that does other work between calls gets. --before adds a second
sigkit, another build's package directory, as a third tool. --fragment MIB starts, for the
run, a process that takes MIB MiB in 4 KiB pages and gives back every other page, which
leaves the free memory in scattered 4 KiB holes that no 2 MiB page can be made of without
compaction (keep MIB well under the free memory; it is released when the run ends).

The files are made in --data (a temporary directory unless given) when missing: pink-ish
noise written by soundfile as WAV and FLAC, and by ffmpeg as MP3 (libmp3lame 192 kb/s), Ogg
Vorbis (libvorbis q5) and Opus (libopus 128 kb/s) where ffmpeg has those encoders.
"""

import argparse
import json
import mmap
import os
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

RATE = 44100
VMSTAT_KEYS = ("compact_stall", "thp_fault_alloc", "thp_fault_fallback")
FORMATS = (("wav", None), ("flac", None), ("mp3", ["-c:a", "libmp3lame", "-b:a", "192k"]),
           ("ogg", ["-c:a", "libvorbis", "-q:a", "5"]), ("opus", ["-c:a", "libopus", "-b:a", "128k"]))


def vmstat():
    counts = {}
    try:
        with open("/proc/vmstat") as f:
            for line in f:
                key, value = line.split()
                counts[key] = int(value)
    except OSError:
        pass
    return counts


def measured(call):
    """Runs call() once: (wall ms, user ms, system ms, minor faults, vmstat deltas)."""
    v0 = vmstat()
    r0 = resource.getrusage(resource.RUSAGE_SELF)
    t0 = time.perf_counter()
    result = call()
    t1 = time.perf_counter()
    r1 = resource.getrusage(resource.RUSAGE_SELF)
    v1 = vmstat()
    del result
    return {"wall": (t1 - t0) * 1e3, "user": (r1.ru_utime - r0.ru_utime) * 1e3,
            "sys": (r1.ru_stime - r0.ru_stime) * 1e3, "faults": r1.ru_minflt - r0.ru_minflt,
            "vm": {k: v1.get(k, 0) - v0.get(k, 0) for k in VMSTAT_KEYS}}


def worker(tool, job, path, steady, pause, package):
    """One sample in this process: prints one JSON line per call."""
    import numpy as np
    if tool.startswith("sigkit"):
        sys.path.insert(0, package)
        import sigkit
        if job == "read":
            call = lambda: sigkit.read(path, dtype="float32")
        else:
            x = np.load(path)
            call = lambda: sigkit.resample(x, RATE, 48000, "high")
    elif tool == "soundfile":
        import soundfile
        call = lambda: soundfile.read(path, dtype="float32")
    else:
        import scipy.signal
        x = np.load(path)
        call = lambda: scipy.signal.resample_poly(x, 160, 147, axis=0)
    for _ in range(1 + steady):
        print(json.dumps(measured(call)), flush=True)
        time.sleep(pause)


def make_files(directory, seconds):
    import numpy as np
    import soundfile
    os.makedirs(directory, exist_ok=True)
    wav = os.path.join(directory, "signal.wav")
    if not os.path.exists(wav):
        rng = np.random.default_rng(1)
        white = rng.standard_normal((RATE * seconds, 2))
        # A one-pole low-pass over white noise: more like music than white noise is, for the coders.
        pink = np.empty_like(white)
        import scipy.signal
        for c in range(2):
            pink[:, c] = scipy.signal.lfilter([0.05], [1, -0.95], white[:, c])
        pink *= 0.25 / np.max(np.abs(pink))
        soundfile.write(wav, pink, RATE, subtype="PCM_16")
    files = {}
    for extension, codec in FORMATS:
        path = os.path.join(directory, "signal." + extension)
        if not os.path.exists(path):
            if extension == "flac":
                data, _ = soundfile.read(wav, dtype="int16")
                soundfile.write(path, data, RATE, subtype="PCM_16")
            elif codec is not None and shutil.which("ffmpeg"):
                subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", wav] + codec + [path], check=False)
        if os.path.exists(path):
            files[extension] = path
    for dtype in ("float32", "float64"):
        path = os.path.join(directory, "signal-%s.npy" % dtype)
        if not os.path.exists(path):
            np.save(path, soundfile.read(wav, dtype=dtype)[0])
        files["resample " + dtype] = path
    return files


def fragmenter(mib):
    """A child process that holds every other 4 KiB page of MIB MiB until it is ended."""
    code = """
import ctypes, mmap, signal, sys, time
size = %d << 20
m = mmap.mmap(-1, size, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
libc = ctypes.CDLL(None, use_errno=True)
libc.madvise.argtypes = (ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int)
base = ctypes.addressof(ctypes.c_char.from_buffer(m))
libc.madvise(base, size, 15)  # MADV_NOHUGEPAGE: 4 KiB pages only
for offset in range(0, size, 4096):
    m[offset] = 1
for offset in range(0, size, 8192):
    libc.madvise(base + offset, 4096, 4)  # MADV_DONTNEED: a scattered 4 KiB hole
print("ready", flush=True)
signal.sigwait([signal.SIGTERM])
""" % mib
    child = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, text=True)
    child.stdout.readline()
    return child


def summary(values):
    return "%7.0f [%5.0f-%5.0f]" % (statistics.median(values), min(values), max(values))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--data", help="directory of the files (made when missing)")
    parser.add_argument("--seconds", type=int, default=600)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--steady", type=int, default=2, help="calls after the first in each process")
    parser.add_argument("--pause", type=float, default=0.0, help="seconds to wait after each call")
    parser.add_argument("--before", help="another build's python/package directory, measured as sigkit-before")
    parser.add_argument("--fragment", type=int, default=0, help="MiB to fragment for the run")
    parser.add_argument("--jobs", default="wav,flac,mp3,ogg,opus,resample float32,resample float64")
    parser.add_argument("--worker", nargs=4, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        tool, job, path, package = args.worker
        worker(tool, job, path, args.steady, args.pause, package)
        return

    directory = args.data or tempfile.mkdtemp(prefix="sigkit-systime-")
    files = make_files(directory, args.seconds)
    import sigkit
    package = os.path.dirname(os.path.dirname(os.path.abspath(sigkit.__file__)))
    tools = [("sigkit", package)]
    if args.before:
        tools.append(("sigkit-before", os.path.abspath(args.before)))
    with open("/sys/kernel/mm/transparent_hugepage/enabled") if os.path.exists(
            "/sys/kernel/mm/transparent_hugepage/enabled") else open(os.devnull) as f:
        thp = f.read().strip()
    print("transparent huge pages: %s; pause %.1f s; fragmenter %d MiB; %d rounds, %d steady calls"
          % (thp or "unknown", args.pause, args.fragment, args.repeats, args.steady))
    child = fragmenter(args.fragment) if args.fragment else None
    try:
        results = {}
        jobs = [j for j in args.jobs.split(",") if j in files]
        for _ in range(args.repeats):
            for job in jobs:
                kind = "resample" if job.startswith("resample") else "read"
                peer = "scipy" if kind == "resample" else "soundfile"
                for tool, where in tools + [(peer, "")]:
                    out = subprocess.run([sys.executable, os.path.abspath(__file__), "--steady", str(args.steady),
                                          "--pause", str(args.pause), "--worker", tool, kind, files[job], where],
                                         check=True, capture_output=True, text=True).stdout
                    calls = [json.loads(line) for line in out.splitlines()]
                    entry = results.setdefault((job, tool), {"first": [], "steady": []})
                    entry["first"].append(calls[0])
                    entry["steady"].extend(calls[1:])
    finally:
        if child is not None:
            child.send_signal(signal.SIGTERM)
            child.wait()
    print("%-17s %-14s %-6s %19s %19s %19s %21s  %s" % ("job", "tool", "call", "wall ms", "user ms", "system ms",
                                                     "minor faults", "vmstat (median)"))
    for (job, tool), entry in results.items():
        for which in ("first", "steady"):
            calls = entry[which]
            if not calls:
                continue
            vm = {k: statistics.median(c["vm"][k] for c in calls) for k in VMSTAT_KEYS}
            print("%-17s %-14s %-6s %s %s %s %s  %s" % (
                job, tool, which, summary([c["wall"] for c in calls]), summary([c["user"] for c in calls]),
                summary([c["sys"] for c in calls]),
                "%9.0f [%4.0fk-%4.0fk]" % (statistics.median(c["faults"] for c in calls),
                                           min(c["faults"] for c in calls) / 1e3,
                                           max(c["faults"] for c in calls) / 1e3),
                " ".join("%s %g" % (k, v) for k, v in vm.items())))


if __name__ == "__main__":
    main()
