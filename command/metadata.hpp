#pragma once
// Metadata through the command: what an output of convert, filter and
// resample keeps of its input's metadata (and the note naming what it
// could not keep), and how `sigkit info` shows it.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>
#include <sigkit/sigkit.hpp>

#include "settings.hpp"

namespace sigkit_command {

/// The metadata an output gets, and a note when chunks were left out.
struct CarriedMetadata {
    sigkit::AudioMetadata metadata;
    /// "dropped chunks PEAK (peak levels change); cart (...)", or empty.
    std::string note;
};

/// What an output in `format` at `output_rate` keeps of `input`, read from
/// a file of `input_frames` frames (-1: unknown) at `input_rate`: nothing
/// with --strip-metadata; for WAV, the input's metadata with every position
/// moved to the new rate (sigkit::metadata_for_rate; PEAK always dropped,
/// iXML and other chunks on a rate change); for FLAC the tags that have a
/// Vorbis comment name (sigkit::audio_tag_comment_name); for the other
/// formats nothing. A note names what was left out.
CarriedMetadata carry_metadata(const sigkit::AudioMetadata& input, const Settings& settings,
                               sigkit::AudioFormat format, int32_t input_rate, int32_t output_rate,
                               int64_t input_frames);

/// The lines `sigkit info` adds for the tags, bext, markers and loops,
/// each "  label        value\n"; empty without metadata. Text is shown
/// as printable() shows names.
std::string metadata_text(const sigkit::AudioMetadata& metadata);

/// The same as JSON members of `report`: "tags", "broadcast", "ixml",
/// "markers", "loops", "instrument", "other_chunks" (only those present),
/// then "metadata": the whole record under the names and in the layout of
/// the Python module's metadata dict (sigkit/core/metadata_fields.hpp),
/// every key present, bytes as two lowercase hex digits each. Text that
/// is not UTF-8 shows U+FFFD for its bad bytes.
void add_metadata_json(nlohmann::ordered_json* report, const sigkit::AudioMetadata& metadata);

}  // namespace sigkit_command
