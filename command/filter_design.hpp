#pragma once
// From `sigkit filter`'s arguments in Hz to the coefficients of a
// windowed-sinc design, for a file of a given sample rate. Every number
// that decides a coefficient comes from the library (kaiser_order,
// kaiser_beta, the windows and the four designs); this file only turns Hz
// into cycles per sample and picks the order:
//   - --order N: N, even, 2 .. max_filter_order;
//   - otherwise from the transition band width W (--transition, or by
//     default a quarter of the narrowest of the bands that the edges make:
//     0 to the lowest edge, between two edges, the highest edge to half the
//     rate), w = W / rate cycles per sample: Kaiser window
//     kaiser_order(w, A); Hann window ceil(3.1 / w), Hann's main lobe
//     giving about 44 dB across 3.1 / J; rounded up to even.
// The Kaiser window's shape is kaiser_beta(A), A the --attenuation (80 dB
// by default).

#include <cstdint>
#include <string>
#include <vector>

#include "settings.hpp"

namespace sigkit_command {

/// The longest filter the command designs (its memory is about 8 bytes a
/// tap per channel, and its cost a multiply and add per tap per sample).
constexpr int32_t max_filter_order = 1 << 20;

/// The transition band in Hz that the filter gets at `sample_rate`.
double transition_hz(const FilterSettings& settings, int32_t sample_rate);

/// Designs the filter for a file at `sample_rate` into *coefficients
/// (order + 1 values). False with *error set when the edges do not fit the
/// rate (each must lie above 0 and below half the rate, the lower first)
/// or the filter would be longer than max_filter_order.
bool design_filter(const FilterSettings& settings, int32_t sample_rate, std::vector<double>* coefficients,
                   std::string* error);

}  // namespace sigkit_command
