#pragma once
// What an audio file says about its samples beyond the samples: tags,
// broadcast information, markers, loops, and the chunks this library does
// not interpret. One plain record, AudioMetadata, that readers fill and
// writers take; the WAV reader and writer (sigkit/wav/stream.hpp) map it to
// and from the RIFF chunks named below.
//
// Text. Every text field holds the bytes the file holds, in no assumed
// encoding (INFO tags are often Latin-1 or UTF-8, bext fields ASCII): a
// reader strips the NUL bytes that end a stored string or pad a fixed-size
// field, nothing else; a writer stores the bytes as they are, with one NUL
// after each INFO and adtl text and NUL padding in bext's fixed fields.
//
// Positions. Every position or length counted in sample frames (cue
// points, ltxt lengths, smpl loop starts and ends, bext's time reference)
// is counted at the file's sample rate; metadata_for_rate moves them all to
// another rate.
//
// Memory. The record owns its strings and vectors (std::string and
// std::vector: the library catches their allocation failures and reports
// out_of_memory). A reader keeps a chunk only up to metadata_chunk_max
// bytes and never more bytes than the file holds.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sigkit {

/// The largest chunk a reader keeps; a larger one is named in
/// AudioMetadata::skipped and not kept.
constexpr uint64_t metadata_chunk_max = uint64_t{16} << 20;

/// A text tag: a LIST/INFO entry such as "INAM" (title), "IART" (artist),
/// "ICMT" (comment), "ICRD" (date), "ISFT" (software).
struct MetadataTag {
    std::string id;    ///< four characters
    std::string text;  ///< the stored bytes, without the terminating NULs
};

/// The Broadcast Wave "bext" chunk (EBU Tech 3285): 602 fixed bytes, then
/// the coding history.
struct BroadcastInfo {
    std::string description;           ///< at most 256 bytes
    std::string originator;            ///< at most 32 bytes
    std::string originator_reference;  ///< at most 32 bytes
    std::string origination_date;      ///< at most 10 bytes, "yyyy-mm-dd" by convention
    std::string origination_time;      ///< at most 8 bytes, "hh:mm:ss" by convention
    uint64_t time_reference = 0;       ///< the first frame's position in frames since midnight
    uint16_t version = 0;              ///< 0, 1 (UMID) or 2 (loudness fields)
    std::array<unsigned char, 64> umid{};
    /// Version 2: loudness in hundredths (-23.00 LUFS is -2300), as stored.
    int16_t loudness_value = 0;
    int16_t loudness_range = 0;
    int16_t max_true_peak_level = 0;
    int16_t max_momentary_loudness = 0;
    int16_t max_short_term_loudness = 0;
    std::string coding_history;  ///< the rest of the chunk, as stored (NULs at its end stripped)
};

/// A "cue " point (24 bytes each in the file).
struct CuePoint {
    uint32_t id = 0;             ///< dwName: what the adtl entries and smpl loops refer to
    uint32_t position = 0;       ///< dwPosition: the frame in play order (the sample offset without a playlist)
    std::string chunk_id = "data";  ///< fccChunk, four characters
    uint32_t chunk_start = 0;    ///< dwChunkStart
    uint32_t block_start = 0;    ///< dwBlockStart
    uint32_t sample_offset = 0;  ///< dwSampleOffset: the frame the point marks
};

/// An entry of the LIST/adtl chunk, tied to a cue point by its id: "labl"
/// (a label), "note" (a comment) or "ltxt" (a text over a span of frames).
struct CueText {
    std::string kind;  ///< "labl", "note" or "ltxt"
    uint32_t cue_id = 0;
    std::string text;  ///< without the terminating NULs
    // "ltxt" only:
    uint32_t sample_length = 0;  ///< frames the text spans
    std::string purpose;         ///< four characters ("rgn " for a region); empty is four NULs
    uint16_t country = 0;
    uint16_t language = 0;
    uint16_t dialect = 0;
    uint16_t code_page = 0;
};

