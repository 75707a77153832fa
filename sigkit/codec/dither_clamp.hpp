#pragma once
// What the writers of integer encodings do to the doubles just before the
// codec quantises them: add TPDF dither (optional), count the samples that
// the quantiser will clamp, one count a channel, and keep the largest |x|
// seen before either. One function, shared by every format's writer, so
// that a signal gives the same codes, counts and peak whatever the format.
//
// Units. Samples are doubles in -1 .. +1 full scale, interleaved. `levels`
// is the number of codes of the quantiser that follows (2^n for n-bit PCM,
// see quantize_unsigned in sample_conversion.hpp): a sample clamps when
// v = (x + 1) * 0.5 * levels rounds outside 0 .. levels - 1, that is when
// v >= levels - 0.5 or v < -0.5 (NaN clamps neither way and is not
// counted). One step (LSB) is 2 / levels. The dither is tpdf_dither(seed,
// channel, frame) (sigkit/core/dither.hpp) steps, added as x + d * (2 /
// levels); x is counted after it.
//
// Position. `first_sample` is the index of samples[0] in the whole
// interleaved stream (frame * channel_count + channel), so the dither and
// the counts depend only on where a sample is: any cut into runs, even
// inside a frame, gives the same results.
//
// Buffers. All caller-owned; nothing is kept or allocated, nothing fails.
// `samples` holds `count` doubles; `dithered` room for `count` (written only
// when the rule dithers; it may then be `samples` itself); `clipped` holds
// channel_count counts, to which this run's are added; `peak` is raised to
// the run's largest |x| (NaN leaves it).

#include <cstdint>

namespace sigkit {

/// The quantiser a writer feeds, as the tally needs it.
struct ClampRule {
    double levels;         ///< codes of the encoding; 0: nothing clamps, no dither
    bool dither;           ///< add TPDF dither of one step (only with levels > 0)
    uint64_t dither_seed;  ///< the seed of tpdf_dither
};

/// Dithers (when the rule says so) and tallies `count` interleaved samples
/// of `channel_count` channels (1 or more) that start at `first_sample` of
/// the stream (see above).
void dither_and_count_clamps(const ClampRule& rule, const double* samples, int64_t count, int32_t channel_count,
                             int64_t first_sample, double* dithered, int64_t* clipped, double* peak);

}  // namespace sigkit
