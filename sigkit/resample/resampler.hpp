#pragma once
// Rational sample-rate conversion of a stream, block by block.
//
// Rates are positive whole numbers of frames per second. The ratio
// output_rate / input_rate is reduced to L / M (44100 -> 48000 is 160 / 147);
// L and M may each be up to 2^22 (any L up to 8192 works with every preset).
//
// The definition. With h[0 .. J] the stored coefficients (J even: an odd tap
// count) and s the input with L - 1 zeros after each sample, output frame k
// of one channel is
//   y[k] = sum over m = 0 .. J, ascending, of h[m] * s[k M + J/2 - m],
// summed from +0.0 with a separate multiply and add for every term (never a
// fused multiply-add), terms outside s left out. Output k is the input
// signal at time k M / L input frames: the filter's delay is taken out. A
// whole signal of N frames gives ceil(N L / M) frames. Every computation
// path (portable C++, AVX2, AVX-512, chosen at run time) gives exactly these
// doubles, on every machine, for every way of cutting the input into
// blocks: skipping the zeros of s changes nothing because the coefficients
// are finite, which is why non-finite coefficients are refused. The
// resampler computes in round-to-nearest whatever the caller's rounding
// mode is (it sets the mode for the call and restores it).
//
// The coefficients. A preset or an explicit ResampleFilterSpec designs a
// Kaiser-windowed low-pass (quality.hpp) and stores it times L * gain, each
// coefficient rounded once, so that the pass band has the requested gain.
// Equal rates (L = M = 1) store the single coefficient `gain`: the output
// is the input times the gain. A caller's own coefficient array (odd
// length, finite values) is stored as given, no gain applied.
//
// Latency and alignment. The filter reaches J/2 zero-stuffed samples ahead,
// so output k can be computed once input frame floor((k M + J/2) / L) has
// arrived. latency = ceil(J/2 / M) output frames.
//   - ResampleDelay::compensated: the stream of outputs is exactly y[0],
//     y[1], ... y[ceil(N L / M) - 1]: process returns each output as soon as
//     its inputs are in (up to `latency` frames behind), and flush returns
//     the rest. The concatenated outputs of any partition equal the
//     one-call result (whole_signal.hpp) bit for bit.
//   - ResampleDelay::uncompensated: the stream is y[-latency], ...,
//     y[-1], y[0], ... y[ceil(N L / M) - 1]: every output is delayed by
//     `latency` frames and the first ones carry the filter's lead-in, but
//     process keeps pace with the input (after n input frames it has
//     returned at least ceil(n L / M) frames).
// Before the first input frame and after the last (at flush) the signal
// counts as absent.
//
// Memory. Creation allocates the filter bank (the stored coefficients and
// an arrangement of them for the vector kernels, together about twice the
// tap count in doubles) and a history of about 2.5 taps / L + 15 M / L
// frames.
// Processing allocates nothing and reads each block straight from the
// caller's array, whatever its size: an hour of audio in blocks of 4096
// frames holds only this state.
//
// Speed. Blocks of a few thousand frames and more run on the vector
// kernels; the few outputs at the edges of each call, and every output of
// very small blocks, run on a plain loop (same doubles, about eight times
// the cost per output). Outputs that come out infinite or NaN (their
// filter span met such an input sample) are computed again on the plain
// loop.
//
// Threads: one resampler at a time per thread; different resamplers are
// independent.
//
//   sigkit::Resampler* made = nullptr;
//   if (sigkit::resampler_create(44100, 48000, 2, sigkit::ResampleQuality::high,
//                                sigkit::ResampleDelay::compensated, &made) != sigkit::Status::ok) { ... }
//   sigkit::ResamplerPtr r(made);
//   std::vector<double> out(2 * 8192);            // room for 8192 stereo frames
//   while (/* a block of n <= 4096 stereo frames in `in` */) {
//       int64_t written = 0;                       // here at most ceil(4096 * 160 / 147) = 4459
//       if (sigkit::resampler_process(r.get(), in, n, out.data(), 8192, &written) != sigkit::Status::ok) { ... }
//       // `written` frames in out
//   }
//   int64_t written = 0;                           // at most the latency
//   if (sigkit::resampler_flush(r.get(), out.data(), 8192, &written) != sigkit::Status::ok) { ... }

#include <cstdint>
#include <memory>

#include "sigkit/resample/quality.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit {

/// An opaque resampler; made by one of the resampler_create functions,
/// released by resampler_destroy.
struct Resampler;

/// Whether the filter's delay is taken out of the stream (see above).
enum class ResampleDelay { compensated, uncompensated };

