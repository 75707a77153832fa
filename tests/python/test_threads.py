"""Every long call releases the GIL: while one thread is inside it, another Python thread runs.

The measure: the main thread spins while a worker thread is inside the call and notes the
longest stretch in which it did not run. A call that keeps the GIL stops it for the whole call:
that stretch is the call itself. One that releases it lets it run all through the call, stopped
only by the system's scheduler, whose time slices are a few milliseconds even when other
processes load both cores; so the longest stretch stays a small part of a call that lasts
hundreds of milliseconds. This does not depend on how much of the call the spinning thread
gets, which a loaded machine can make small."""

import sys
import threading
import time

import numpy as np
import pytest

import sigkit


def longest_stop_during_call(call):
    """(longest stretch of the call in which the main thread did not run, the call's length)."""
    state = {"start": None, "end": None}

    def worker():
        state["start"] = time.perf_counter()
        call()
        state["end"] = time.perf_counter()

    previous_interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-4)
    try:
        thread = threading.Thread(target=worker)
        longest = 0.0
        previous = time.perf_counter()
        thread.start()
        while True:
            now = time.perf_counter()
            start, end = state["start"], state["end"]
            if start is not None:
                # The part of the stretch since the last step that fell inside the call.
                stop = max(0.0, min(now, end if end is not None else now) - max(previous, start))
                longest = max(longest, stop)
            previous = now
            if not thread.is_alive():
                break
        thread.join()
    finally:
        sys.setswitchinterval(previous_interval)
    return longest, state["end"] - state["start"]


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    folder = tmp_path_factory.mktemp("gil")
    rng = np.random.default_rng(3)
    wide = rng.uniform(-1, 1, (48000 * 20, 8))
    path = str(folder / "wide.wav")
    sigkit.write(path, wide, 48000, "pcm_s24")
    return {
        "wide": wide,
        "path": path,
        "out": str(folder / "out.wav"),
        "stereo": np.ascontiguousarray(wide[:44100 * 20, :2]),
        "mono": np.ascontiguousarray(wide[:2000000, 0]),
        "lowpass": sigkit.design_lowpass(0.1, 500),
        "long": sigkit.design_lowpass(0.1, 20000),
    }


CALLS = {
    "read": lambda d: sigkit.read(d["path"]),
    "write": lambda d: sigkit.write(d["out"], d["wide"], 48000, "pcm_s24"),
    "resample": lambda d: sigkit.resample(d["stereo"], 44100, 48000),
    "Resampler.process": lambda d: sigkit.Resampler(44100, 48000, channels=2).process(d["stereo"]),
    "fir_filter": lambda d: sigkit.fir_filter(d["mono"], d["lowpass"]),
    "frequency_response": lambda d: sigkit.frequency_response(d["long"], np.linspace(0, 0.5, 1000)),
}


@pytest.mark.parametrize("name", sorted(CALLS))
def test_python_runs_while_the_library_works(inputs, name):
    longest, span = longest_stop_during_call(lambda: CALLS[name](inputs))
    assert longest < 0.5 * span, "%s: another thread stood still for %.1f ms of the %.1f ms call" % (
        name, 1000 * longest, 1000 * span)
