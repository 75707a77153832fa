#pragma once
// What a resampling filter promises, and the four presets.
//
// Every designed resampling filter is a linear-phase, Kaiser-windowed sinc
// low-pass at the lower of the two rates. With fN the lower rate's Nyquist
// frequency (half the lower rate):
//   - the stop band starts at fN: every component at or above it is
//     attenuated by at least the attenuation figure, so no alias (going
//     down) and no image (going up) lands anywhere in the output;
//   - the pass band reaches passband_end * fN, where the response is flat
//     to within the ripple that the attenuation implies (10^(-A/20), which
//     is 1e-7 or 0.0000009 dB at 140 dB);
//   - between the two lies the transition band.
// Kaiser's formulas (kaiser.hpp) estimate the length; the design adds a
// margin so that the promise holds for every ratio (the tests measure it).
//
// The presets share the transition band 0.91 .. 1.0 of fN and differ in
// attenuation, hence in length. Taps per output sample grow with the
// attenuation and with max(L, M) / L (a decimation by 2 costs twice what an
// interpolation by 2 costs):
//
//   preset      attenuation  pass band      taps per output (L >= M)
//   quick       60 dB        to 0.91 fN     87
//   medium      100 dB       to 0.91 fN     149
//   high        140 dB       to 0.91 fN     211
//   very_high   190 dB       to 0.91 fN     288
//
// (the filter has about that many taps times max(L, M)). The pass band of
// each is flat within +-0.01 dB up to 0.91 fN (quick ripples by 0.007 dB,
// the others by far less).

namespace sigkit {

/// The four presets, in order of cost.
enum class ResampleQuality { quick, medium, high, very_high };

/// Every preset, in order of cost (for lists and help texts).
inline constexpr ResampleQuality resample_qualities[] = {ResampleQuality::quick, ResampleQuality::medium,
                                                         ResampleQuality::high, ResampleQuality::very_high};

/// The preset's name as the command line and scripts spell it: "quick",
/// "medium", "high" or "very_high". Never null; a value outside the
/// enumeration gives "unknown".
const char* resample_quality_name(ResampleQuality quality);

/// The preset named `name` (exactly as resample_quality_name spells it,
/// case sensitive). Returns false, leaving `*quality` unchanged, for any
/// other text and for null arguments.
[[nodiscard]] bool parse_resample_quality(const char* name, ResampleQuality* quality);

/// Explicit filter requirements for Resampler::create.
struct ResampleFilterSpec {
    /// Where the pass band ends, as a fraction of the lower rate's Nyquist
    /// frequency: above 0, below 1. The stop band always starts at 1.
    double passband_end;
    /// Stop-band attenuation in dB, 20 .. 300.
    double attenuation_db;
    /// Pass-band gain of the whole conversion (1.0 for unity); finite.
    double gain;
};

/// The requirements behind a preset: pass band to 0.91, the preset's
/// attenuation, gain 1. An unknown value gives attenuation 0, which
/// Resampler::create refuses.
ResampleFilterSpec resample_quality_spec(ResampleQuality quality);

}  // namespace sigkit
