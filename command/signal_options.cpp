/*
 * Turns the options for channels, level and dither into SignalSettings, and later into decisions
 * for one particular input. setup_signal_options registers callbacks that fill the settings while
 * the command line is parsed; check_signal_options then looks at the inputs as a group, before the
 * first pass that --normalize needs. channel_mapping_for and output_dither work per file, since
 * their answers depend on its channel count, encoding and sample rate. The last two functions
 * convert between decibels and linear amplitude.
 */
#include "signal_options.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "console.hpp"

namespace sigkit_command {

namespace {

/// A finite number that fills all of `text`.
bool parse_number(const std::string& text, double* value) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so a value left by an
    // earlier call would make a good number fail. The end pointer rejects trailing text such as
    // "3dB", and isfinite rejects "inf" and "nan", which strtod accepts. The output is written
    // even when the result is false.
    errno = 0;
    *value = std::strtod(text.c_str(), &end);
    return !text.empty() && end != text.c_str() && *end == '\0' && errno != ERANGE && std::isfinite(*value);
}

/// peak:DBFS or lufs:LUFS.
bool parse_normalize(const std::string& text, NormalizeKind* kind, double* target) {
    // "peak:-1" splits into "peak" and "-1". With "peak:" the number part is empty and
    // parse_number refuses it. The kind is stored before the number is parsed, so a false result
    // can leave it changed; the caller then refuses the command line.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const std::string name = text.substr(0, colon);
    if (name == "peak") {
        *kind = NormalizeKind::peak;
    } else if (name == "lufs") {
        *kind = NormalizeKind::lufs;
    } else {
        return false;
    }
    return parse_number(text.substr(colon + 1), target);
}

/// The bits an input's samples carry: its PCM width (a WAV file's valid
/// bits where it declares fewer), 14 and 13 for mu-law and A-law, 16 for
/// the ADPCM encodings; 64 for floats and the lossy formats, whose decoded
/// samples have more than any integer output holds.
int32_t input_bits(const sigkit::AudioInfo& input) {
    switch (input.encoding) {
        case sigkit::SampleEncoding::mulaw: return 14;
        case sigkit::SampleEncoding::alaw: return 13;
        case sigkit::SampleEncoding::ima_adpcm:
        case sigkit::SampleEncoding::ms_adpcm: return 16;
        case sigkit::SampleEncoding::pcm_u8:
        case sigkit::SampleEncoding::pcm_s16:
        case sigkit::SampleEncoding::pcm_s24:
        case sigkit::SampleEncoding::pcm_s32:
            // A WAV file with 20 valid bits in 24-bit samples counts as 20, so copying it to 24
            // bits adds no dither, while 16 bits does.
            if (input.format == sigkit::AudioFormat::wav && input.wav.valid_bits > 0 &&
                input.wav.valid_bits < input.bits_per_sample) {
                return input.wav.valid_bits;
            }
            // A missing width counts as 64, wider than the linear PCM outputs, so the automatic
            // rule chooses dither rather than plain rounding.
            return input.bits_per_sample > 0 ? input.bits_per_sample : 64;
        default: return 64;
    }
}

/// The bits of a linear PCM output; 0 for the encodings that are not.
int32_t linear_pcm_bits(sigkit::SampleEncoding encoding) {
    switch (encoding) {
        case sigkit::SampleEncoding::pcm_u8: return 8;
        case sigkit::SampleEncoding::pcm_s16: return 16;
        case sigkit::SampleEncoding::pcm_s24: return 24;
        case sigkit::SampleEncoding::pcm_s32: return 32;
        default: return 0;
    }
}

}  // namespace

/// An option whose text `take` puts into the settings; when it cannot,
/// the command line is refused with `refusal` and the text.
CLI::Option* add_parsed_option(CLI::App* command, const std::string& name, const std::string& help,
                               const std::function<bool(const std::string&)>& take, const std::string& refusal) {
    // The callback runs during parsing, after this function has returned, so it captures the name,
    // the function and the refusal by value. Throwing ValidationError makes CLI11 report the
    // problem as a parse error.
    return command->add_option_function<std::string>(
        name,
        [name, take, refusal](const std::string& text) {
            if (!take(text)) throw CLI::ValidationError(name, refusal + ", not " + printable(text));
        },
        help);
}

