#pragma once
// Rational sample-rate conversion of a stream, block by block.
//
// Rates are positive whole numbers of frames per second. The ratio
// output_rate / input_rate is reduced to L / M (44100 -> 48000 is 160 / 147);
// L and M may each be up to 2^22, as long as the filters fit in
// resampler_max_taps: a preset in one stage (plan.hpp) takes max(L, M) up to
// 48,389 (quick), 28,227 (medium), 19,925 (high) or 14,568 (very_high); in
// two stages further (1 -> 2m Hz up to m = 327,748, 327,748, 231,351 and
// 169,160; very_high, which goes up in two stages at every ratio, takes
// n -> n + 1 Hz up to n = 321,045); otherwise create reports
// filter_too_long.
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
// Stages. A preset may convert in two stages (plan.hpp gives the choice, a
// pure function of the rates and the preset): then the definition above
// holds for each stage in turn, the second taking the first one's whole
// output signal (ceil(N L1 / M1) frames, absent outside them) as its
// input, and output k is the second stage's output k. Every promise below
// (the doubles of every path and every cut into blocks, the delay taken
// out, ceil(N L / M) frames) holds for the pair. At `high` and
// `very_high` the steep change by 2 (of two stages, or the whole
// conversion at 2 / 1 and 1 / 2) is computed as an FFT convolution in
// frames anchored at absolute positions, whose arithmetic (the library's
// own FFT) is then that stage's definition: the same doubles on every
// machine, path and cut into blocks, within round-off (far below every
// preset's figure) of the direct sum. A ResampleFilterSpec or the
// caller's coefficients always make one stage of direct sums.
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
// arrived. latency = ceil(J/2 / M) output frames; for two stages (J1, L1,
// M1 and J2, L2, M2) ceil((J1/2 L2 + J2/2 M1) / (M1 M2)), the look-ahead of
// both in output frames. An FFT stage gives its outputs a frame at a time,
// so its latency adds the longest wait for a frame's newest input (B input
// frames of that stage going up, 2 B going down, B = n - G + 1 the outputs
// per branch of its FFT of size n: see docs/performance.md), in output
// frames. Without compensation the last stage starts its outputs that
// many frames early (the first stage's output signal starting at its
// frame 0, as ever).
//   - FilterDelay::compensated: the stream of outputs is exactly y[0],
//     y[1], ... y[ceil(N L / M) - 1]: process returns each output as soon as
//     its inputs are in (up to `latency` frames behind), and flush returns
//     the rest. The concatenated outputs of any partition equal the
//     one-call result (whole_signal.hpp) bit for bit.
//   - FilterDelay::uncompensated: the stream is y[-latency], ...,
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
// frames, for each stage (an FFT stage of size n: 4 n doubles of twiddles
// and spectrum, and a history of about 3 n frames going up, 5 n going
// down); two stages also pass the first one's outputs to the second
// through a buffer of about 8,200 frames (more with an FFT stage first).
// Processing allocates nothing (unless it runs in threads, see
// set_threads) and reads each block straight from the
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
// The object follows the library's shape for objects that hold state
// (sigkit.hpp): move-only, empty until create succeeds, released by its
// destructor; one thread at a time, different resamplers independent.
//
//   sigkit::Resampler r;
//   if (r.create(44100, 48000, 2, sigkit::ResampleQuality::high, sigkit::FilterDelay::compensated) !=
//       sigkit::Status::ok) { ... }
//   std::vector<double> out(2 * 8192);            // room for 8192 stereo frames
//   while (/* a block of n <= 4096 stereo frames in `in` */) {
//       int64_t written = 0;                       // here at most ceil(4096 * 160 / 147) = 4459
//       if (r.process(in, n, out.data(), 8192, &written) != sigkit::Status::ok) { ... }
//       // `written` frames in out
//   }
//   int64_t written = 0;                           // at most the latency
//   if (r.flush(out.data(), 8192, &written) != sigkit::Status::ok) { ... }

#include <cstdint>
#include <memory>

#include "sigkit/core/delay.hpp"
#include "sigkit/core/status.hpp"
#include "sigkit/resample/quality.hpp"

namespace sigkit {

namespace internal {
struct ResamplerState;
struct ResamplerAccess;
}  // namespace internal

/// The most channels a resampler converts, interleaved.
constexpr int32_t resampler_max_channels = 64;
/// The most threads one resampler's process and flush use (set_threads).
constexpr int32_t resampler_max_threads = 64;

/// The largest L and the largest M of a reduced ratio, and the most taps a
/// filter may have.
constexpr int64_t resampler_max_factor = int64_t{1} << 22;
constexpr int32_t resampler_max_taps = int32_t{1} << 22;

/// What a resampler is: its rates, reduced ratio, filter and latency; all
/// zero for an empty one.
struct ResamplerInfo {
    int32_t input_rate;      ///< frames per second
    int32_t output_rate;     ///< frames per second
    int32_t channel_count;   ///< interleaved channels
    int64_t up;              ///< L of the reduced ratio L / M
    int64_t down;            ///< M of the reduced ratio
    int32_t tap_count;       ///< J + 1 stored coefficients (of all stages together)
    int64_t latency;         ///< output frames (see above)
    FilterDelay delay;       ///< compensated or not
    int64_t state_bytes;     ///< what the resampler holds: coefficients, their arrangement, history
};

/// One stage of a resampler: its reduced ratio and its coefficients (owned
/// by the resampler, valid until it is released or made again).
struct ResamplerStage {
    int64_t up;
    int64_t down;
    int32_t tap_count;
    const double* coefficients;
};

class Resampler {
public:
    Resampler() noexcept;
    ~Resampler();
    Resampler(Resampler&& other) noexcept;
    Resampler& operator=(Resampler&& other) noexcept;
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    /// Makes a resampler with a preset filter, releasing what the object
    /// held before; on failure the object is empty. Reports invalid_rate,
    /// invalid_channel_count, ratio_unsupported, invalid_quality,
    /// invalid_argument (an unknown delay), filter_too_long or
    /// out_of_memory. Designed filters (of presets and of explicit figures)
    /// are kept for the life of the process, the most recent up to 64 MiB
    /// of coefficients in all, so the next resampler of the same ratio and
    /// filter is made without designing it again (44.1 to 48 kHz `high`:
    /// about 24 ms for the first, 1.5 ms after). Thread-safe.
    [[nodiscard]] Status create(int32_t input_rate, int32_t output_rate, int32_t channel_count,
                                ResampleQuality quality, FilterDelay delay);

