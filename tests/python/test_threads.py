"""Every long call releases the GIL: while one thread is inside it, another Python thread runs.

The measure counts, not times: the main thread looks, a millisecond apart, at whether a worker
thread is inside the call, and counts the looks that find it there. A call that keeps the GIL
lets no Python thread run until it returns, so the main thread can look only in the few
bytecodes around the call (a switch between the flag and the call): at most a look or two. One
that releases it lets the main thread look all through the call, which lasts hundreds of
milliseconds: many looks, however much a loaded machine slows either thread."""

import threading
import time

import numpy as np
import pytest

import sigkit


def looks_inside_call(call):
    """How many of the main thread's looks found the worker inside the call."""
    state = {"inside": False}

    def worker():
        state["inside"] = True
        call()
        state["inside"] = False

    thread = threading.Thread(target=worker)
    looks = 0
    thread.start()
    while thread.is_alive():
        if state["inside"]:
            looks += 1
        time.sleep(0.001)  # lets the worker take the GIL whenever it wants it
    thread.join()
    return looks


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
    looks = looks_inside_call(lambda: CALLS[name](inputs))
    assert looks >= 5, "%s: the main thread ran only %d times while the call ran" % (name, looks)