// The callbacks keep the `signal` pointer, so the settings must stay alive and in place until
// parsing is over.
void setup_signal_options(CLI::App* command, SignalSettings* signal) {
    const char* group = "Channels, level and dither";
    CLI::Option* channels = add_parsed_option(
        command, "--channels",
        "1: the average of the input's channels (sum over count, so a full-scale input stays in range; antiphase "
        "cancels); 2: a mono input copied to both (default: the input's channels)",
        [signal](const std::string& text) {
            // 0 serves both as the default and as the mark of a refused text: "3" or "01" stores 0
            // and the callback reports failure.
            signal->channels = text == "1" ? 1 : text == "2" ? 2 : 0;
            return signal->channels != 0;
        },
        "takes 1 (the average) or 2 (a mono input copied); --channel K picks one channel");
    channels->type_name("1|2")->group(group);
    command
        ->add_option("--channel", signal->channel,
                     "Keep only channel K, counted from 1 as sox counts (1 is the left of a stereo file)")
        ->type_name("K")
        ->check(CLI::Range(1, sigkit::channel_mapping_max_channels))
        ->excludes(channels)
        ->group(group);
    // The option pointer is kept because --normalize below excludes it: both decide the gain, so
    // they cannot be given together.
    CLI::Option* gain = add_parsed_option(
        command, "--gain", "Multiply every sample by 10^(DB/20) before it is written (default: none)",
        [signal](const std::string& text) {
            double db = 0;
            // The bound keeps the factor well inside a double's range: 1000 dB is 10^50. Parsing
            // into a local leaves gain_db unset when the text is refused.
            if (!parse_number(text, &db) || std::fabs(db) > 1000) return false;
            signal->gain_db = db;
            return true;
        },
        "takes a gain in dB from -1000 to 1000");
    gain->type_name("DB")->group(group);
    add_parsed_option(
        command, "--normalize",
        "peak:DBFS sets the gain that brings the sample peak to DBFS; lufs:LUFS the one that brings the "
        "integrated loudness (EBU R 128) to LUFS. Measured in a first pass over the signal as written (after "
        "--channels and the filter or resampler, before the dither), so inputs must be files, not pipes "
        "(default: none)",
        [signal](const std::string& text) {
            return parse_normalize(text, &signal->normalize, &signal->normalize_target);
        },
        "takes peak:DBFS or lufs:LUFS (peak:-1, lufs:-23)")
        ->type_name("TARGET")
        ->excludes(gain)
        ->group(group);
    add_parsed_option(
        command, "--dither",
        "tpdf: triangular dither of +-1 LSB before rounding to 8-32 bit PCM, so the rounding error is noise "
        "rather than distortion that follows the signal (4.8 dB more noise than plain rounding); none: plain "
        "rounding. Default: tpdf when the samples carry more than the output's bits (a filter, a resample to "
        "another rate, a gain or a channel average ran, or the input is float, lossy or wider); none for a "
        "copy to the same or a wider encoding, which stays bit-exact. The noise depends only on the channel "
        "and the frame's place in the file: the same bytes for any --jobs, on any machine",
        [signal](const std::string& text) {
            // Text other than "tpdf" is stored as none first; the return value is what separates a
            // real "none" from a mistake.
            signal->dither = text == "tpdf" ? DitherChoice::tpdf : DitherChoice::none;
            return text == "tpdf" || text == "none";
        },
        "takes tpdf or none")
        ->type_name("tpdf|none")
        ->group(group);
}