    /// The same with a filter designed to `filter_spec` (missing_argument
    /// for null, invalid_filter_spec for requirements outside their ranges,
    /// non_finite_coefficients when the gain times L overflows).
    [[nodiscard]] Status create(int32_t input_rate, int32_t output_rate, int32_t channel_count,
                                const ResampleFilterSpec* filter_spec, FilterDelay delay);

    /// The same with the caller's `tap_count` coefficients (odd, at most
    /// resampler_max_taps, all finite), copied and used as given: no gain
    /// is applied, so an interpolating filter must carry its own gain of L
    /// (missing_argument for null, invalid_coefficients,
    /// non_finite_coefficients).
    [[nodiscard]] Status create(int32_t input_rate, int32_t output_rate, int32_t channel_count,
                                const double* coefficients, int32_t tap_count, FilterDelay delay);

    /// How many frames process returns for `input_frames` more frames,
    /// given what it has taken so far; -1 for a negative or too large
    /// count, or an empty object. 0 for a count of 0, and after flush
    /// (before reset).
    int64_t output_frames(int64_t input_frames) const;

    /// Takes `input_frames` interleaved frames (input_frames * channel_count
    /// doubles) and writes every output frame whose inputs are now in to
    /// `output`, interleaved; *written says how many (exactly
    /// output_frames(input_frames)). `output` must have room for them
    /// (`output_capacity` frames), else nothing is taken or written and the
    /// status is output_too_small. The input and output arrays must not
    /// overlap. Every input frame is taken, whatever the block size; a count
    /// of 0 does nothing (the arrays may then be null).
    [[nodiscard]] Status process(const double* input, int64_t input_frames, double* output,
                                 int64_t output_capacity, int64_t* written);

    /// How many frames flush returns (0 for an empty object).
    int64_t flush_frames() const;

    /// Ends the signal: writes the output frames still outstanding (their
    /// filter span reaching past the last input frame) and ends the stream.
    /// Afterwards process and flush report stream_ended until reset.
    [[nodiscard]] Status flush(double* output, int64_t output_capacity, int64_t* written);

    /// Forgets the signal so far (and a flush): the next block starts a new
    /// signal. Does nothing on an empty object.
    void reset();

    /// Lets process and flush compute the outputs of one call in up to
    /// `threads` threads (1 to resampler_max_threads; 1 after create), the
    /// caller's among them. The outputs are the same doubles for every
    /// count: each is the same sum whichever thread computes it. A call
    /// starts threads only when each gets at least 8,192 outputs of a stage
    /// (so blocks of a few thousand frames run in the caller's thread
    /// alone); starting them is the one allocation processing makes, and a
    /// thread the system refuses leaves its share to the caller. With two
    /// stages the buffer between them grows to `threads` times its size, and
    /// so does a stage's scratch for its runs of periods (where it has them:
    /// about 4096 input frames of every channel a thread).
    /// Reports invalid_argument (an empty object, or a count out of range)
    /// or out_of_memory (the object unchanged). Any time between calls.
    [[nodiscard]] Status set_threads(int32_t threads);

    /// The count set_threads gave (1 after create); 0 when empty.
    int32_t threads() const;

    /// The latency, ceil(J/2 / M) output frames for one stage of direct
    /// sums, more for stages (see above); 0 when empty.
    int64_t latency() const;
    /// Rates, ratio, filter length, latency; all zero for an empty object.
    ResamplerInfo info() const;
    /// Bytes the resampler holds (info().state_bytes).
    int64_t state_bytes() const;
    /// The stored coefficients (info().tap_count of them), owned by the
    /// resampler and valid until it is released or made again; null when
    /// empty or in two stages (see stage()).
    const double* coefficients() const;
    /// How many stages the conversion runs in: 1 or 2; 0 when empty.
    int32_t stage_count() const;
    /// Stage `index` (0 .. stage_count() - 1); all zero and null outside.
    ResamplerStage stage(int32_t index) const;

    bool is_open() const noexcept { return state_ != nullptr; }
    explicit operator bool() const noexcept { return is_open(); }

private:
    friend struct internal::ResamplerAccess;
    std::unique_ptr<internal::ResamplerState> state_;
};

}  // namespace sigkit
