"""Every long call releases the GIL: while one thread is inside it, another Python thread runs.

The measure: the main thread spins, adding up the time it actually runs (steps of under a
millisecond) while a worker thread is inside the call. A call that keeps the GIL stops it for
the whole call (under 1 % of it runs, in the moment before the call starts); one that releases
it lets it run for most of the call, and still for a good part of it when other processes
load both cores."""

import sys
import threading
import time

import numpy as np
import pytest

import sigkit


def share_of_call_with_python_running(call):
    state = {"inside": False, "span": None}

    def worker():
        start = time.perf_counter()
        state["inside"] = True
        call()
        state["inside"] = False
        state["span"] = time.perf_counter() - start

    previous_interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-4)
    try:
        thread = threading.Thread(target=worker)
        running = 0.0
        thread.start()
        previous = time.perf_counter()
        while thread.is_alive():
            now = time.perf_counter()
            if state["inside"] and now - previous < 1e-3:
                running += now - previous
            previous = now
        thread.join()
    finally:
        sys.setswitchinterval(previous_interval)
    return running / state["span"], state["span"]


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
    share, span = share_of_call_with_python_running(lambda: CALLS[name](inputs))
    assert share > 0.1, "%s: another thread ran %.0f %% of the %.1f ms call" % (name, 100 * share, 1000 * span)
