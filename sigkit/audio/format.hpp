#pragma once
// The audio file formats sigkit knows, their names, and how a format is
// told: an input's from its first bytes (never from its name), an output's
// from an explicit choice or, failing that, from the extension of its name.

#include <cstddef>
#include <cstdint>

#include "sigkit/core/metadata.hpp"
#include "sigkit/core/status.hpp"
#include "sigkit/wav/encoding.hpp"

namespace sigkit {

/// A file format. WAV, Wave64, AIFF and AU are built in; FLAC, MP3, Ogg
/// Vorbis and Opus need their libraries (libFLAC, libmpg123, libvorbisfile,
/// libopusfile) when sigkit is built (audio_format_built). Every format is
/// one row of the table audio_formats() shows; the functions below read it.
enum class AudioFormat {
    wav,         ///< RIFF, RF64 or BW64 WAVE (sigkit/wav/)
    flac,        ///< native FLAC ("fLaC")
    aiff,        ///< AIFF and AIFF-C ("FORM" ... "AIFF" / "AIFC")
    w64,         ///< Sony Wave64 (the "riff" GUID), through the WAV stack
    mp3,         ///< MPEG-1/2 audio layer III, with or without an ID3v2 tag
    ogg_vorbis,  ///< Vorbis in Ogg
    opus,        ///< Opus in Ogg
    au,          ///< Sun/NeXT AU (".snd"), big-endian (sigkit/au/)
};

struct AudioWriteOptions;
namespace internal {
struct FormatBackend;
}  // namespace internal

/// One format as the whole library sees it. Detection, the readers and
/// writers of AudioReader and AudioWriter, the command's choices and help,
/// and the Python module all take what they know of a format from its row.
/// Rows are static and never change; every pointer in them lives as long
/// as the program.
struct AudioFormatDescriptor {
    AudioFormat format;
    const char* name;         ///< as audio_format_name spells it ("ogg_vorbis")
    const char* title;        ///< as text names it ("Ogg Vorbis")
    const char* description;  ///< one line for lists ("Vorbis in Ogg (Xiph.Org)")
    /// The extensions (lower case, no dot) that name the format for an
    /// output, null-terminated; the first is the one an output is given.
    const char* const* extensions;
    /// Whether a file that starts with these bytes (`size` of them, up to
    /// audio_format_probe_bytes) is of this format. The rows' tests never
    /// both hold for the same bytes.
    bool (*detect)(const unsigned char* bytes, std::size_t size);
    bool needs_library;  ///< needs an outside library that sigkit may be built without
    const char* library;  ///< that library's name ("libFLAC"); "" for a format that needs none
    bool built;          ///< this build has what the format needs
    bool readable;       ///< this build reads it
    bool writable;       ///< this build writes it
    bool to_pipe;        ///< when written: needs no seek back, so it can go to a pipe
    /// Whether the writer takes `encoding` in `channel_count` channels;
    /// null for a format that is not written.
    bool (*encoding_writable)(SampleEncoding encoding, int32_t channel_count);
    /// Which metadata a written file keeps, for text ("LIST/INFO tags and
    /// every WAV chunk"); "" when it keeps none.
    const char* tags;
    /// Whether the writer stores `tag`; null for a format that stores none.
    bool (*tag_writable)(const MetadataTag& tag);
    /// How AudioReader and AudioWriter open it, and how the opened reader
    /// fills its AudioInfo (sigkit/audio/internal/backend.hpp).
    const internal::FormatBackend* backend;
};

/// The table: one row per format, in the enumeration's order. `count` rows
/// at `rows`, which stay valid for the program's life.
struct AudioFormatTable {
    const AudioFormatDescriptor* rows;
    std::size_t count;
    const AudioFormatDescriptor* begin() const { return rows; }
    const AudioFormatDescriptor* end() const { return rows + count; }
};
AudioFormatTable audio_formats();

/// The row of `format`; null for a value outside the enumeration.
const AudioFormatDescriptor* audio_format_descriptor(AudioFormat format);

/// "wav", "flac", "aiff", "w64", "mp3", "ogg_vorbis", "opus" or "au";
/// "unknown" for a value outside the enumeration. Never null.
const char* audio_format_name(AudioFormat format);

/// The format named `name`, exactly as audio_format_name spells it (case
/// sensitive). false, leaving `*format` unchanged, for any other text and
/// for null arguments.
[[nodiscard]] bool parse_audio_format(const char* name, AudioFormat* format);

/// The format an output named `path` gets from its extension (after the
/// last '.' of the last path component, any case): ".wav" wav, ".flac"
/// flac, ".aif", ".aiff" and ".aifc" aiff, ".w64" w64, ".mp3" mp3, ".ogg" and
/// ".oga" ogg_vorbis, ".opus" opus, ".au" and ".snd" au (the rows'
/// extensions). false, leaving `*format` unchanged, for
/// no extension, any other one, or null arguments.
[[nodiscard]] bool audio_format_from_extension(const char* path, AudioFormat* format);

/// The number of leading bytes audio_format_from_bytes needs to tell every
/// format apart (an Ogg stream's first packet included).
constexpr std::size_t audio_format_probe_bytes = 64;

/// The format of a file that starts with `bytes` (`size` of them, best
/// audio_format_probe_bytes or all of a shorter file). An MP3 file that
/// starts with an ID3v2 tag is told by the tag alone (a tag before "fLaC"
/// is a FLAC file: pass the bytes after the tag to tell). false, leaving
/// `*format` unchanged, when the bytes are none of these, and for an Ogg
/// stream whose first packet is neither Vorbis nor Opus.
[[nodiscard]] bool audio_format_from_bytes(const unsigned char* bytes, std::size_t size, AudioFormat* format);

/// Whether the format needs a library that sigkit may be built without
/// (flac, mp3, ogg_vorbis, opus), and whether this build has it: a format
/// whose library is missing gives Status::format_not_built wherever it is
/// read or written.
bool audio_format_needs_library(AudioFormat format);
bool audio_format_built(AudioFormat format);

/// Whether this build reads the format: wav, w64, aiff and au always; flac,
/// mp3, ogg_vorbis and opus when built (format_not_built otherwise).
bool audio_format_readable(AudioFormat format);

/// Whether this build writes the format: wav, w64, aiff and au always, flac
/// when built. The others give unsupported_format (or format_not_built for
/// flac).
bool audio_format_writable(AudioFormat format);

/// Whether this build writes the format to a stream that cannot seek (a
/// pipe, standard output): wav and w64 (their sizes left as placeholders
/// that readers take as "to the end"), au (its size 0xFFFFFFFF, unknown),
/// and flac when built (its count left 0, unknown). aiff writes its counts
/// into the header after the samples: its writer's open gives not_seekable
/// on such a stream.
bool audio_format_writes_to_pipe(AudioFormat format);

/// The Vorbis comment name (FLAC, Ogg Vorbis, Opus) of a LIST/INFO tag id
/// as AudioMetadata::tags holds it ("INAM" gives "TITLE"); null for an id
/// without one. The FLAC, Ogg Vorbis and Opus readers give the comments of
/// these names, and the MP3 reader the matching ID3v2 text frames (TIT2,
/// TPE1, ...), as tags of these ids; the FLAC writer writes the tags that
/// have a name (ffmpeg's DESCRIPTION and TXXX "comment" read as ICMT).
/// Those ids: INAM TITLE, IART ARTIST, IPRD ALBUM, ICRD DATE,
/// IGNR GENRE, ICMT COMMENT, ITRK TRACKNUMBER, ICOP COPYRIGHT, ISFT
/// ENCODER, ITCH ENCODED_BY, ILNG LANGUAGE.
const char* audio_tag_comment_name(const char* info_id);

/// Whether a writer of `format` stores `tag`: wav every tag (as LIST/INFO);
/// flac, when built, a tag with a Vorbis comment name and UTF-8 text (a
/// Vorbis comment holds UTF-8; the FLAC writer refuses other text with
/// invalid_argument); au an ICMT tag without a NUL byte (its annotation);
/// the other formats none.
bool audio_tag_writable(AudioFormat format, const MetadataTag& tag);

}  // namespace sigkit
