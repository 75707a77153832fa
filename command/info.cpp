#include "info.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>

#include <sigkit/sigkit.hpp>

#include "console.hpp"
#include "interrupt.hpp"
#include "job.hpp"
#include "metadata.hpp"
#include "progress.hpp"
#include "transforms.hpp"

namespace sigkit_command {

namespace {

using Json = nlohmann::ordered_json;

std::string format(const char* pattern, double value);

/// What --stats found: frames read, levels per channel, and how it ended.
struct Stats {
    int64_t frames = 0;
    std::vector<sigkit::ChannelLevels> levels;
    bool truncated = false;
    /// Loudness and true peak; none for more than 8 channels or a rate
    /// below the meter's lowest.
    std::optional<sigkit::Loudness> loudness;
};

/// A loudness figure, or none where there is none to give: -infinity (no
/// gated block: silence or less than 400 ms; a true peak of silence) and
/// NaN (samples that are not numbers).
std::optional<double> loudness_value(double value) {
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

std::string loudness_text(const sigkit::Loudness& l) {
    auto figure = [](double value, const char* pattern, const char* unit) {
        const std::optional<double> v = loudness_value(value);
        return v ? format(pattern, *v) + unit : std::string("none ") + unit;
    };
    return figure(l.integrated_lufs, "%.1f ", "LUFS integrated") + ", " + figure(l.range_lu, "%.1f ", "LU range") +
           ", " + figure(l.true_peak_dbtp, "%.1f ", "dBTP true peak");
}

std::optional<double> dbfs(double level) {
    if (!(level > 0) || std::isinf(level)) return std::nullopt;
    return 20 * std::log10(level);
}

std::string hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::string format(const char* pattern, double value) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

std::string level_text(double level) {
    const std::optional<double> db = dbfs(level);
    return format("%.6f", level) + (db ? format(" (%.2f dBFS)", *db) : std::string(level > 0 ? "" : " (-inf dBFS)"));
}

/// The rows of --stats: each channel's levels, then the loudness.
template <class Row>
void stats_rows(const Stats& stats, Row row) {
    for (std::size_t c = 0; c < stats.levels.size(); ++c) {
        const sigkit::ChannelLevels& level = stats.levels[c];
        std::string value = "peak " + level_text(level.peak) + ", rms " + level_text(sigkit::levels_rms(&level));
        if (level.nan_count > 0) value += ", " + std::to_string(level.nan_count) + " NaN";
        row(("channel " + std::to_string(c + 1)).c_str(), value);
    }
    if (stats.loudness) row("loudness", loudness_text(*stats.loudness));
}

std::string chunk_id(const sigkit::WavChunk& chunk) { return printable(std::string(chunk.id, 4)); }

bool uses_sub_format(const sigkit::WavInfo& info) { return info.format_tag != info.sub_format_tag; }

std::string text_report(const std::string& name, const sigkit::WavInfo& info, const std::optional<Stats>& stats) {
    std::string out = printable(name) + "\n";
    auto row = [&out](const char* label, const std::string& value) {
        char head[20];
        std::snprintf(head, sizeof head, "  %-13s", label);
        out += head + value + "\n";
    };
    row("container", sigkit::wav_container_name(info.container));
    row("encoding", std::string(sigkit::sample_encoding_name(info.encoding)) + " (format tag " +
                        hex(info.format_tag, 4) +
                        (uses_sub_format(info) ? ", sub-format " + hex(info.sub_format_tag, 4) : std::string()) + ")");
    row("channels", std::to_string(info.channel_count) +
                        (info.channel_mask != 0 ? " (mask " + hex(info.channel_mask, 1) + ")" : std::string()));
    row("sample rate", std::to_string(info.sample_rate) + " Hz");
    std::string bits = std::to_string(info.bits_per_sample);
    if (info.valid_bits != info.bits_per_sample) bits += " (" + std::to_string(info.valid_bits) + " valid)";
    bits += ", block align " + std::to_string(info.block_align);
    if (info.samples_per_block > 1) bits += ", " + std::to_string(info.samples_per_block) + " frames a block";
    row("bits", bits);
    const int64_t frames = info.frame_count >= 0 ? info.frame_count : stats ? stats->frames : -1;
    if (frames >= 0) {
        row("frames", std::to_string(frames) + format(" (%.3f s)", static_cast<double>(frames) / info.sample_rate) +
                          (info.frame_count < 0 ? ", counted" : ""));
    } else {
        row("frames", "unknown (the data run to the end of the stream)");
    }
    row("data", (info.data_size >= 0 ? std::to_string(info.data_size) + " bytes" : std::string("to the end")) +
                    " at offset " + std::to_string(info.data_offset));
    std::string chunks = std::to_string(info.chunk_count) + ":";
    const int32_t listed = std::min(info.chunk_count, sigkit::wav_listed_chunks_max);
    for (int32_t i = 0; i < listed; ++i) {
        const sigkit::WavChunk& c = info.chunks[i];
        chunks += (i ? ", " : " ") + chunk_id(c) + " at " + std::to_string(c.offset) + " (" + std::to_string(c.size) +
                  " bytes)";
    }
    if (info.chunk_count > listed) chunks += ", ... " + std::to_string(info.chunk_count - listed) + " more";
    row("chunks", chunks);
    if (info.length_unknown) row("note", "the data size is a streaming placeholder: the data run to the end");
    if (info.truncated || (stats && stats->truncated)) row("note", "the file ends before the data its header declares");
    if (stats) stats_rows(*stats, row);
    return out;
}

Json json_number_or_null(std::optional<double> value) { return value ? Json(*value) : Json(nullptr); }

Json stats_json(const Stats& stats) {
    Json channels = Json::array();
    for (const sigkit::ChannelLevels& level : stats.levels) {
        const double rms = sigkit::levels_rms(&level);
        channels.push_back(Json{{"peak", std::isfinite(level.peak) ? Json(level.peak) : Json(nullptr)},
                                {"peak_dbfs", json_number_or_null(dbfs(level.peak))},
                                {"rms", std::isfinite(rms) ? Json(rms) : Json(nullptr)},
                                {"rms_dbfs", json_number_or_null(dbfs(rms))},
                                {"nan_count", level.nan_count}});
    }
    Json j{{"frames", stats.frames}, {"channels", channels}};
    if (stats.loudness) {
        const sigkit::Loudness& l = *stats.loudness;
        j["loudness"] = Json{{"integrated_lufs", json_number_or_null(loudness_value(l.integrated_lufs))},
                             {"range_lu", json_number_or_null(loudness_value(l.range_lu))},
                             {"true_peak_dbtp", json_number_or_null(loudness_value(l.true_peak_dbtp))}};
    } else {
        j["loudness"] = nullptr;
    }
    return j;
}

/// A JSON object that starts with the file's name: "path" as text (in a
/// name that is not UTF-8, U+FFFD stands for the bytes that are not, as
/// JSON text must be Unicode) and then, for such a name only,
/// "path_bytes": every byte of the name as two lowercase hex digits, so
/// that the file can be found again.
Json json_with_path(const std::string& name) {
    Json j;
    j["path"] = name;
    try {
        (void)j.dump();  // the strict dump refuses bytes that are not UTF-8
    } catch (const Json::type_error&) {
        static const char hex[] = "0123456789abcdef";
        std::string bytes;
        for (const char c : name) {
            const auto byte = static_cast<unsigned char>(c);
            bytes += {hex[byte >> 4], hex[byte & 15]};
        }
        j["path_bytes"] = bytes;
    }
    return j;
}

Json json_report(const std::string& name, const sigkit::WavInfo& info, const std::optional<Stats>& stats) {
    Json j = json_with_path(name);
    j["container"] = sigkit::wav_container_name(info.container);
    j["encoding"] = sigkit::sample_encoding_name(info.encoding);
    j["format_tag"] = info.format_tag;
    j["sub_format_tag"] = info.sub_format_tag;
    j["channels"] = info.channel_count;
    j["channel_mask"] = info.channel_mask;
    j["sample_rate"] = info.sample_rate;
    j["bits_per_sample"] = info.bits_per_sample;
    j["valid_bits"] = info.valid_bits;
    j["block_align"] = info.block_align;
    j["samples_per_block"] = info.samples_per_block;
    j["frames"] = info.frame_count >= 0 ? Json(info.frame_count) : Json(nullptr);
    j["duration_seconds"] = info.frame_count >= 0
                                ? Json(static_cast<double>(info.frame_count) / info.sample_rate)
                                : Json(nullptr);
    j["length_unknown"] = info.length_unknown;
    j["truncated"] = info.truncated || (stats && stats->truncated);
    j["data_offset"] = info.data_offset;
    j["data_bytes"] = info.data_size >= 0 ? Json(info.data_size) : Json(nullptr);
    j["chunk_count"] = info.chunk_count;
    Json chunks = Json::array();
    for (int32_t i = 0; i < std::min(info.chunk_count, sigkit::wav_listed_chunks_max); ++i) {
        const sigkit::WavChunk& c = info.chunks[i];
        chunks.push_back(Json{{"id", std::string(c.id, 4)}, {"offset", c.offset}, {"size", c.size}});
    }
    j["chunks"] = chunks;
    if (stats) j["stats"] = stats_json(*stats);
    return j;
}

std::string json_line(const Json& j) {
    // Names that are not UTF-8 are printed with U+FFFD in place of the bad
    // bytes rather than refused (json_with_path adds their bytes).
    return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Files of the other formats (FLAC, MP3, Ogg Vorbis, Opus): what their
// readers tell, with no WAV header fields.

std::string frames_text(const sigkit::AudioInfo& info, const std::optional<Stats>& stats) {
    const int64_t frames = info.frame_count >= 0 ? info.frame_count : stats ? stats->frames : -1;
    if (frames < 0) return "unknown (the stream does not say before its end)";
    return std::to_string(frames) + format(" (%.3f s)", static_cast<double>(frames) / info.sample_rate) +
           (info.frame_count < 0 ? ", counted" : "");
}

std::string other_text_report(const std::string& name, const sigkit::AudioInfo& info,
                              const std::optional<Stats>& stats) {
    std::string out = printable(name) + "\n";
    auto row = [&out](const char* label, const std::string& value) {
        char head[20];
        std::snprintf(head, sizeof head, "  %-13s", label);
        out += head + value + "\n";
    };
    row("format", sigkit::audio_format_name(info.format));
    std::string encoding = sigkit::sample_encoding_name(info.encoding);
    encoding += info.bits_per_sample > 0 ? " (" + std::to_string(info.bits_per_sample) + "-bit samples)"
                                         : std::string(" (the decoder's output)");
    row("encoding", encoding);
    row("channels", std::to_string(info.channel_count));
    row("sample rate", std::to_string(info.sample_rate) + " Hz");
    row("frames", frames_text(info, stats));
    if (info.chunk_count > 0) {
        std::string chunks = std::to_string(info.chunk_count) + ":";
        const int32_t listed = std::min(info.chunk_count, sigkit::audio_listed_chunks_max);
        for (int32_t i = 0; i < listed; ++i) {
            chunks += (i ? ", " : " ") + printable(info.chunks[i].id) + " (" + std::to_string(info.chunks[i].size) +
                      " bytes)";
        }
        if (info.chunk_count > listed) chunks += ", ... " + std::to_string(info.chunk_count - listed) + " more";
        row("blocks", chunks);
    }
    if (stats && stats->truncated) row("note", "the file ends before the frames its header declares");
    if (stats) stats_rows(*stats, row);
    return out;
}

Json other_json_report(const std::string& name, const sigkit::AudioInfo& info, const std::optional<Stats>& stats) {
    Json j = json_with_path(name);
    j["format"] = sigkit::audio_format_name(info.format);
    j["encoding"] = sigkit::sample_encoding_name(info.encoding);
    j["channels"] = info.channel_count;
    j["sample_rate"] = info.sample_rate;
    j["bits_per_sample"] = info.bits_per_sample;
    j["frames"] = info.frame_count >= 0 ? Json(info.frame_count) : Json(nullptr);
    j["duration_seconds"] = info.frame_count >= 0
                                ? Json(static_cast<double>(info.frame_count) / info.sample_rate)
                                : Json(nullptr);
    j["length_unknown"] = info.length_unknown;
    j["truncated"] = stats && stats->truncated;
    j["chunk_count"] = info.chunk_count;
    Json chunks = Json::array();
    for (int32_t i = 0; i < std::min(info.chunk_count, sigkit::audio_listed_chunks_max); ++i) {
        chunks.push_back(Json{{"id", std::string(info.chunks[i].id)}, {"size", info.chunks[i].size}});
    }
    j["chunks"] = chunks;
    if (stats) j["stats"] = stats_json(*stats);
    return j;
}

/// Reads every frame for the levels; an empty string, or why it failed.
/// `bytes_per_frame` advances the progress (0 where a frame has no fixed
/// size).
std::string measure(sigkit::AudioReader& reader, const sigkit::AudioInfo& info, double bytes_per_frame,
                    Progress& progress, Stats* stats) {
    if (info.encoding == sigkit::SampleEncoding::unsupported) return "cannot measure it: an encoding sigkit does not decode";
    stats->levels.assign(static_cast<std::size_t>(info.channel_count), sigkit::ChannelLevels{});
    sigkit::levels_reset(stats->levels.data(), info.channel_count);
    const int64_t block = block_frames(info.channel_count);
    std::vector<double> samples(static_cast<std::size_t>(block * info.channel_count));
    sigkit::LoudnessMeter meter;
    // A meter that cannot be had (more than 8 channels, a low rate) leaves
    // the loudness out.
    bool metering = meter.create(info.sample_rate, info.channel_count) == sigkit::Status::ok;
    for (;;) {
        if (interrupt_signal() != 0) return "interrupted";
        int64_t got = 0;
        const sigkit::Status st = reader.read(samples.data(), block, &got);
        if (st != sigkit::Status::ok && st != sigkit::Status::data_truncated) {
            return "cannot read it: " + file_failure(st, errno);
        }
        sigkit::levels_add(stats->levels.data(), info.channel_count, samples.data(), got);
        stats->frames += got;
        progress.add_bytes(static_cast<uint64_t>(static_cast<double>(got) * bytes_per_frame));
        metering = metering && meter.add(samples.data(), got) == sigkit::Status::ok;
        stats->truncated = st == sigkit::Status::data_truncated;
        if (stats->truncated || got < block) {
            sigkit::Loudness loudness{};
            if (metering && meter.result(&loudness) == sigkit::Status::ok) stats->loudness = loudness;
            return {};
        }
    }
}

}  // namespace

int run_info(const InfoSettings& settings) {
    const bool show_progress = settings.stats && !settings.quiet && stderr_is_terminal();
    Progress progress(show_progress, settings.progress_after_seconds, regular_files_size(settings.files),
                      static_cast<int64_t>(settings.files.size()));
    int status = 0;
    bool first = true;
    for (const std::string& file : settings.files) {
        if (interrupt_signal() != 0) break;
        const std::string name = file == "-" ? "standard input" : file;
        sigkit::AudioReader reader;
        const sigkit::Status st = file == "-" ? reader.open(stdin) : reader.open(file.c_str());
        std::string failure;
        std::optional<Stats> stats;
        std::string report;
        if (st != sigkit::Status::ok) {
            failure = "cannot read it: " + file_failure(st, errno);
        } else {
            const sigkit::AudioInfo& audio = reader.info();
            // Wave64 is read by the WAV stack, which describes it in full.
            const bool wav = audio.format == sigkit::AudioFormat::wav || audio.format == sigkit::AudioFormat::w64;
            const sigkit::WavInfo& info = audio.wav;
            if (settings.stats) {
                stats.emplace();
                const double bytes_per_frame =
                    wav ? static_cast<double>(info.block_align) / info.samples_per_block : 0.0;
                failure = measure(reader, audio, bytes_per_frame, progress, &*stats);
            }
            if (failure.empty()) {
                if (settings.json) {
                    Json j = wav ? json_report(file, info, stats) : other_json_report(file, audio, stats);
                    add_metadata_json(&j, reader.metadata());
                    report = json_line(j);
                } else {
                    report = (first ? "" : "\n") +
                             (wav ? text_report(name, info, stats) : other_text_report(name, audio, stats)) +
                             metadata_text(reader.metadata());
                }
            }
        }
        progress.add_file();
        if (!failure.empty()) {
            if (interrupt_signal() != 0) break;
            status = 1;
            print_line("sigkit info: " + printable(name) + ": " + failure);
            if (settings.json) {
                Json j = json_with_path(file);
                j["error"] = failure;
                report = json_line(j);
            }
        }
        if (report.empty()) continue;
        // The progress line shares the terminal: clear it before the report.
        clear_status_line();
        std::fwrite(report.data(), 1, report.size(), stdout);
        std::fflush(stdout);
        first = false;
    }
    progress.stop();
    if (interrupt_signal() != 0) return 128 + interrupt_signal();
    return status;
}

}  // namespace sigkit_command
