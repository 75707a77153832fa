#pragma once
// What convert, filter and resample do to the signal besides their
// operation, always in this order:
//   1. The channels, as the frames are read (so that a filter or resampler
//      after it has no more channels to work on than the output has):
//      --channels 1 averages the channels of each frame (their sum, in
//      channel order, over their count: a full-scale input stays in range);
//      --channel K takes channel K, counted from 1 as sox's remix counts
//      (1 is the left of a stereo file); --channels 2 copies a mono input to
//      two channels. Picks and copies are bit for bit.
//   2. The operation: nothing (convert), the filter or the resampler.
//   3. The gain: each sample times 10^(dB / 20), one multiply in double.
//      From --gain, or from --normalize, whose first pass runs 1 and 2 over
//      the whole input and measures exactly what the gain then multiplies:
//      its sample peak (peak:DBFS) or its integrated loudness (lufs:LUFS,
//      ITU-R BS.1770 / EBU R 128). Measured after the operation, because a
//      filter or resampler changes both (a low-pass takes energy away, a
//      band edge rings past the input's peak), so the output lands on the
//      target whatever ran before.
//   4. The writer's dither (--dither) and rounding to the output encoding;
//      the writer counts the samples it clamps and the command warns of
//      them.

#include <optional>
#include <string>

#include <CLI/CLI.hpp>
#include <sigkit/sigkit.hpp>

#include "settings.hpp"

namespace sigkit_command {

/// Adds --channels, --channel, --gain, --normalize and --dither to
/// `command`, with their defaults and why in the help.
void setup_signal_options(CLI::App* command, SignalSettings* signal);

/// The checks of these options that need the whole command line: "" when
/// the run can go ahead, else the refusal (--gain with --normalize,
/// --channels with --channel, --normalize on an input that is not a
/// regular file: it is read twice).
std::string check_signal_options(const SignalSettings& signal, const JobList& jobs);

/// How the channels of an input of `channels` channels change: false with
/// *error set when the options cannot apply to it (a channel it lacks,
/// --channels 2 from more than one channel); *mapping empty when nothing
/// changes.
bool channel_mapping_for(const SignalSettings& signal, int32_t channels,
                         std::optional<sigkit::ChannelMapping>* mapping, std::string* error);

/// Whether the writer dithers: --dither tpdf or none as given; by default
/// tpdf when the output is linear PCM (8 to 32 bits) and the samples
/// written carry more than its bits: a filter or a resample to another
/// rate ran, a gain other than
/// 1 is applied, channels were averaged, or the input holds more bits
/// (float, a wider PCM, G.711 to 8 bits, any lossy format). A copy to the
/// same or a wider encoding stays bit-exact.
sigkit::Dither output_dither(const Settings& settings, const sigkit::AudioInfo& input,
                                sigkit::SampleEncoding output, bool averaged, double gain);

/// 10^(db / 20).
double gain_of_db(double db);

/// A level as "+2.3 dBFS" (one decimal, with its sign; "-inf dBFS" for 0).
std::string dbfs_text(double level);

}  // namespace sigkit_command
