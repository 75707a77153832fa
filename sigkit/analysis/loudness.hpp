#pragma once
// Programme loudness, loudness range and true peak of a signal that arrives
// in blocks, as broadcasters measure them (ITU-R BS.1770-4, EBU R 128 with
// EBU Tech 3341 and 3342).
//
// What is measured, for 1 to 8 channels at any rate of 3365 frames per
// second and more:
//   - Integrated loudness (LUFS). Each channel passes through the
//     K-weighting filter (below). The signal is cut into segments of 100 ms:
//     segment k holds frames floor(k * rate / 10) .. floor((k + 1) * rate /
//     10) - 1, so the segments of a rate that is not a multiple of 10 differ
//     by one frame and 10 of them are exactly one second. A segment's energy
//     is the sum over the channels c, in order, of G_c times the sum of the
//     squares of channel c's filtered samples in the segment, in order. A
//     gating block is 4 consecutive segments (400 ms, overlapping by 75 %);
//     its mean square z is the sum of its segments' energies, in order,
//     over its frames, and its loudness -0.691 + 10 log10(z). Blocks at or below -70 LUFS are left
//     out; of the rest, those at or below (the loudness of their mean z) - 10
//     LU are left out; the integrated loudness is the loudness of the mean z
//     of the blocks left. Without any block (less than 400 ms, or silence)
//     it is -infinity.
//   - Loudness range (LU). Short-term blocks are 30 consecutive segments
//     (3 s), one ending every 10 segments (each second from the third on:
//     2 s of overlap). Their loudness is
//     gated at -70 LUFS, then at (the loudness of the mean z of those left)
//     - 20 LU; the range is the difference between the 95th and the 10th
//     percentile of the loudness of the blocks left, percentile p being the
//     value at index round((n - 1) * p) of the n values sorted. Fewer than
//     two blocks give 0.
//   - True peak (dBTP). Each channel is oversampled 4 times, at every
//     rate, by a Kaiser-windowed sinc interpolator (shape beta = 6, 24
//     samples for each interpolated one): phase 0 is the samples
//     themselves, phases 1 to 3 interpolate between two samples from the 12
//     on each side. Its gain stays within 0.005 dB of 1 up to 0.3 of the
//     rate and 0.013 dB up to 0.417 (20 kHz at 48 kHz); above that it falls
//     to half at the Nyquist frequency. It is flatter than the 48-tap
//     example filter of BS.1770-4 (whose phases differ from 1 by about 0.3
//     dB at a sixth of the rate), so full-band signals read somewhat higher
//     than with it, and closer to their band-limited peak. The coefficients
//     are computed without the C library (the same bits everywhere). The
//     true peak is the largest |x| of the interpolated samples and of the
//     samples themselves. The signal is silent before its first frame and
//     after its last (the interpolated samples that reach past the last
//     frame are counted). dBTP is 20 log10 of it; -infinity for silence.
//     A tone switched on or off abruptly is a step, and its true peak lies
//     above the tone's own amplitude, as it should.
//   - The sample peak, the largest |x| of the samples.
//
// The K-weighting filter is two second-order sections, a high shelf and a
// high pass, derived at every rate from their analog prototypes by the
// bilinear transform with the frequency warped at the section's centre:
//   shelf:     centre fc = 1681.974450955533 Hz, Q = 0.7071752369554196,
//              high gain Vh = 1.584864701130855 (+4 dB), band gain
//              Vb = 1.258720930232562, K = tan(pi fc / rate):
//              b = (Vh + Vb K/Q + K^2, 2 (K^2 - Vh), Vh - Vb K/Q + K^2) / a0,
//              a = (1, 2 (K^2 - 1) / a0, (1 - K/Q + K^2) / a0),
//              a0 = 1 + K/Q + K^2;
//   high pass: fc = 38.13547087602444 Hz, Q = 0.5003270373238773,
//              b = (1, -2, 1), a as above with this K and Q.
// These parameters are the ones the published 48 kHz coefficients come
// from: at 48 kHz the formulas give them to within 1e-13 (tested).
//
// Channel weights G_c (standard positions, in the order of a WAV file's
// default channel layout):
//   1: mono (1)                     2: L R (1 1)
//   3: L R C (1 1 1)                4: L R Ls Rs (1 1 1.41 1.41)
//   5: L R C Ls Rs (1 1 1 1.41 1.41)
//   6: L R C LFE Ls Rs (1 1 1 0 1.41 1.41)
//   7: L R C LFE Cs Ls Rs (1 1 1 0 1 1.41 1.41)
//   8: L R C LFE Lb Rb Ls Rs (1 1 1 0 1 1 1.41 1.41)
// The side channels (60 to 120 degrees from the front) weigh 1.41, the low
// frequency channel 0, every other 1. A caller with another layout passes
// its own weights.
//
// Exactness. Every sum runs in a fixed order in plain double arithmetic
// (no fused multiply-add), so the results are the same on every machine and
// for every way of cutting the signal into blocks (tested with memcmp).
// A NaN or infinite sample (or a segment whose energy overflows) makes the
// integrated loudness and the range NaN; the peaks leave NaN samples out.
//
// Memory. The meter holds the filter state and 24 samples of history per
// channel, and one double per 100 ms for the gating blocks and one for the
// short-term blocks (about 576 KB for an hour). add() grows these arrays;
// result() sorts a copy of the short-term values.
//
//   sigkit::LoudnessMeter meter;
//   if (meter.create(48000, 2) != sigkit::Status::ok) { ... }
//   while (/* `n` interleaved frames in `block` */) {
//       if (meter.add(block, n) != sigkit::Status::ok) { ... }
//   }
//   sigkit::Loudness result;
//   if (meter.result(&result) != sigkit::Status::ok) { ... }
//   std::printf("%.1f LUFS, %.1f LU, %.1f dBTP\n", result.integrated_lufs,
//               result.range_lu, result.true_peak_dbtp);

