// Prints the magnitude response of each resampling preset at one rate pair,
// from the library's own frequency_response, for the plot tool:
//
//   resample_response [input_rate output_rate]     (default 44100 48000)
//   resample_response | python3 tools/plot_resample_response.py --output docs
//
// Output: a comment line per preset ("# quick 60 dB 13871 taps"), then two
// tables of lines "band hz quick medium high very_high": band "whole" from
// 0 Hz to twice the lower rate, band "pass" over the pass band. Frequencies
// are in Hz of the signal (the filter works at L times the input rate);
// magnitudes in dB relative to the pass band (the stored gain L divided
// out).

#include <sigkit/sigkit.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 1 && argc != 3) {
        std::fprintf(stderr, "usage: resample_response [input_rate output_rate]\n");
        return 2;
    }
    const int32_t from = argc == 3 ? std::atoi(argv[1]) : 44100;
    const int32_t to = argc == 3 ? std::atoi(argv[2]) : 48000;
    const auto& presets = sigkit::resample_qualities;

    const double lower_nyquist = 0.5 * std::min(from, to);
    std::vector<double> whole_hz, pass_hz;
    for (int i = 0; i <= 4000; ++i) whole_hz.push_back(4.0 * lower_nyquist * i / 4000);
    // Finer across the transition band and the first side lobes.
    for (int i = 0; i <= 1000; ++i) whole_hz.push_back(lower_nyquist * (0.9 + 0.2 * i / 1000));
    std::sort(whole_hz.begin(), whole_hz.end());
    for (int i = 0; i <= 2000; ++i) pass_hz.push_back(0.91 * lower_nyquist * i / 2000);

    std::vector<std::vector<double>> whole_db(4), pass_db(4);
    for (int p = 0; p < 4; ++p) {
        sigkit::Resampler r;
        const sigkit::Status status = r.create(from, to, 1, presets[p], sigkit::FilterDelay::compensated);
        if (status != sigkit::Status::ok) {
            std::fprintf(stderr, "resample_response: %s\n", sigkit::status_message(status));
            return 1;
        }
        const sigkit::ResamplerInfo info = r.info();
        const double filter_rate = static_cast<double>(from) * static_cast<double>(info.up);
        auto response = [&](const std::vector<double>& hz, std::vector<double>& db) {
            std::vector<double> f(hz.size()), magnitude(hz.size());
            for (std::size_t i = 0; i < hz.size(); ++i) f[i] = hz[i] / filter_rate;
            sigkit::frequency_response(r.coefficients(), info.tap_count, f.data(),
                                       static_cast<int32_t>(f.size()), magnitude.data());
            for (double m : magnitude) db.push_back(20.0 * std::log10(std::max(m / info.up, 1e-300)));
        };
        response(whole_hz, whole_db[p]);
        response(pass_hz, pass_db[p]);
        std::printf("# %s %.0f dB %d taps\n", sigkit::resample_quality_name(presets[p]),
                    sigkit::resample_quality_spec(presets[p]).attenuation_db, info.tap_count);
    }
    std::printf("# %d Hz -> %d Hz\n", from, to);
    auto table = [&](const char* band, const std::vector<double>& hz, const std::vector<std::vector<double>>& db) {
        for (std::size_t i = 0; i < hz.size(); ++i) {
            std::printf("%s %.6f %.6f %.6f %.6f %.6f\n", band, hz[i], db[0][i], db[1][i], db[2][i], db[3][i]);
        }
    };
    table("whole", whole_hz, whole_db);
    table("pass", pass_hz, pass_db);
    return 0;
}
