"""sigkit.fir_filter, the windows, the designs and sigkit.frequency_response: the library's
doubles through the module, shapes, conversions and refusals."""

import numpy as np
import pytest

import sigkit
from conftest import make_signal, same_doubles


def test_fir_filter_gives_the_doubles_of_the_library_on_every_channel(library):
    x = make_signal(5000, 3)
    h = sigkit.design_lowpass(0.1, 120)
    y = sigkit.fir_filter(x, h)
    assert y.shape == x.shape and type(y.base).__name__ == "PyCapsule"
    for c in range(3):
        expected = library.fir_filter(x[:, c], h)
        assert same_doubles(y[:, c], expected)
        assert same_doubles(sigkit.fir_filter(x[:, c], h), expected)  # 1-D in, 1-D out, and a strided column
    narrow = sigkit.fir_filter(x.astype(np.float32), h)  # float32 in: double inside, rounded once at the end
    assert narrow.dtype == np.float32
    assert narrow.tobytes() == sigkit.fir_filter(x.astype(np.float32).astype(float), h).astype(np.float32).tobytes()
    # Coefficients of any real type: integers are exact.
    assert same_doubles(sigkit.fir_filter(x[:, 0], [1, 0, -1]), sigkit.fir_filter(x[:, 0], np.array([1.0, 0.0, -1.0])))
    assert sigkit.fir_filter(np.zeros(0), [1.0]).shape == (0,)


def test_designs_with_their_windows():
    order = 64
    for design, edges in ((sigkit.design_lowpass, (0.2,)), (sigkit.design_highpass, (0.2,)),
                          (sigkit.design_bandpass, (0.1, 0.3)), (sigkit.design_bandstop, (0.1, 0.3))):
        h = design(*edges, order)
        assert h.shape == (order + 1,)
        assert same_doubles(h, design(*edges, order, window=sigkit.hann_window(order + 1)))
        kaiser = design(*edges, order, window=sigkit.kaiser_window(order + 1, 8.0))
        assert not same_doubles(h, kaiser)
    # A low-pass passes 0 and stops 0.4; the band-stop the reverse in its band.
    lowpass = sigkit.design_lowpass(0.2, 200, window=sigkit.kaiser_window(201, 10.0))
    response = sigkit.frequency_response(lowpass, [0.0, 0.4])
    assert abs(response[0] - 1) < 1e-3 and response[1] < 1e-3
    assert sigkit.hann_window(0).shape == (0,) and sigkit.hann_window(5)[2] == 1.0
    w = sigkit.kaiser_window(9, 10.0)
    assert same_doubles(w, w[::-1])


def test_frequency_response_keeps_the_shape_of_the_frequencies():
    h = sigkit.design_lowpass(0.25, 30)
    grid = np.linspace(0, 0.5, 12).reshape(3, 4)
    r = sigkit.frequency_response(h, grid)
    assert r.shape == (3, 4)
    assert same_doubles(r.ravel(), sigkit.frequency_response(h, grid.ravel()))
    assert sigkit.frequency_response(h, 0.1).shape == ()
    assert same_doubles(sigkit.frequency_response([2], [0, 1, 0.25]), np.array([2.0, 2.0, 2.0]))
    assert same_doubles(sigkit.frequency_response([], [0.1]), np.array([0.0]))


@pytest.mark.parametrize("call, error, words", [
    (lambda: sigkit.fir_filter(np.zeros(10), []), ValueError, "at least one coefficient"),
    (lambda: sigkit.fir_filter(np.zeros(10), np.ones((2, 2))), ValueError, "1-D"),
    (lambda: sigkit.fir_filter(np.zeros(10, dtype=np.int64), [1.0]), TypeError, "int64"),
    (lambda: sigkit.fir_filter(np.zeros((10, 65)), [1.0]), ValueError, "65 columns"),
    (lambda: sigkit.fir_filter(np.zeros(10), [1j]), TypeError, "complex"),
    (lambda: sigkit.hann_window(-1), ValueError, "length"),
    (lambda: sigkit.kaiser_window(2 ** 31, 5.0), ValueError, "length"),
    (lambda: sigkit.design_lowpass(0.6, 10), ValueError, "cycles per sample"),
    (lambda: sigkit.design_lowpass(float("nan"), 10), ValueError, "cycles per sample"),
    (lambda: sigkit.design_highpass(-0.1, 10), ValueError, "cycles per sample"),
    (lambda: sigkit.design_lowpass(0.1, -2), ValueError, "order"),
    (lambda: sigkit.design_lowpass(0.1, 1001), ValueError, "must be even"),
    (lambda: sigkit.design_bandpass(0.3, 0.1, 10), ValueError, "above"),
    (lambda: sigkit.design_bandstop(0.1, 0.3, 10, window=np.ones(10)), ValueError, "11 values"),
    (lambda: sigkit.design_lowpass(0.1, 10, window="blackman"), ValueError, "hann"),
    (lambda: sigkit.frequency_response(np.ones((2, 2)), [0.1]), ValueError, "1-D"),
    (lambda: sigkit.frequency_response([1.0], ["x"]), TypeError, "real numbers"),
])
def test_bad_arguments(call, error, words):
    with pytest.raises(error, match=words):
        call()
