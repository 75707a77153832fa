#include "sigkit/resample/internal/filter_design.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <vector>

#include "sigkit/fir/frequency_response.hpp"
#include "sigkit/core/internal/double_double.hpp"
#include "sigkit/fir/kaiser.hpp"
#include "sigkit/resample/resampler.hpp"

namespace sigkit::internal {

namespace {

using internal::DoubleDouble;

// The check of a fresh design where a Kaiser design falls short first: the
// stop-band edge and the side lobes just past it (33 points over four
// side-lobe widths), and the pass-band edge, where the ripple is largest.
// The ripple may be as large as the stop band is low. `gain` is the
// pass-band gain the coefficients carry.
bool keeps_its_figures(const double* h, int32_t order, double passband_end, double stopband_edge,
                       double attenuation_db, double gain) {
    constexpr int points = 33;
    double f[points + 1];
    const double lobe = 1.0 / (static_cast<double>(order) + 1);
    for (int i = 0; i < points; ++i) f[i] = stopband_edge + (4.0 * lobe * i) / (points - 1);
    f[points] = passband_end;
    double magnitude[points + 1];
    frequency_response(h, order + 1, f, points + 1, magnitude);
    const double scale = std::fabs(gain);
    const double limit = std::pow(10.0, -attenuation_db / 20.0) * scale;
    for (int i = 0; i < points; ++i) {
        if (!(magnitude[i] <= limit)) return false;
    }
    return std::fabs(magnitude[points] - scale) <= limit;
}

// The Kaiser-windowed ideal low-pass with cut-off `cutoff` (cycles per
// sample), times `gain`, each coefficient formed in double-double and
// rounded once:
//   h[n] = sin(2 pi cutoff d) / (pi d) * w[n] * gain,  d = n - order/2,
// and 2 cutoff * w[n] * gain at the centre. The sine is taken on the exact
// product cutoff * d, in cycles, without the C library, so the same
// coefficients come out on every machine. Symmetric bit for bit.
void windowed_sinc(double cutoff, int32_t order, const double* window, double gain, double* h) {
    const int32_t half = order / 2;
    for (int32_t n = 0; n <= half; ++n) {
        const int32_t d = half - n;
        DoubleDouble lowpass{2.0 * cutoff, 0.0};
        if (d != 0) {
            const DoubleDouble sine = internal::sin_cycles(internal::two_product(cutoff, static_cast<double>(d)));
            lowpass = internal::divide(sine, internal::multiply(internal::pi_dd, DoubleDouble{static_cast<double>(d), 0.0}));
        }
        const DoubleDouble value = internal::multiply(internal::multiply(lowpass, DoubleDouble{window[n], 0.0}),
                                                      DoubleDouble{gain, 0.0});
        h[n] = h[order - n] = value.hi + value.lo;
    }
}

// The designs made so far in this process, most recent first, up to
// design_cache_bytes of coefficients: a design is a pure function of its
// arguments, and making one (a sine and a Bessel function in double-double
// per tap, then the check) costs more than a second of resampling at
// 44.1 kHz, so a batch that makes one resampler per file designs once.
// Arguments are compared bit for bit.
constexpr std::size_t design_cache_bytes = std::size_t{64} << 20;

struct DesignKey {
    int64_t up;
    double figures[4];  // passband_end, stopband_edge, attenuation_db, gain_per_up

    bool operator==(const DesignKey& other) const {
        return up == other.up && std::memcmp(figures, other.figures, sizeof figures) == 0;
    }
};

class DesignCache {
public:
    // Copies a kept design into `h`; false when there is none (or no memory
    // for the copy, and then the caller designs and reports as usual).
    bool find(const DesignKey& key, AlignedArray* h, int32_t* taps) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = designs_.begin(); it != designs_.end(); ++it) {
            if (!(it->key == key)) continue;
            if (!h->allocate(static_cast<int64_t>(it->coefficients.size()))) return false;
            std::copy(it->coefficients.begin(), it->coefficients.end(), h->data());
            *taps = static_cast<int32_t>(it->coefficients.size());
            designs_.splice(designs_.begin(), designs_, it);
            return true;
        }
        return false;
    }

