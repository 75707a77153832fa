// Every preset keeps its promise: measured on the filter (its response on
// fine grids, the worst points confirmed by an independent long double sum)
// and through the resampler (sine tones and sweeps, with the known signal
// fitted out of the output, which is the input at time k M / L).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "sigkit/fir/frequency_response.hpp"
#include "sigkit/fir/kaiser.hpp"
#include "sigkit/resample/internal/seam.hpp"
#include "sigkit/resample/quality.hpp"
#include "sigkit/resample/resampler.hpp"
#include "sigkit/resample/whole_signal.hpp"
#include "tests/support/names.hpp"

namespace {

using sigkit::ResampleQuality;

struct Preset {
    ResampleQuality quality;
    const char* name;
    double attenuation_db;
};

const Preset presets[] = {
    {ResampleQuality::quick, "quick", 60.0},
    {ResampleQuality::medium, "medium", 100.0},
    {ResampleQuality::high, "high", 140.0},
    {ResampleQuality::very_high, "very_high", 190.0},
};

// The pass band up to 0.91 of the lower Nyquist frequency is flat within
// +-0.01 dB for every preset.
constexpr double passband_tolerance_db = 0.01;

double db(double ratio) { return 20.0 * std::log10(ratio); }

struct Filter {
    std::vector<double> h;
    int64_t up = 0, down = 0;
};

Filter designed_filter(const sigkit::ResampleFilterSpec& figures, int32_t input_rate, int32_t output_rate) {
    sigkit::Resampler r;
    EXPECT_EQ(r.create(input_rate, output_rate, 1, &figures, sigkit::FilterDelay::compensated), sigkit::Status::ok);
    const sigkit::ResamplerInfo info = r.info();
    return Filter{std::vector<double>(r.coefficients(), r.coefficients() + info.tap_count), info.up, info.down};
}

// |H(f)| by a direct sum in long double, the phase reduced in long double.
double long_double_magnitude(const std::vector<double>& h, double f) {
    const long double two_pi = 6.283185307179586476925286766559L;
    long double re = 0, im = 0;
    for (std::size_t n = 0; n < h.size(); ++n) {
        long double cycles = static_cast<long double>(f) * static_cast<long double>(n);
        cycles -= std::floor(cycles);
        re += h[n] * std::cos(two_pi * cycles);
        im -= h[n] * std::sin(two_pi * cycles);
    }
    return static_cast<double>(std::sqrt(re * re + im * im));
}

// Every preset has its name, and only its name parses.
TEST(PresetNames, EveryPresetHasItsNameAndNothingElseParses) {
    test_support::NameRow<ResampleQuality> rows[std::size(presets)];
    for (std::size_t i = 0; i < std::size(presets); ++i) rows[i] = {presets[i].quality, presets[i].name};
    test_support::expect_name_pair(rows, sigkit::resample_quality_name, sigkit::parse_resample_quality,
                                   {"unknown", "High", "high ", "", "very-high", "best"});
}

// The stored filter of each preset at ratios from 2 to 147 (relative to the
// gain L): the pass band on a grid of 400 points, the stop band from the
// lower Nyquist frequency fN to 0.5 with 8 points per side lobe up to 2 fN
// and 3000 points beyond. The worst stop-band point and the pass-band edge
// are confirmed by a long double sum. One explicit design joins them whose
// first length (Kaiser's formula with the design's margin) misses its stop
// band next to its edge: the design's own check must see that and lengthen
// it.
TEST(PresetFilters, MeetTheirMasks) {
    struct Case {
        std::string name;
        sigkit::ResampleFilterSpec figures;
        int32_t ratio;
        bool lengthened;  ///< whether the first length fell short
    };
    std::vector<Case> cases;
    for (const Preset& preset : presets) {
        for (int32_t ratio : {2, 3, 7, 24, 147}) {
            cases.push_back({preset.name, sigkit::resample_quality_spec(preset.quality), ratio, false});
        }
    }
    cases.push_back({"pass band to 0.7 fN, 190 dB", {0.7, 190.0, 1.0}, 3, true});
    for (const Case& c : cases) {
        const int32_t ratio = c.ratio;
        SCOPED_TRACE(testing::Message() << c.name << ", interpolation by " << ratio);
        const Filter filter = designed_filter(c.figures, 1000, 1000 * ratio);
        const auto taps = static_cast<int32_t>(filter.h.size());
        const double nyquist = 0.5 / ratio, gain = ratio;
        if (c.lengthened) {
            int32_t first = sigkit::kaiser_order((1.0 - c.figures.passband_end) * nyquist,
                                                 c.figures.attenuation_db + sigkit::internal::order_margin_db);
            first += first % 2;
            EXPECT_GT(taps, first + 1) << "the first design kept its figure: the case no longer tests the check";
        }

        std::vector<double> f;
        for (int i = 0; i <= 400; ++i) f.push_back(c.figures.passband_end * nyquist * i / 400);
        const std::size_t passband_points = f.size();
        const double side_lobe = 1.0 / taps;
        for (double x = nyquist; x < 2 * nyquist; x += side_lobe / 8) f.push_back(x);
        for (int i = 0; i <= 3000; ++i) f.push_back(2 * nyquist + (0.5 - 2 * nyquist) * i / 3000);
        std::vector<double> magnitude(f.size());
        sigkit::frequency_response(filter.h.data(), taps, f.data(), static_cast<int32_t>(f.size()),
                                   magnitude.data());

        double worst_passband = 0.0, worst_stopband = 0.0, worst_stopband_f = 0.0;
        for (std::size_t i = 0; i < f.size(); ++i) {
            const double relative = magnitude[i] / gain;
            if (i < passband_points) {
                worst_passband = std::max(worst_passband, std::fabs(db(relative)));
            } else if (relative > worst_stopband) {
                worst_stopband = relative;
                worst_stopband_f = f[i];
            }
        }
        EXPECT_LE(worst_passband, passband_tolerance_db);
        EXPECT_LE(db(worst_stopband), -c.figures.attenuation_db) << "at " << worst_stopband_f / nyquist << " fN";

        const double independent = long_double_magnitude(filter.h, worst_stopband_f) / gain;
        EXPECT_NEAR(db(independent), db(worst_stopband), 0.01);
        EXPECT_NEAR(long_double_magnitude(filter.h, c.figures.passband_end * nyquist), magnitude[passband_points - 1],
                    1e-12 * gain);
    }
}

// ---- through the resampler ----

// A test signal whose phase in cycles at input time t (frames) is
// phase(t); output frame k is compared with it at t = k M / L.
struct Signal {
    double start_cycles_per_frame, end_cycles_per_frame;  // a tone when equal, else a linear sweep
    int64_t frames;
    long double cycles_at(long double t) const {
        const long double f0 = start_cycles_per_frame, f1 = end_cycles_per_frame;
        return f0 * t + (f1 - f0) * t * t / (2.0L * frames);
    }
    double sample_at(long double t) const {
        long double cycles = cycles_at(t);
        cycles -= std::floor(cycles);
        return static_cast<double>(std::sin(6.283185307179586476925286766559L * cycles));
    }
};

struct Measured {
    double residual_db;           // what remains after fitting the signal out, relative to the fitted signal
    double residual_to_input_db;  // the same relative to the input
    double worst_gain_db;         // the fitted gain farthest from 0 dB
    double output_db;             // the output's power relative to the input's
};

// Resamples `signal` and fits its ideal output out of each window of 512
// output frames (a sine and a cosine of the known phase, least squares),
// away from the ends. For a tone or sweep in the pass band what remains is
// the aliases and images; the fitted gains show the pass band's ripple.
Measured measure(ResampleQuality quality, int32_t input_rate, int32_t output_rate, const Signal& signal) {
    std::vector<double> x(static_cast<std::size_t>(signal.frames));
    for (int64_t n = 0; n < signal.frames; ++n) x[n] = signal.sample_at(n);
    std::vector<double> y(static_cast<std::size_t>(sigkit::resampled_frame_count(signal.frames, input_rate, output_rate)));
    int64_t written = 0;
    EXPECT_EQ(sigkit::resample_interleaved(x.data(), signal.frames, 1, input_rate, output_rate, quality, y.data(),
                                           static_cast<int64_t>(y.size()), &written),
              sigkit::Status::ok);

    const long double step = static_cast<long double>(input_rate) / output_rate;  // input frames per output frame
    const auto count = static_cast<int64_t>(y.size());
    const int64_t margin = count / 8, window = 512;
    long double residual = 0, fitted = 0, output_power = 0;
    double worst_gain_db = 0;
    for (int64_t begin = margin; begin + window <= count - margin; begin += window) {
        long double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
        std::vector<long double> s(window), c(window);
        for (int64_t i = 0; i < window; ++i) {
            long double cycles = signal.cycles_at((begin + i) * step);
            cycles -= std::floor(cycles);
            s[i] = std::sin(6.283185307179586476925286766559L * cycles);
            c[i] = std::cos(6.283185307179586476925286766559L * cycles);
            ss += s[i] * s[i];
            sc += s[i] * c[i];
            cc += c[i] * c[i];
            ys += y[begin + i] * s[i];
            yc += y[begin + i] * c[i];
        }
        const long double det = ss * cc - sc * sc;
        const long double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        for (int64_t i = 0; i < window; ++i) {
            const long double ideal = a * s[i] + b * c[i];
            residual += (y[begin + i] - ideal) * (y[begin + i] - ideal);
            fitted += ideal * ideal;
            output_power += static_cast<long double>(y[begin + i]) * y[begin + i];
        }
        worst_gain_db = std::max(worst_gain_db, std::fabs(db(static_cast<double>(std::sqrt(a * a + b * b)))));
    }
    const long double input_power = static_cast<long double>((count - 2 * margin) / window) * window * 0.5L;
    return Measured{10.0 * std::log10(static_cast<double>(residual / fitted)),
                    10.0 * std::log10(static_cast<double>(residual / input_power)), worst_gain_db,
                    10.0 * std::log10(static_cast<double>(output_power / input_power))};
}

struct Conversion {
    int32_t input_rate, output_rate;
};

// One stage (the first three and the last) and two (plan.hpp) both ways:
// the quality is measured on the whole conversion.
const Conversion conversions[] = {{44100, 48000}, {48000, 44100}, {96000, 44100}, {8000, 44100}, {44100, 8000},
                                  {48000, 16000}, {16000, 48000}, {8000, 192000}, {192000, 44100}, {16000, 8000}};

// Tones across the pass band, up to its end at 0.91 fN, and a sweep through
// it: the fitted gain stays within +-0.01 dB and what remains (images going
// up, aliases going down) is at least the preset's attenuation down.
TEST(ResamplerQuality, TonesAndSweepsInThePassBand) {
    for (const Preset& preset : presets) {
        for (const Conversion& c : conversions) {
            const double lower_nyquist = 0.5 * std::min(c.input_rate, c.output_rate);
            auto cycles = [&](double fraction_of_nyquist) { return fraction_of_nyquist * lower_nyquist / c.input_rate; };
            const int64_t frames = 12000 + 300 * std::max(c.input_rate, c.output_rate) /
                                               std::min(c.input_rate, c.output_rate);
            for (const Signal& signal : {Signal{cycles(0.013), cycles(0.013), frames}, Signal{cycles(0.4), cycles(0.4), frames},
                                         Signal{cycles(0.77), cycles(0.77), frames}, Signal{cycles(0.91), cycles(0.91), frames},
                                         Signal{cycles(0.01), cycles(0.91), frames}}) {
                SCOPED_TRACE(testing::Message() << preset.name << ", " << c.input_rate << " Hz -> " << c.output_rate
                                                << " Hz, " << signal.start_cycles_per_frame * c.input_rate << " Hz to "
                                                << signal.end_cycles_per_frame * c.input_rate << " Hz");
                const Measured m = measure(preset.quality, c.input_rate, c.output_rate, signal);
                EXPECT_LE(m.worst_gain_db, passband_tolerance_db);
                EXPECT_LE(m.residual_db, -preset.attenuation_db);
            }
        }
    }
}

// Going up, a tone in the transition band just below the input's Nyquist
// frequency fN has its first image just above fN, where the stop band
// starts: whatever the tone itself keeps, the image is at least the
// preset's attenuation below the input.
TEST(ResamplerQuality, ImagesOfTonesInTheTransitionBandGoingUp) {
    for (const Preset& preset : presets) {
        for (const Conversion& c : conversions) {
            if (c.output_rate < c.input_rate) continue;
            auto cycles = [&](double fraction_of_nyquist) { return 0.5 * fraction_of_nyquist; };
            const int64_t frames = 12000;
            // (Tones only: across the transition band the gain changes too
            // fast for a sweep to be fitted out window by window.)
            for (double f : {0.93, 0.95, 0.98, 0.994, 0.996, 0.998}) {
                const Signal signal{cycles(f), cycles(f), frames};
                SCOPED_TRACE(testing::Message() << preset.name << ", " << c.input_rate << " Hz -> " << c.output_rate
                                                << " Hz, " << signal.start_cycles_per_frame * c.input_rate << " Hz to "
                                                << signal.end_cycles_per_frame * c.input_rate << " Hz");
                EXPECT_LE(measure(preset.quality, c.input_rate, c.output_rate, signal).residual_to_input_db,
                          -preset.attenuation_db);
            }
        }
    }
}

// Going down, everything between the output's Nyquist frequency and the
// input's is removed: tones and a sweep there leave at least the preset's
// attenuation below the input.
TEST(ResamplerQuality, TonesAndSweepsInTheStopBandGoingDown) {
    for (const Preset& preset : presets) {
        for (const Conversion& c : conversions) {
            if (c.output_rate > c.input_rate) continue;
            const double output_nyquist = 0.5 * c.output_rate, input_nyquist = 0.5 * c.input_rate;
            auto cycles = [&](double hz) { return hz / c.input_rate; };
            const int64_t frames = 20000;
            const double edge = output_nyquist, top = 0.995 * input_nyquist;
            // Tones where the first side lobes of the stop band lie (just
            // above the edge), further up, and a sweep through it all.
            std::vector<Signal> signals;
            for (double f : {edge, 1.002 * edge, 1.004 * edge, 1.006 * edge, 1.02 * edge, (edge + top) / 2, top}) {
                signals.push_back({cycles(f), cycles(f), frames});
            }
            signals.push_back({cycles(edge), cycles(top), frames});
            for (const Signal& signal : signals) {
                SCOPED_TRACE(testing::Message() << preset.name << ", " << c.input_rate << " Hz -> " << c.output_rate
                                                << " Hz, " << signal.start_cycles_per_frame * c.input_rate << " Hz to "
                                                << signal.end_cycles_per_frame * c.input_rate << " Hz");
                EXPECT_LE(measure(preset.quality, c.input_rate, c.output_rate, signal).output_db, -preset.attenuation_db);
            }
        }
    }
}

}  // namespace
