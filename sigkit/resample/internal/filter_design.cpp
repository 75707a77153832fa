#include "sigkit/resample/internal/filter_design.hpp"

#include <algorithm>
#include <cmath>

#include "sigkit/fir/design.hpp"
#include "sigkit/fir/frequency_response.hpp"
#include "sigkit/fir/kaiser.hpp"
#include "sigkit/resample/resampler.hpp"

namespace sigkit::internal {

namespace {

// The check of a fresh design (unit gain) where a Kaiser design falls short
// first: the stop-band edge and the side lobes just past it (33 points over
// four side-lobe widths), and the pass-band edge, where the ripple is
// largest. The ripple may be as large as the stop band is low.
bool keeps_its_figures(const double* h, int32_t order, double passband_end, double stopband_edge,
                       double attenuation_db) {
    constexpr int points = 33;
    double f[points + 1];
    const double lobe = 1.0 / (static_cast<double>(order) + 1);
    for (int i = 0; i < points; ++i) f[i] = stopband_edge + (4.0 * lobe * i) / (points - 1);
    f[points] = passband_end;
    double magnitude[points + 1];
    frequency_response(h, order + 1, f, points + 1, magnitude);
    const double limit = std::pow(10.0, -attenuation_db / 20.0);
    for (int i = 0; i < points; ++i) {
        if (!(magnitude[i] <= limit)) return false;
    }
    return std::fabs(magnitude[points] - 1.0) <= limit;
}

}  // namespace

ResampleStatus design_resampling_lowpass(int64_t up, int64_t down, const ResampleFilterSpec& spec, AlignedArray* h,
                                         int32_t* taps) {
    *taps = 0;
    if (up == down) {
        // Nothing to alias or image: the conversion is the identity, times the gain.
        if (!h->allocate(1)) return ResampleStatus::out_of_memory;
        (*h)[0] = spec.gain;
        *taps = 1;
        return std::isfinite(spec.gain) ? ResampleStatus::ok : ResampleStatus::non_finite_coefficients;
    }

    // Frequencies in cycles per sample of the zero-stuffed signal, whose rate
    // is L times the input rate: the lower rate's Nyquist frequency is
    // 1 / (2 max(L, M)).
    const double nyquist = 0.5 / static_cast<double>(std::max(up, down));
    const double passband_end = spec.passband_end * nyquist;
    const double width = nyquist - passband_end;
    const double cutoff = (passband_end + nyquist) * 0.5;
    const double beta = kaiser_beta(spec.attenuation_db + shape_margin_db);

    int32_t order = kaiser_order(width, spec.attenuation_db + order_margin_db);
    for (int attempt = 0;; ++attempt) {
        if (order < 0 || order >= resampler_max_taps - 1) return ResampleStatus::filter_too_long;
        order += order % 2;  // even: centred on a coefficient
        AlignedArray window;
        if (!window.allocate(int64_t{order} + 1) || !h->allocate(int64_t{order} + 1)) {
            return ResampleStatus::out_of_memory;
        }
        kaiser_window(window.data(), order + 1, beta);
        design_lowpass(cutoff, order, h->data(), window.data());
        if (attempt == 8 || keeps_its_figures(h->data(), order, passband_end, nyquist, spec.attenuation_db)) break;
        order += order / 50 + 2;
    }
    const double gain = static_cast<double>(up) * spec.gain;
    for (int32_t m = 0; m <= order; ++m) {
        (*h)[m] = (*h)[m] * gain;
        if (!std::isfinite((*h)[m])) return ResampleStatus::non_finite_coefficients;
    }
    *taps = order + 1;
    return ResampleStatus::ok;
}

}  // namespace sigkit::internal
