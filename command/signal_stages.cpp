#include "signal_stages.hpp"

#include <algorithm>
#include <cmath>

#include "signal_options.hpp"

namespace sigkit_command {

bool GainSink::put(const double* samples, int64_t frames) {
    if (gain_ == 1.0) return next_.put(samples, frames);
    const int64_t block = block_frames(channels_);
    if (scaled_.size() < static_cast<std::size_t>(block * channels_)) {
        scaled_.resize(static_cast<std::size_t>(block * channels_));
    }
    for (int64_t done = 0; done < frames; done += block) {
        const int64_t n = std::min(block, frames - done);
        const double* in = samples + done * channels_;
        for (int64_t i = 0; i < n * channels_; ++i) scaled_[static_cast<std::size_t>(i)] = in[i] * gain_;
        if (!next_.put(scaled_.data(), n)) return false;
    }
    return true;
}

bool MeasureSink::open(NormalizeKind kind, int32_t rate, int32_t channels, std::string* error) {
    kind_ = kind;
    channels_ = channels;
    if (kind != NormalizeKind::lufs) return true;
    const sigkit::Status st = meter_.create(rate, channels);
    if (st == sigkit::Status::ok) return true;
    *error = "cannot measure its loudness: " + std::string(sigkit::status_message(st)) +
             (st == sigkit::Status::invalid_channel_count ? " (1 to 8 channels)"
              : st == sigkit::Status::invalid_rate ? " (" + std::to_string(sigkit::loudness_min_rate) + " Hz and up)"
                                                   : std::string());
    return false;
}

bool MeasureSink::put(const double* samples, int64_t frames) {
    if (kind_ == NormalizeKind::lufs) {
        if (meter_.add(samples, frames) != sigkit::Status::ok) failed_ = true;
        return true;
    }
    double peak = peak_;
    for (int64_t i = 0; i < frames * channels_; ++i) peak = std::max(peak, std::fabs(samples[i]));
    peak_ = peak;
    return true;
}

bool MeasureSink::gain_to(double target, double* gain, std::string* why) const {
    if (kind_ == NormalizeKind::peak) {
        if (!(peak_ > 0) || !std::isfinite(peak_)) {
            *why = peak_ > 0 ? "its peak is infinite" : "it is silent";
            return false;
        }
        *gain = gain_of_db(target) / peak_;
        return true;
    }
    sigkit::Loudness result{};
    if (failed_ || meter_.result(&result) != sigkit::Status::ok) {
        *why = "its loudness could not be measured (out of memory)";
        return false;
    }
    if (!std::isfinite(result.integrated_lufs)) {
        *why = std::isnan(result.integrated_lufs)
                   ? "its loudness is not a number (samples that are not)"
                   : "it has no loudness to measure (silent, or shorter than 400 ms)";
        return false;
    }
    *gain = gain_of_db(target - result.integrated_lufs);
    return true;
}

}  // namespace sigkit_command
