#include "filter_design.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sigkit_command {

namespace {

bool two_edges(sigkit::FilterKind kind) { return sigkit::filter_kind_edge_count(kind) == 2; }

std::string hz(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%g Hz", value);
    return text;
}

// Hann's main lobe: about 3.1 / J cycles per sample from pass band to a
// stop band some 44 dB down.
constexpr double hann_transition_times_order = 3.1;

}  // namespace

double transition_hz(const FilterSettings& settings, int32_t sample_rate) {
    if (settings.transition_hz > 0) return settings.transition_hz;
    const double nyquist = sample_rate / 2.0;
    const double top = two_edges(settings.kind) ? settings.high_edge_hz : settings.edge_hz;
    double narrowest = std::min(settings.edge_hz, nyquist - top);
    if (two_edges(settings.kind)) narrowest = std::min(narrowest, settings.high_edge_hz - settings.edge_hz);
    return narrowest / 4;
}

bool design_filter(const FilterSettings& settings, int32_t sample_rate, std::vector<double>* coefficients,
                   std::string* error) {
    const double nyquist = sample_rate / 2.0;
    const double top = two_edges(settings.kind) ? settings.high_edge_hz : settings.edge_hz;
    if (!(settings.edge_hz > 0 && top < nyquist && settings.edge_hz <= top)) {
        *error = "the filter's edges must lie between 0 and half the sample rate (" + hz(nyquist) + ")";
        return false;
    }
    int64_t order = settings.order;
    if (order < 0) {
        const double width = transition_hz(settings, sample_rate) / sample_rate;
        if (!(width > 0 && width <= 0.5)) {
            *error = "the transition band must be wider than 0 and at most half the sample rate";
            return false;
        }
        order = settings.window == sigkit::FirWindow::kaiser
                    ? sigkit::kaiser_order(width, settings.attenuation_db)
                    : static_cast<int64_t>(std::min(std::ceil(hann_transition_times_order / width), 4e9));
        if (order < 0 || order > max_filter_order) {
            *error = "a transition band of " + hz(width * sample_rate) + " needs a filter longer than " +
                     std::to_string(max_filter_order) + " taps; widen it with --transition";
            return false;
        }
        order += order % 2;
    }
    const auto taps = static_cast<std::size_t>(order + 1);
    std::vector<double> window(taps);
    if (settings.window == sigkit::FirWindow::kaiser) {
        sigkit::kaiser_window(static_cast<int32_t>(taps), sigkit::kaiser_beta(settings.attenuation_db), window.data());
    } else {
        sigkit::hann_window(static_cast<int32_t>(taps), window.data());
    }
    coefficients->assign(taps, 0.0);
    const double low = settings.edge_hz / sample_rate;
    const double high = settings.high_edge_hz / sample_rate;
    const auto j = static_cast<int32_t>(order);
    sigkit::design_fir(settings.kind, low, high, j, coefficients->data(), window.data());
    return true;
}

}  // namespace sigkit_command
