#pragma once
// The stages after the operation (signal_options.hpp): the gain, and the
// measurement of --normalize's first pass. Both are frame sinks that sit
// between a transform and the writer.

#include <cstdint>
#include <string>
#include <vector>

#include <sigkit/sigkit.hpp>

#include "settings.hpp"
#include "transforms.hpp"

namespace sigkit_command {

/// Multiplies every sample by `gain` (one multiply in double) and hands the
/// frames on; a gain of 1 hands them on untouched.
class GainSink final : public FrameSink {
public:
    GainSink(FrameSink& next, double gain, int32_t channels) : next_(next), gain_(gain), channels_(channels) {}
    bool put(const double* samples, int64_t frames) override;

private:
    FrameSink& next_;
    double gain_;
    int32_t channels_;
    std::vector<double> scaled_;
};

/// Measures what a first pass hands it: the sample peak (NaN left out) or
/// the integrated loudness.
class MeasureSink final : public FrameSink {
public:
    /// False with *error set when the loudness cannot be measured for this
    /// rate or channel count.
    bool open(NormalizeKind kind, int32_t rate, int32_t channels, std::string* error);
    bool put(const double* samples, int64_t frames) override;
    /// The gain that brings the signal to `target` (dBFS or LUFS); false
    /// with *why set when there is none (silence, less than 400 ms for a
    /// loudness, samples that are not numbers).
    bool gain_to(double target, double* gain, std::string* why) const;

private:
    NormalizeKind kind_ = NormalizeKind::peak;
    int32_t channels_ = 1;
    double peak_ = 0.0;
    sigkit::LoudnessMeter meter_;
    bool failed_ = false;
};

}  // namespace sigkit_command
