#pragma once
// The Hann window and the sinc function, the building blocks of the
// windowed-sinc designs, and the names of the windows the library makes
// (the Kaiser window is in kaiser.hpp).

#include <cstdint>

namespace sigkit {

/// The windows the library makes: hann_window (below) and kaiser_window
/// (kaiser.hpp).
enum class FirWindow { hann, kaiser };

/// Every window, in the order above (for lists and help texts).
inline constexpr FirWindow fir_windows[] = {FirWindow::hann, FirWindow::kaiser};

/// The window's name as the command line and scripts spell it: "hann" or
/// "kaiser". Never null; a value outside the enumeration gives "unknown".
const char* fir_window_name(FirWindow window);

/// The window named `name` (exactly as fir_window_name spells it, case
/// sensitive). Returns false, leaving `*window` unchanged, for any other
/// text and for null arguments.
[[nodiscard]] bool parse_fir_window(const char* name, FirWindow* window);

/// Fills w[0 .. length-1] (caller-owned) with a Hann window.
///
/// Odd length: w[n] = 0.5 - cos(((n + 0.5) * 2pi) / length) * 0.5, symmetric
/// about the middle element, which is exactly 1.0; no element is 0.
/// Even length: w[n] = 0.5 - cos((n * 2pi) / length) * 0.5, the periodic
/// window: w[0] is 0 and w[length/2] is 1.0.
/// A length of 0 or less writes nothing.
void hann_window(int32_t length, double* w);

// The earlier order, window first; kept for one release.
[[deprecated("the window comes last: hann_window(length, w)")]]
inline void hann_window(double* w, int32_t length) { hann_window(length, w); }

/// sin(x) / x for x in radians, and exactly 1.0 at x = 0 (either sign).
double sinc(double x);

}  // namespace sigkit
