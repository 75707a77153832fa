#include "sigkit/resample/internal/filter_design.hpp"

#include <algorithm>
#include <cmath>

#include "sigkit/fir/design.hpp"
#include "sigkit/fir/kaiser.hpp"
#include "sigkit/resample/resampler.hpp"

namespace sigkit::internal {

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
    const double attenuation = spec.attenuation_db + design_margin_db;

    int32_t order = kaiser_order(width, attenuation);
    if (order < 0 || order >= resampler_max_taps - 1) return ResampleStatus::filter_too_long;
    order += order % 2;  // even: centred on a coefficient

    AlignedArray window;
    if (!window.allocate(int64_t{order} + 1) || !h->allocate(int64_t{order} + 1)) {
        return ResampleStatus::out_of_memory;
    }
    kaiser_window(window.data(), order + 1, kaiser_beta(attenuation));
    design_lowpass(cutoff, order, h->data(), window.data());
    const double gain = static_cast<double>(up) * spec.gain;
    for (int32_t m = 0; m <= order; ++m) {
        (*h)[m] = (*h)[m] * gain;
        if (!std::isfinite((*h)[m])) return ResampleStatus::non_finite_coefficients;
    }
    *taps = order + 1;
    return ResampleStatus::ok;
}

}  // namespace sigkit::internal
