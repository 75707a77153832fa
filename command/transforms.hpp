#pragma once
// The sample paths of convert, filter and resample: each takes blocks of
// interleaved frames as they are read and hands its output frames to a
// sink (the WAV writer), holding only buffers of a fixed size.
//   - convert: the frames as read.
//   - filter: the library's FirStream with the filter's delay taken out:
//     the output is aligned with the input and has its length. For an even
//     order J, output frame n is frame n + J/2 of the causal filter run on
//     the input followed by J/2 zero frames; that is, fir_filter on each
//     channel with J/2 zeros appended, its first J/2 outputs dropped.
//   - resample: the library's Resampler with its delay compensated, which
//     gives exactly the doubles of the whole-signal resample().

#include <cstdint>
#include <memory>
#include <string>

#include <sigkit/sigkit.hpp>

#include "settings.hpp"

namespace sigkit_command {

/// Where output frames go.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    /// Takes `frames` interleaved frames; false when they could not be
    /// written (the sink keeps the reason).
    virtual bool put(const double* samples, int64_t frames) = 0;
};

class Transform {
public:
    virtual ~Transform() = default;
    /// The rate of the output, frames per second.
    virtual int32_t output_rate() const = 0;
    /// Takes the next `frames` input frames. False when the sink failed
    /// or, with failure() set, the transform itself did.
    virtual bool process(const double* samples, int64_t frames, FrameSink& sink) = 0;
    /// Ends the input and hands over what is still held back.
    virtual bool finish(FrameSink& sink) = 0;
    /// Why the transform failed; empty when the failure was the sink's.
    const std::string& failure() const { return failure_; }

protected:
    std::string failure_;
};

/// Frames per block for `channels` channels: 64 Ki samples in all (512
/// KiB of doubles), at least one frame.
int64_t block_frames(int32_t channels);

/// The transform for `settings` on an input of `rate` and `channels`, or
/// null with *error set (a cut-off above half the rate, too many channels
/// for the filter or the resampler, a ratio it cannot do, no memory).
std::unique_ptr<Transform> make_transform(const Settings& settings, int32_t rate, int32_t channels,
                                          std::string* error);

}  // namespace sigkit_command
