// The format table: one row per format, in the enumeration's order. A
// format added to sigkit is a row here, its value in AudioFormat, and its
// own files (its part, and its backend that defines the FormatBackend the
// row names).

#include <cstring>

#include "sigkit/aiff/stream.hpp"
#include "sigkit/au/au.hpp"
#include "sigkit/audio/format.hpp"
#include "sigkit/audio/internal/backend.hpp"
#include "sigkit/audio/internal/tags.hpp"
#include "sigkit/wav/encoding.hpp"

#ifndef SIGKIT_HAVE_FLAC
#define SIGKIT_HAVE_FLAC 0
#endif
#ifndef SIGKIT_HAVE_MPG123
#define SIGKIT_HAVE_MPG123 0
#endif
#ifndef SIGKIT_HAVE_VORBISFILE
#define SIGKIT_HAVE_VORBISFILE 0
#endif
#ifndef SIGKIT_HAVE_OPUSFILE
#define SIGKIT_HAVE_OPUSFILE 0
#endif

namespace sigkit::internal {

// Defined by the formats' own backends.
extern const FormatBackend au_format_backend;

}  // namespace sigkit::internal

namespace sigkit {

namespace {

constexpr bool have_flac = SIGKIT_HAVE_FLAC != 0;
constexpr bool have_mpg123 = SIGKIT_HAVE_MPG123 != 0;
constexpr bool have_vorbisfile = SIGKIT_HAVE_VORBISFILE != 0;
constexpr bool have_opusfile = SIGKIT_HAVE_OPUSFILE != 0;

bool starts_with(const unsigned char* bytes, std::size_t size, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return size >= at + n && std::memcmp(bytes + at, text, n) == 0;
}

bool is_wav(const unsigned char* bytes, std::size_t size) {
    return (starts_with(bytes, size, 0, "RIFF") || starts_with(bytes, size, 0, "RF64") ||
            starts_with(bytes, size, 0, "BW64")) &&
           starts_with(bytes, size, 8, "WAVE");
}

bool is_flac(const unsigned char* bytes, std::size_t size) { return starts_with(bytes, size, 0, "fLaC"); }

bool is_aiff(const unsigned char* bytes, std::size_t size) {
    return starts_with(bytes, size, 0, "FORM") &&
           (starts_with(bytes, size, 8, "AIFF") || starts_with(bytes, size, 8, "AIFC"));
}

/// The Wave64 "riff" GUID, as stored.
constexpr unsigned char w64_riff_guid[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                             0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

bool is_w64(const unsigned char* bytes, std::size_t size) {
    return size >= 16 && std::memcmp(bytes, w64_riff_guid, 16) == 0;
}

/// An MPEG audio frame header at `bytes`: the 11-bit sync, a version other
/// than the reserved one, layer III, II or I, a bit-rate index other than
/// 15 and a rate index other than 3. (Layer bits 00 with the sync are an
/// AAC ADTS header, which is not MPEG audio.)
bool mpeg_frame_header(const unsigned char* bytes, std::size_t size) {
    if (size < 4 || bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return false;
    const int version = (bytes[1] >> 3) & 3;
    const int layer = (bytes[1] >> 1) & 3;
    const int bitrate = bytes[2] >> 4;
    const int rate = (bytes[2] >> 2) & 3;
    return version != 1 && layer != 0 && bitrate != 15 && rate != 3;
}

/// An MP3 file starts with an ID3v2 tag or an MPEG audio frame.
bool is_mp3(const unsigned char* bytes, std::size_t size) {
    return starts_with(bytes, size, 0, "ID3") || mpeg_frame_header(bytes, size);
}

/// An Ogg stream whose first packet starts with `magic`: the first page
/// holds the first packet alone, after its 27-byte header and a segment
/// table.
bool ogg_first_packet(const unsigned char* bytes, std::size_t size, const char* magic) {
    if (!starts_with(bytes, size, 0, "OggS") || size < 27) return false;
    return starts_with(bytes, size, 27 + std::size_t{bytes[26]}, magic);
}

bool is_ogg_vorbis(const unsigned char* bytes, std::size_t size) { return ogg_first_packet(bytes, size, "\x01vorbis"); }

bool is_opus(const unsigned char* bytes, std::size_t size) { return ogg_first_packet(bytes, size, "OpusHead"); }

bool flac_encoding_writable(SampleEncoding encoding, int32_t channel_count) {
    return internal::check_flac_writer(encoding, 44100, channel_count, AudioWriteOptions()) == Status::ok;
}

bool aiff_writes(SampleEncoding encoding, int32_t channel_count) {
    return check_aiff_writer_arguments(encoding, 44100, channel_count) == Status::ok;
}

bool every_tag(const MetadataTag&) { return true; }

/// A Vorbis comment holds the tags that have a comment name, in UTF-8.
bool flac_tag(const MetadataTag& tag) {
    return have_flac && internal::info_id_has_comment(tag.id) && internal::is_utf8(tag.text);
}

const internal::FormatBackend wav_backend{internal::open_wav_reader, internal::check_wav_writer,
                                          internal::open_wav_writer};
const internal::FormatBackend flac_backend{internal::open_flac_reader, internal::check_flac_writer,
                                           internal::open_flac_writer};
const internal::FormatBackend aiff_backend{internal::open_aiff_reader, internal::check_aiff_writer,
                                           internal::open_aiff_writer};
const internal::FormatBackend w64_backend{internal::open_w64_reader, internal::check_w64_writer,
                                          internal::open_w64_writer};
const internal::FormatBackend mp3_backend{internal::open_mp3_reader, nullptr, nullptr};
const internal::FormatBackend vorbis_backend{internal::open_vorbis_reader, nullptr, nullptr};
const internal::FormatBackend opus_backend{internal::open_opus_reader, nullptr, nullptr};

constexpr const char* wav_extensions[] = {"wav", nullptr};
constexpr const char* flac_extensions[] = {"flac", nullptr};
constexpr const char* aiff_extensions[] = {"aiff", "aif", "aifc", nullptr};
constexpr const char* w64_extensions[] = {"w64", nullptr};
constexpr const char* mp3_extensions[] = {"mp3", nullptr};
constexpr const char* ogg_extensions[] = {"ogg", "oga", nullptr};
constexpr const char* opus_extensions[] = {"opus", nullptr};
constexpr const char* au_extensions[] = {"au", "snd", nullptr};

const AudioFormatDescriptor format_rows[] = {
    {AudioFormat::wav, "wav", "WAV", "RIFF WAVE, RF64 and BW64", wav_extensions, is_wav, false, "", true, true, true,
     true, wav_encoding_writable, "LIST/INFO tags and the other WAV chunks", every_tag, &wav_backend},
    {AudioFormat::flac, "flac", "FLAC", "Free Lossless Audio Codec", flac_extensions, is_flac, true, "libFLAC", have_flac,
     have_flac, have_flac, have_flac, flac_encoding_writable, "Vorbis comments", flac_tag, &flac_backend},
    {AudioFormat::aiff, "aiff", "AIFF", "AIFF and AIFF-C (Apple)", aiff_extensions, is_aiff, false, "", true, true, true,
     false, aiff_writes, "", nullptr, &aiff_backend},
    {AudioFormat::w64, "w64", "Wave64", "Sony Wave64", w64_extensions, is_w64, false, "", true, true, true, true,
     wav_encoding_writable, "", nullptr, &w64_backend},
    {AudioFormat::mp3, "mp3", "MP3", "MPEG-1/2 audio layer III", mp3_extensions, is_mp3, true, "libmpg123", have_mpg123,
     have_mpg123, false, false, nullptr, "", nullptr, &mp3_backend},
    {AudioFormat::ogg_vorbis, "ogg_vorbis", "Ogg Vorbis", "Vorbis in Ogg", ogg_extensions, is_ogg_vorbis, true, "libvorbisfile",
     have_vorbisfile, have_vorbisfile, false, false, nullptr, "", nullptr, &vorbis_backend},
    {AudioFormat::opus, "opus", "Opus", "Opus in Ogg", opus_extensions, is_opus, true, "libopusfile", have_opusfile, have_opusfile,
     false, false, nullptr, "", nullptr, &opus_backend},
    {AudioFormat::au, "au", "AU", "Sun/NeXT AU", au_extensions, au_bytes_match, false, "", true, true, true, true,
     au_encoding_writable, "the annotation, as an ICMT tag", au_tag_writable, &internal::au_format_backend},
};

}  // namespace

AudioFormatTable audio_formats() { return {format_rows, sizeof format_rows / sizeof format_rows[0]}; }

}  // namespace sigkit
