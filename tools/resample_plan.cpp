// Prints how each preset (or one) converts a rate pair: its stages, their
// ratios, rates, filters' pass and stop bands, tap counts and taps per
// output, and the whole conversion's latency.
//
//   resample_plan input_rate output_rate [quick|medium|high|very_high]
//
// Frequencies are in Hz of the signal; a stage's filter works at L times
// its input rate.

#include <sigkit/sigkit.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

int print_plan(int32_t from, int32_t to, sigkit::ResampleQuality quality) {
    sigkit::ResamplePlan plan{};
    sigkit::Status st = sigkit::resample_plan(from, to, quality, &plan);
    sigkit::Resampler r;
    if (st == sigkit::Status::ok) st = r.create(from, to, 1, quality, sigkit::FilterDelay::compensated);
    if (st != sigkit::Status::ok) {
        std::printf("%s: %s\n", sigkit::resample_quality_name(quality), sigkit::status_message(st));
        return 1;
    }
    const sigkit::ResamplerInfo info = r.info();
    std::printf("%s: %d Hz -> %d Hz, L / M = %lld / %lld, %d stage%s, latency %lld output frames\n",
                sigkit::resample_quality_name(quality), from, to, static_cast<long long>(info.up),
                static_cast<long long>(info.down), plan.stage_count, plan.stage_count == 1 ? "" : "s",
                static_cast<long long>(info.latency));
    for (int32_t i = 0; i < plan.stage_count; ++i) {
        const sigkit::ResampleStagePlan& s = plan.stages[i];
        const sigkit::ResamplerStage stage = r.stage(i);
        const double stuffed = static_cast<double>(s.up) * static_cast<double>(s.input_rate);
        const double output_rate = stuffed / static_cast<double>(s.down);
        std::printf("  stage %d: %lld Hz -> %.0f Hz (%lld / %lld), pass band to %.1f Hz, stop band from %.1f Hz, "
                    "%.0f dB, %d taps, %.1f taps per output%s\n",
                    i + 1, static_cast<long long>(s.input_rate), output_rate, static_cast<long long>(s.up),
                    static_cast<long long>(s.down), s.passband_end * stuffed, s.stopband_edge * stuffed,
                    s.attenuation_db, stage.tap_count,
                    static_cast<double>(stage.tap_count) / static_cast<double>(s.up),
                    s.fft_convolution ? ", by FFT convolution" : "");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: resample_plan input_rate output_rate [quick|medium|high|very_high]\n");
        return 2;
    }
    const long from = std::strtol(argv[1], nullptr, 10), to = std::strtol(argv[2], nullptr, 10);
    if (from <= 0 || to <= 0 || from > 2147483647L || to > 2147483647L) {
        std::fprintf(stderr, "resample_plan: rates are whole numbers of Hz, 1 to 2147483647\n");
        return 2;
    }
    if (argc == 4) {
        sigkit::ResampleQuality quality{};
        if (!sigkit::parse_resample_quality(argv[3], &quality)) {
            std::fprintf(stderr, "resample_plan: unknown preset %s\n", argv[3]);
            return 2;
        }
        return print_plan(static_cast<int32_t>(from), static_cast<int32_t>(to), quality);
    }
    int failed = 0;
    for (sigkit::ResampleQuality q : sigkit::resample_qualities) {
        failed |= print_plan(static_cast<int32_t>(from), static_cast<int32_t>(to), q);
    }
    return failed;
}
