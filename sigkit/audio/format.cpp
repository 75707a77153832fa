#include "sigkit/audio/format.hpp"

#include <cstring>

namespace sigkit {

namespace {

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

/// One row per format, in the enumeration's order: its name, the
/// extensions that name it for an output, whether it needs an outside
/// library and whether this build has it, and what this build does with it.
struct FormatRow {
    AudioFormat format;
    const char* name;
    const char* extensions[3];
    bool needs_library;
    bool built;
    bool readable;
    bool writable;
    bool to_pipe;  ///< its writer needs no seek back: it can write to a pipe
};

constexpr FormatRow format_rows[] = {
    {AudioFormat::wav, "wav", {"wav", nullptr, nullptr}, false, true, true, true, true},
    {AudioFormat::flac, "flac", {"flac", nullptr, nullptr}, true, SIGKIT_HAVE_FLAC != 0, SIGKIT_HAVE_FLAC != 0,
     SIGKIT_HAVE_FLAC != 0, SIGKIT_HAVE_FLAC != 0},
    {AudioFormat::aiff, "aiff", {"aif", "aiff", "aifc"}, false, true, true, true, false},
    {AudioFormat::w64, "w64", {"w64", nullptr, nullptr}, false, true, true, true, true},
    {AudioFormat::mp3, "mp3", {"mp3", nullptr, nullptr}, true, SIGKIT_HAVE_MPG123 != 0, SIGKIT_HAVE_MPG123 != 0,
     false, false},
    {AudioFormat::ogg_vorbis, "ogg_vorbis", {"ogg", "oga", nullptr}, true, SIGKIT_HAVE_VORBISFILE != 0,
     SIGKIT_HAVE_VORBISFILE != 0, false, false},
    {AudioFormat::opus, "opus", {"opus", nullptr, nullptr}, true, SIGKIT_HAVE_OPUSFILE != 0,
     SIGKIT_HAVE_OPUSFILE != 0, false, false},
};

const FormatRow* row_of(AudioFormat format) {
    for (const FormatRow& row : format_rows) {
        if (row.format == format) return &row;
    }
    return nullptr;
}

bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = *a;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != *b) return false;
    }
    return *a == '\0' && *b == '\0';
}

bool starts_with(const unsigned char* bytes, std::size_t size, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return size >= at + n && std::memcmp(bytes + at, text, n) == 0;
}

/// The Wave64 "riff" GUID, as stored.
constexpr unsigned char w64_riff_guid[16] = {'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11,
                                             0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};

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

}  // namespace

const char* audio_format_name(AudioFormat format) {
    const FormatRow* row = row_of(format);
    return row != nullptr ? row->name : "unknown";
}

bool parse_audio_format(const char* name, AudioFormat* format) {
    if (name == nullptr || format == nullptr) return false;
    for (const FormatRow& row : format_rows) {
        if (std::strcmp(name, row.name) == 0) {
            *format = row.format;
            return true;
        }
    }
    return false;
}

bool audio_format_from_extension(const char* path, AudioFormat* format) {
    if (path == nullptr || format == nullptr) return false;
    const char* slash = std::strrchr(path, '/');
    const char* base = slash != nullptr ? slash + 1 : path;
    const char* dot = std::strrchr(base, '.');
    if (dot == nullptr || dot == base) return false;
    for (const FormatRow& row : format_rows) {
        for (const char* extension : row.extensions) {
            if (extension != nullptr && same_ignoring_case(dot + 1, extension)) {
                *format = row.format;
                return true;
            }
        }
    }
    return false;
}

bool audio_format_from_bytes(const unsigned char* bytes, std::size_t size, AudioFormat* format) {
    if (bytes == nullptr || format == nullptr) return false;
    AudioFormat found;
    if ((starts_with(bytes, size, 0, "RIFF") || starts_with(bytes, size, 0, "RF64") ||
         starts_with(bytes, size, 0, "BW64")) &&
        starts_with(bytes, size, 8, "WAVE")) {
        found = AudioFormat::wav;
    } else if (starts_with(bytes, size, 0, "fLaC")) {
        found = AudioFormat::flac;
    } else if (starts_with(bytes, size, 0, "FORM") &&
               (starts_with(bytes, size, 8, "AIFF") || starts_with(bytes, size, 8, "AIFC"))) {
        found = AudioFormat::aiff;
    } else if (size >= 16 && std::memcmp(bytes, w64_riff_guid, 16) == 0) {
        found = AudioFormat::w64;
    } else if (starts_with(bytes, size, 0, "OggS")) {
        // The first page holds the first packet alone: its header is 27
        // bytes and a segment table, then the packet.
        if (size < 27) return false;
        const std::size_t packet = 27 + bytes[26];
        if (starts_with(bytes, size, packet, "\x01vorbis")) {
            found = AudioFormat::ogg_vorbis;
        } else if (starts_with(bytes, size, packet, "OpusHead")) {
            found = AudioFormat::opus;
        } else {
            return false;
        }
    } else if (starts_with(bytes, size, 0, "ID3") || mpeg_frame_header(bytes, size)) {
        found = AudioFormat::mp3;
    } else {
        return false;
    }
    *format = found;
    return true;
}

bool audio_format_needs_library(AudioFormat format) {
    const FormatRow* row = row_of(format);
    return row != nullptr && row->needs_library;
}

bool audio_format_built(AudioFormat format) {
    const FormatRow* row = row_of(format);
    return row != nullptr && row->built;
}

bool audio_format_readable(AudioFormat format) {
    const FormatRow* row = row_of(format);
    return row != nullptr && row->readable;
}

bool audio_format_writable(AudioFormat format) {
    const FormatRow* row = row_of(format);
    return row != nullptr && row->writable;
}

bool audio_format_writes_to_pipe(AudioFormat format) {
    const FormatRow* row = row_of(format);
    return row != nullptr && row->writable && row->to_pipe;
}

}  // namespace sigkit