/// The most channels a resampler converts, interleaved.
constexpr int32_t resampler_max_channels = 64;

/// The largest L and the largest M of a reduced ratio, and the most taps a
/// filter may have.
constexpr int64_t resampler_max_factor = int64_t{1} << 22;
constexpr int32_t resampler_max_taps = int32_t{1} << 22;

/// What a resampler is: its rates, reduced ratio, filter and latency.
struct ResamplerInfo {
    int32_t input_rate;      ///< frames per second
    int32_t output_rate;     ///< frames per second
    int32_t channel_count;   ///< interleaved channels
    int64_t up;              ///< L of the reduced ratio L / M
    int64_t down;            ///< M of the reduced ratio
    int32_t tap_count;       ///< J + 1 stored coefficients
    int64_t latency;         ///< ceil(J/2 / M) output frames
    ResampleDelay delay;     ///< compensated or not
    int64_t state_bytes;     ///< what the resampler holds: coefficients, their arrangement, history
};

/// Creates a resampler with a preset filter. On success *resampler is the
/// new resampler; on any failure it is set to null.
[[nodiscard]] Status resampler_create(int32_t input_rate, int32_t output_rate, int32_t channel_count,
                                              ResampleQuality quality, ResampleDelay delay, Resampler** resampler);

/// Creates a resampler with a filter designed to `filter_spec`.
[[nodiscard]] Status resampler_create_designed(int32_t input_rate, int32_t output_rate,
                                                       int32_t channel_count, const ResampleFilterSpec* filter_spec,
                                                       ResampleDelay delay, Resampler** resampler);

/// Creates a resampler with the caller's `tap_count` coefficients (odd, at
/// most resampler_max_taps, all finite), copied and used as given: no gain
/// is applied, so an interpolating filter must carry its own gain of L.
[[nodiscard]] Status resampler_create_with_filter(int32_t input_rate, int32_t output_rate,
                                                          int32_t channel_count, const double* coefficients,
                                                          int32_t tap_count, ResampleDelay delay,
                                                          Resampler** resampler);

/// How many frames resampler_process returns for `input_frames` more
/// frames, given what it has taken so far; -1 for a negative or too large
/// count. 0 for a count of 0, and after flush (before reset).
int64_t resampler_output_frames(const Resampler* resampler, int64_t input_frames);

/// Takes `input_frames` interleaved frames (input_frames * channel_count
/// doubles) and writes every output frame whose inputs are now in to
/// `output`, interleaved; *output_frames says how many (exactly
/// resampler_output_frames(resampler, input_frames)). `output` must have
/// room for them (`output_capacity` frames), else nothing is taken or
/// written and the status is output_too_small. The input and output arrays
/// must not overlap. Every input frame is taken, whatever the block size;
/// a count of 0 does nothing (the arrays may then be null).
[[nodiscard]] Status resampler_process(Resampler* resampler, const double* input, int64_t input_frames,
                                               double* output, int64_t output_capacity, int64_t* output_frames);

/// How many frames resampler_flush returns.
int64_t resampler_flush_frames(const Resampler* resampler);

/// Ends the signal: writes the output frames still outstanding (their
/// filter span reaching past the last input frame) and ends the stream.
/// Afterwards process and flush report stream_ended until reset.
[[nodiscard]] Status resampler_flush(Resampler* resampler, double* output, int64_t output_capacity,
                                             int64_t* output_frames);

/// The latency, ceil(J/2 / M) output frames (see above).
int64_t resampler_latency(const Resampler* resampler);

/// Rates, ratio, filter length, latency; all zero for null.
ResamplerInfo resampler_info(const Resampler* resampler);

/// The stored coefficients (tap_count of them, see resampler_info), owned by
/// the resampler and valid until it is destroyed; null for null.
const double* resampler_coefficients(const Resampler* resampler);

/// Forgets the signal so far (and a flush): the next block starts a new
/// signal.
void resampler_reset(Resampler* resampler);

/// Releases the resampler; null is allowed and does nothing.
void resampler_destroy(Resampler* resampler);

/// A C++ convenience: a resampler released when the pointer goes away.
///
///   sigkit::Resampler* made = nullptr;
///   if (sigkit::resampler_create(..., &made) != sigkit::Status::ok) { ... }
///   sigkit::ResamplerPtr r(made);   // resampler_destroy at the end of the scope
struct ResamplerDeleter {
    void operator()(Resampler* resampler) const { resampler_destroy(resampler); }
};
using ResamplerPtr = std::unique_ptr<Resampler, ResamplerDeleter>;

}  // namespace sigkit