    // Keeps a copy when memory allows; a design larger than the whole cache
    // is not kept.
    void keep(const DesignKey& key, const double* h, int32_t taps) noexcept {
        const std::size_t bytes = static_cast<std::size_t>(taps) * sizeof(double);
        if (bytes > design_cache_bytes) return;
        try {
            Design design{key, std::vector<double>(h, h + taps)};
            std::lock_guard<std::mutex> lock(mutex_);
            for (const Design& d : designs_) {
                if (d.key == key) return;  // another thread made it meanwhile
            }
            while (!designs_.empty() && bytes_ + bytes > design_cache_bytes) {
                bytes_ -= designs_.back().coefficients.size() * sizeof(double);
                designs_.pop_back();
            }
            designs_.push_front(std::move(design));
            bytes_ += bytes;
        } catch (const std::bad_alloc&) {
            // Not kept: the next resampler of this ratio designs it again.
        }
    }

private:
    struct Design {
        DesignKey key;
        std::vector<double> coefficients;
    };
    std::mutex mutex_;
    std::list<Design> designs_;
    std::size_t bytes_ = 0;
};

DesignCache& design_cache() {
    static DesignCache cache;
    return cache;
}

Status design_uncached(int64_t up, double passband_end, double stopband_edge, double attenuation_db,
                       double gain_per_up, AlignedArray* h, int32_t* taps);

}  // namespace

Status design_resampling_lowpass(int64_t up, int64_t down, const ResampleFilterSpec& filter_spec, AlignedArray* h,
                                         int32_t* taps) {
    *taps = 0;
    if (up == down) {
        // Nothing to alias or image: the conversion is the identity, times the gain.
        if (!h->allocate(1)) return Status::out_of_memory;
        (*h)[0] = filter_spec.gain;
        *taps = 1;
        return std::isfinite(filter_spec.gain) ? Status::ok : Status::non_finite_coefficients;
    }
    // Frequencies in cycles per sample of the zero-stuffed signal, whose rate
    // is L times the input rate: the lower rate's Nyquist frequency is
    // 1 / (2 max(L, M)).
    const double nyquist = 0.5 / static_cast<double>(std::max(up, down));
    return design_lowpass_edges(up, filter_spec.passband_end * nyquist, nyquist, filter_spec.attenuation_db,
                                filter_spec.gain, h, taps);
}

Status design_lowpass_edges(int64_t up, double passband_end, double stopband_edge, double attenuation_db,
                            double gain_per_up, AlignedArray* h, int32_t* taps) {
    *taps = 0;
    const DesignKey key{up, {passband_end, stopband_edge, attenuation_db, gain_per_up}};
    if (design_cache().find(key, h, taps)) return Status::ok;
    const Status status = design_uncached(up, passband_end, stopband_edge, attenuation_db, gain_per_up, h, taps);
    if (status == Status::ok) design_cache().keep(key, h->data(), *taps);
    return status;
}

namespace {

Status design_uncached(int64_t up, double passband_end, double stopband_edge, double attenuation_db,
                       double gain_per_up, AlignedArray* h, int32_t* taps) {
    const double width = stopband_edge - passband_end;
    const double cutoff = (passband_end + stopband_edge) * 0.5;
    const double beta = kaiser_beta(attenuation_db + shape_margin_db);
    const double gain = static_cast<double>(up) * gain_per_up;

    int32_t order = kaiser_order(width, attenuation_db + order_margin_db);
    for (int attempt = 0;; ++attempt) {
        if (order < 0 || order >= resampler_max_taps - 1) return Status::filter_too_long;
        order += order % 2;  // even: centred on a coefficient
        AlignedArray window;
        if (!window.allocate(int64_t{order} + 1) || !h->allocate(int64_t{order} + 1)) {
            return Status::out_of_memory;
        }
        kaiser_window(order + 1, beta, window.data());
        windowed_sinc(cutoff, order, window.data(), gain, h->data());
        if (attempt == 8 || gain == 0.0 ||
            keeps_its_figures(h->data(), order, passband_end, stopband_edge, attenuation_db, gain)) {
            break;
        }
        order += order / 50 + 2;
    }
    for (int32_t m = 0; m <= order; ++m) {
        if (!std::isfinite((*h)[m])) return Status::non_finite_coefficients;
    }
    *taps = order + 1;
    return Status::ok;
}

}  // namespace

}  // namespace sigkit::internal
