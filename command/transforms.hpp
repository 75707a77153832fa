#pragma once
// The sample paths of convert, filter and resample: each takes blocks of
// interleaved frames as they are read and hands its output frames to a
// sink (the WAV writer), holding only buffers of a fixed size.
//   - convert: the frames as read.
//   - filter: the library's FirStream with its delay compensated: the
//     output is aligned with the input and has its length. For an even
//     order J, output frame n is frame n + J/2 of the causal filter run on
//     the input followed by J/2 zero frames; that is, fir_filter on each
//     channel with J/2 zeros appended, its first J/2 outputs dropped.
//   - resample: the library's Resampler with its delay compensated, which
//     gives exactly the doubles of the whole-signal resample().

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

/// What one worker keeps from one file to the next, so that a batch of
/// short files does not design the same filter again for each: the
/// resamplers and stateful filters of the last few input formats (rate
/// and channels; the rest of the settings is the run's), each reset before
/// it is used again, which makes it start a new signal exactly as a new one
/// would (the same doubles).
class Workspace {
public:
    Workspace() = default;
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    struct Kept {
        int32_t rate = 0;
        int32_t channels = 0;
        sigkit::Resampler resampler;
        sigkit::FirStream filter;
    };
    /// Takes the kept state for this format out of the workspace; empty
    /// (empty objects) when there is none.
    Kept take(int32_t rate, int32_t channels);
    /// Keeps `kept` (reset) for a later file, releasing the oldest state
    /// past a few formats.
    void keep(Kept kept);

    /// The block of input frames, reused from file to file.
    std::vector<double> input;

private:
    std::vector<Kept> kept_;
};

/// The transform for `settings` on an input of `rate` and `channels`, or
/// null with *error set (a cut-off above half the rate, too many channels
/// for the filter or the resampler, a ratio it cannot do, no memory). It
/// takes its state from `workspace` and gives it back when it goes away.
std::unique_ptr<Transform> make_transform(const Settings& settings, int32_t rate, int32_t channels,
                                          Workspace& workspace, std::string* error);

}  // namespace sigkit_command
