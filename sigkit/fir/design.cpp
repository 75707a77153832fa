#include "sigkit/fir/design.hpp"

#include "sigkit/core/internal/name_table.hpp"
#include "sigkit/fir/internal/constants.hpp"
#include "sigkit/fir/window.hpp"

namespace sigkit {

namespace {

struct KindName {
    FilterKind value;
    const char* name;
    int32_t edges;
};

constexpr KindName kind_names[] = {
    {FilterKind::lowpass, "lowpass", 1},
    {FilterKind::highpass, "highpass", 1},
    {FilterKind::bandpass, "bandpass", 2},
    {FilterKind::bandstop, "bandstop", 2},
};

// Ideal low-pass response with cut-off f at offset m from the centre. The
// argument is rounded to a double before sinc sees it.
double ideal_lowpass(double f, int32_t m) {
    const double argument = (internal::two_pi * f) * static_cast<double>(m);
    return sinc(argument) * (2.0 * f);
}

// Unit impulse at the centre, formed the same way as the low-pass terms.
double unit_impulse(int32_t m) {
    return sinc(static_cast<double>(m) * internal::pi);
}

// Samples `response` at m = -J/2 .. J/2, then applies the window to all J + 1
// coefficients.
template <class Response>
void design(int32_t order, double* coefficients, const double* window, Response response) {
    if (order < 0) return;
    const int32_t half = order / 2;
    for (int32_t m = -half; m <= half; ++m) coefficients[m + half] = response(m);
    for (int64_t i = 0; i <= order; ++i) coefficients[i] = window[i] * coefficients[i];
}

}  // namespace

void design_lowpass(double cutoff, int32_t order, double* coefficients, const double* window) {
    design(order, coefficients, window, [&](int32_t m) { return ideal_lowpass(cutoff, m); });
}

void design_highpass(double cutoff, int32_t order, double* coefficients, const double* window) {
    design(order, coefficients, window,
           [&](int32_t m) { return unit_impulse(m) - ideal_lowpass(cutoff, m); });
}

void design_bandpass(double low_edge, double high_edge, int32_t order, double* coefficients,
                     const double* window) {
    design(order, coefficients, window,
           [&](int32_t m) { return ideal_lowpass(high_edge, m) - ideal_lowpass(low_edge, m); });
}

void design_bandstop(double low_edge, double high_edge, int32_t order, double* coefficients,
                     const double* window) {
    design(order, coefficients, window, [&](int32_t m) {
        return (unit_impulse(m) - ideal_lowpass(high_edge, m)) + ideal_lowpass(low_edge, m);
    });
}

void design_fir(FilterKind kind, double edge, double high_edge, int32_t order, double* coefficients,
                const double* window) {
    switch (kind) {
        case FilterKind::lowpass: design_lowpass(edge, order, coefficients, window); return;
        case FilterKind::highpass: design_highpass(edge, order, coefficients, window); return;
        case FilterKind::bandpass: design_bandpass(edge, high_edge, order, coefficients, window); return;
        case FilterKind::bandstop: design_bandstop(edge, high_edge, order, coefficients, window); return;
    }
}

const char* filter_kind_name(FilterKind kind) { return internal::name_in(kind_names, kind, "unknown"); }

bool parse_filter_kind(const char* name, FilterKind* kind) { return internal::parse_in(kind_names, name, kind); }

int32_t filter_kind_edge_count(FilterKind kind) {
    for (const KindName& n : kind_names) {
        if (n.value == kind) return n.edges;
    }
    return 0;
}

}  // namespace sigkit