/// A loop of the "smpl" chunk (24 bytes each in the file).
struct SampleLoop {
    uint32_t cue_id = 0;
    uint32_t type = 0;      ///< 0 forward, 1 alternating, 2 backward
    uint32_t start = 0;     ///< first frame of the loop
    uint32_t end = 0;       ///< last frame of the loop
    uint32_t fraction = 0;  ///< fine position of the end, in 1/2^32 of a frame
    uint32_t play_count = 0;  ///< 0: for ever
};

/// The "smpl" chunk: a sampler's view of the file.
struct SamplerInfo {
    uint32_t manufacturer = 0;
    uint32_t product = 0;
    uint32_t sample_period = 0;  ///< nanoseconds a frame lasts: 10^9 / rate, rounded
    uint32_t midi_unity_note = 60;
    uint32_t midi_pitch_fraction = 0;
    uint32_t smpte_format = 0;
    uint32_t smpte_offset = 0;
    std::vector<SampleLoop> loops;
    std::string sampler_data;  ///< the manufacturer's bytes after the loops
};

/// The "inst" chunk (7 bytes).
struct InstrumentInfo {
    uint8_t unshifted_note = 60;
    int8_t fine_tune = 0;  ///< cents
    int8_t gain = 0;       ///< dB
    uint8_t low_note = 0;
    uint8_t high_note = 127;
    uint8_t low_velocity = 1;
    uint8_t high_velocity = 127;
};

/// A chunk kept as bytes: every chunk this library does not interpret
/// ("PEAK", "cart", "id3 ", "_PMX", a LIST of another type, ...), and a
/// second chunk of a kind already read.
struct RawChunk {
    std::string id;     ///< four characters
    std::string bytes;  ///< the contents, pad byte not included
    bool after_data = false;  ///< it followed the "data" chunk
};

/// Everything a file holds besides its format and samples.
struct AudioMetadata {
    std::vector<MetadataTag> tags;  ///< LIST/INFO, in file order
    std::optional<BroadcastInfo> broadcast;  ///< "bext"
    std::optional<std::string> ixml;         ///< "iXML", the XML text as stored
    std::vector<CuePoint> cues;              ///< "cue ", in file order
    std::vector<CueText> cue_texts;          ///< LIST/adtl, in file order
    std::optional<SamplerInfo> sampler;      ///< "smpl"
    std::optional<InstrumentInfo> instrument;  ///< "inst"
    std::vector<RawChunk> chunks;            ///< the rest, in file order
    /// Ids of chunks a reader did not keep (larger than metadata_chunk_max).
    std::vector<std::string> skipped;

    bool empty() const {
        return tags.empty() && !broadcast && !ixml && cues.empty() && cue_texts.empty() && !sampler &&
               !instrument && chunks.empty();
    }
};

/// `position` frames at `from_rate` as frames at `to_rate`: the nearest
/// frame to position * to_rate / from_rate, a half rounded up (computed
/// exactly in integers). Rates must be positive; negative positions are
/// taken as 0.
uint64_t move_position(uint64_t position, int32_t from_rate, int32_t to_rate);

/// A chunk left out of a conversion's output, and why.
struct DroppedChunk {
    std::string id;
    const char* reason;  ///< a short phrase, e.g. "peak levels change"
};

/// Makes `*metadata`, read from a file at `from_rate`, fit an output at
/// `to_rate` of `output_frames` frames (-1 when unknown) whose samples were
/// recomputed:
///   - "PEAK" is dropped (its levels describe the old samples);
///   - with a rate change: cue positions and sample offsets, ltxt lengths,
///     smpl loop starts and ends and bext's time reference move by
///     move_position; a cue point or loop bound past the new end is clamped
///     to `output_frames` (when known); smpl's sample period becomes
///     10^9 / to_rate rounded; iXML (which states rates and positions in its
///     text) and every raw chunk are dropped.
/// What was dropped goes to *dropped (appended), in file order.
void metadata_for_rate(AudioMetadata* metadata, int32_t from_rate, int32_t to_rate, int64_t output_frames,
                       std::vector<DroppedChunk>* dropped);

}  // namespace sigkit