std::string check_signal_options(const SignalSettings& signal, const JobList& jobs) {
    if (signal.normalize == NormalizeKind::none) return {};
    for (const Job& job : jobs.jobs) {
        struct stat st;
        // stat follows symlinks, so a link to a FIFO counts as a pipe. A path that cannot be
        // examined, or a folder, passes this check.
        const bool pipe = job.input == "-" || (::stat(job.input.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
                                               !S_ISDIR(st.st_mode));
        if (pipe) {
            return "--normalize reads its input twice (a first pass measures it), so it cannot read " +
                   (job.input == "-" ? std::string("standard input") : printable(job.input) + ", a pipe or device") +
                   "; give a file, or --gain";
        }
    }
    return {};
}

bool channel_mapping_for(const SignalSettings& signal, int32_t channels,
                         std::optional<sigkit::ChannelMapping>* mapping, std::string* error) {
    // True with an empty mapping means the channels stay as they are. Clearing it first keeps a
    // mapping from an earlier file from surviving into this one.
    mapping->reset();
    if (signal.channel > 0) {
        if (signal.channel > channels) {
            *error = "it has " + std::to_string(channels) + (channels == 1 ? " channel" : " channels") +
                     ": no channel " + std::to_string(signal.channel) + " to keep";
            return false;
        }
        // The option counts from 1 and the mapping from 0, so channel 2 of a stereo file is index
        // 1. A mono input can only have asked for channel 1 here and needs no mapping.
        if (channels > 1) *mapping = sigkit::ChannelMapping{sigkit::ChannelMix::pick, signal.channel - 1, 1};
        return true;
    }
    if (signal.channels == 0 || signal.channels == channels) return true;
    if (signal.channels == 1) {
        *mapping = sigkit::ChannelMapping{sigkit::ChannelMix::average, 0, 1};
        return true;
    }
    // What remains is --channels 2 on an input that does not have two channels. Only mono can be
    // copied; a six-channel file is refused.
    if (channels != 1) {
        *error = "it has " + std::to_string(channels) +
                 " channels: --channels 2 copies a mono input only (--channels 1 averages, --channel K picks one)";
        return false;
    }
    *mapping = sigkit::ChannelMapping{sigkit::ChannelMix::duplicate, 0, 2};
    return true;
}

sigkit::Dither output_dither(const Settings& settings, const sigkit::AudioInfo& input,
                                sigkit::SampleEncoding output, bool averaged, double gain) {
    // An explicit choice is returned as given, without looking at the output encoding; the rest is
    // the automatic rule.
    switch (settings.signal.dither) {
        case DitherChoice::tpdf: return sigkit::Dither::tpdf;
        case DitherChoice::none: return sigkit::Dither::none;
        case DitherChoice::automatic: break;
    }
    const int32_t bits = linear_pcm_bits(output);
    if (bits == 0) return sigkit::Dither::none;
    // A resample to the input's own rate multiplies by 1: a copy.
    const bool operation = settings.operation == Operation::filter ||
                           (settings.operation == Operation::resample && settings.resample.rate != input.sample_rate);
    // Comparing with exactly 1.0 works because a gain of 0 dB gives exactly 1. A 16-bit input at
    // unchanged gain gets no dither for 16-bit output (16 > 16 is false) but does for 8-bit;
    // mu-law counts as 14 bits and goes to 16 bits undithered. Picking or copying a channel leaves
    // sample values alone, so only averaging is asked about.
    const bool more = operation || gain != 1.0 || averaged || input_bits(input) > bits;
    return more ? sigkit::Dither::tpdf : sigkit::Dither::none;
}

// The divisor is 20 because the factor applies to amplitude, not power: 20 dB gives 10, and -6 dB
// about 0.501.
double gain_of_db(double db) { return std::pow(10.0, db / 20.0); }

std::string dbfs_text(double level) {
    // Written as a negation so that NaN is caught together with zero and negative levels, for
    // which the logarithm has no finite value.
    if (!(level > 0)) return "-inf dBFS";
    char text[32];
    // The sign is printed for positive values too: a level of 1 reads "+0.0 dBFS" and 0.5 reads
    // "-6.0 dBFS".
    std::snprintf(text, sizeof text, "%+.1f dBFS", 20.0 * std::log10(level));
    return text;
}

}  // namespace sigkit_command
