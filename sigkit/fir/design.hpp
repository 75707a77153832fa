#pragma once
// Windowed-sinc FIR designs.
//
// Cut-offs are in cycles per sample: fractions of the sample rate, so 0.25
// is a quarter of the sample rate; meaningful values lie between 0 and 0.5.
// `order` J is the filter order: the filter has J + 1 coefficients, indices
// 0 .. J, centred on index J/2. Both arrays hold J + 1 doubles and belong to
// the caller: `coefficients` is written, `window` only read (as a rule
// hann_window of length J + 1). The designs allocate nothing.
//
// Each design samples its ideal response at m = -J/2 .. +J/2 into
// coefficients[m + J/2], then multiplies all J + 1 coefficients by the
// window. With L(f, m) = sinc((2pi * f) * m) * (2 * f), the ideal low-pass:
//   lowpass   L(fc, m)
//   highpass  sinc(m * pi) - L(fc, m)
//   bandpass  L(f2, m) - L(f1, m)
//   bandstop  (sinc(m * pi) - L(f2, m)) + L(f1, m)
//
// Limits: J should be even. With an odd J only coefficients 0 .. J-1 are
// designed (centred on (J-1)/2) and coefficient J becomes its former value
// times window[J]. J = 0 gives the single coefficient window[0] * the ideal
// response at 0. A negative J writes nothing.

#include <cstdint>

namespace sigkit {

/// The four responses the designs below make.
enum class FilterKind { lowpass, highpass, bandpass, bandstop };

/// Every kind, in the order above (for lists and help texts).
inline constexpr FilterKind filter_kinds[] = {FilterKind::lowpass, FilterKind::highpass, FilterKind::bandpass,
                                              FilterKind::bandstop};

/// The kind's name as the command line and scripts spell it: "lowpass",
/// "highpass", "bandpass" or "bandstop". Never null; a value outside the
/// enumeration gives "unknown".
const char* filter_kind_name(FilterKind kind);

/// The kind named `name` (exactly as filter_kind_name spells it, case
/// sensitive). Returns false, leaving `*kind` unchanged, for any other text
/// and for null arguments.
[[nodiscard]] bool parse_filter_kind(const char* name, FilterKind* kind);

/// How many edges the kind takes: 1 (lowpass, highpass: the cut-off) or 2
/// (bandpass, bandstop: the band's lower and upper edges); 0 for a value
/// outside the enumeration.
int32_t filter_kind_edge_count(FilterKind kind);

/// Low-pass with cut-off `cutoff` (cycles per sample).
void design_lowpass(double cutoff, int32_t order, double* coefficients, const double* window);

/// High-pass with cut-off `cutoff` (cycles per sample).
void design_highpass(double cutoff, int32_t order, double* coefficients, const double* window);

/// Band-pass passing `low_edge` .. `high_edge` (cycles per sample, lower first).
void design_bandpass(double low_edge, double high_edge, int32_t order, double* coefficients,
                     const double* window);

/// Band-stop removing `low_edge` .. `high_edge` (cycles per sample, lower first).
void design_bandstop(double low_edge, double high_edge, int32_t order, double* coefficients,
                     const double* window);

/// The design of `kind`: design_lowpass or design_highpass with cut-off
/// `edge`, design_bandpass or design_bandstop with the band `edge` ..
/// `high_edge` (`high_edge` is not read for the one-edge kinds). A value
/// outside the enumeration writes nothing.
void design_fir(FilterKind kind, double edge, double high_edge, int32_t order, double* coefficients,
                const double* window);

}  // namespace sigkit