#include <cstdint>

#include "sigkit/core/signal.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit {

/// The most channels a loudness meter takes.
constexpr int32_t loudness_max_channels = 8;

/// The lowest rate a loudness meter takes: the shelf's centre must lie
/// below half the rate.
constexpr int32_t loudness_min_rate = 3365;

/// One second-order section: y[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2]
/// - a1 y[n-1] - a2 y[n-2], summed in that order.
struct Biquad {
    double b0, b1, b2, a1, a2;
};

/// The K-weighting filter at `sample_rate`: the shelf, then the high pass
/// (see above). invalid_rate below loudness_min_rate.
[[nodiscard]] Status k_weighting(int32_t sample_rate, Biquad* shelf, Biquad* high_pass);

/// The standard weights of `channel_count` channels (see above) into
/// weights[0 .. channel_count - 1]; invalid_channel_count outside 1 .. 8.
[[nodiscard]] Status loudness_channel_weights(int32_t channel_count, double* weights);

/// What a meter measured.
struct Loudness {
    double integrated_lufs;    ///< gated programme loudness; -infinity without a gated block
    double range_lu;           ///< loudness range; 0 with fewer than two gated short-term blocks
    double true_peak;          ///< largest true peak of any channel, linear (1 = full scale)
    double true_peak_dbtp;     ///< 20 log10(true_peak); -infinity for silence
    double sample_peak;        ///< largest |x| of any sample
    double channel_true_peak[loudness_max_channels];  ///< per channel, linear; 0 past channel_count
    int32_t channel_count;     ///< channels measured
    int64_t frame_count;       ///< frames measured
};

/// A loudness meter: channel weights, K-weighting state, true-peak history
/// and the block energies so far. The shape of sigkit.hpp: made by create,
/// moved and never copied, released by its destructor.
class LoudnessMeter {
public:
    LoudnessMeter() = default;
    ~LoudnessMeter();
    LoudnessMeter(LoudnessMeter&& other) noexcept;
    LoudnessMeter& operator=(LoudnessMeter&& other) noexcept;
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    /// Makes a meter for `channel_count` interleaved channels (1 .. 8) at
    /// `sample_rate`, with the standard weights, or with the caller's
    /// `weights` (channel_count finite values, 0 or more) when not null.
    /// invalid_rate, invalid_channel_count, invalid_argument (a weight),
    /// out_of_memory; a meter that held something is emptied first.
    [[nodiscard]] Status create(int32_t sample_rate, int32_t channel_count, const double* weights = nullptr);

    /// Measures `frame_count` interleaved frames (frame_count *
    /// channel_count doubles). A count of 0 does nothing (`frames` may then
    /// be null). invalid_argument on an empty meter, missing_argument for
    /// null frames, invalid_frame_count for a negative count, out_of_memory
    /// when the block arrays cannot grow (the frames are then not counted).
    [[nodiscard]] Status add(const double* frames, int64_t frame_count);

    /// The measurement of every frame so far (the meter goes on measuring).
    /// invalid_argument on an empty meter, missing_argument for null,
    /// out_of_memory when the copy to sort cannot be had.
    [[nodiscard]] Status result(Loudness* out) const;

    /// Forgets the signal so far; the weights and rate stay.
    void reset();

    bool is_open() const { return state_ != nullptr; }
    explicit operator bool() const { return is_open(); }
    /// Frames measured so far; 0 for an empty meter.
    int64_t frames() const;
    /// Bytes the meter holds now.
    int64_t state_bytes() const;

    struct State;

private:
    State* state_ = nullptr;
};

/// The loudness of a whole signal in one call, with the standard weights
/// of its channel count. Errors as create and result, and missing_argument
/// or invalid_signal for a null or inconsistent record.
[[nodiscard]] Status measure_loudness(const MultiSignal* signal, Loudness* out);

}  // namespace sigkit
