// The questions about a format, answered from its row in the table
// (format_table.cpp).

#include "sigkit/audio/format.hpp"

#include <cstring>

namespace sigkit {

namespace {

// Answers questions about a format by walking the rows of audio_formats() from first to last. The
// name and flag queries go through audio_format_descriptor and turn a missing row into "unknown"
// or false. The functions that find a format write *format just before they return true, so a
// failed call leaves the caller's value alone. No state is kept between calls.
bool same_ignoring_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = *a;
        // Only `a` is folded, so `b` must already be lower case: "WAV" matches a row's "wav", but
        // an upper-case entry in a row could not match.
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (x != *b) return false;
    }
    // Both texts must end together: "aif" against "aiff" stops with an 'f' left over and is no
    // match.
    return *a == '\0' && *b == '\0';
}

}  // namespace

const AudioFormatDescriptor* audio_format_descriptor(AudioFormat format) {
    for (const AudioFormatDescriptor& row : audio_formats()) {
        if (row.format == format) return &row;
    }
    return nullptr;
}

const char* audio_format_name(AudioFormat format) {
    const AudioFormatDescriptor* row = audio_format_descriptor(format);
    return row != nullptr ? row->name : "unknown";
}

bool parse_audio_format(const char* name, AudioFormat* format) {
    if (name == nullptr || format == nullptr) return false;
    for (const AudioFormatDescriptor& row : audio_formats()) {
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
    // The dot is sought after the last slash, so "a.b/take" has no extension; a sole leading dot,
    // as in ".wav", counts as none either.
    if (dot == nullptr || dot == base) return false;
    for (const AudioFormatDescriptor& row : audio_formats()) {
        for (const char* const* extension = row.extensions; *extension != nullptr; ++extension) {
            if (same_ignoring_case(dot + 1, *extension)) {
                *format = row.format;
                return true;
            }
        }
    }
    return false;
}

bool audio_format_from_bytes(const unsigned char* bytes, std::size_t size, AudioFormat* format) {
    if (bytes == nullptr || format == nullptr) return false;
    for (const AudioFormatDescriptor& row : audio_formats()) {
        if (row.detect(bytes, size)) {
            *format = row.format;
            return true;
        }
    }
    return false;
}

bool audio_format_needs_library(AudioFormat format) {
    const AudioFormatDescriptor* row = audio_format_descriptor(format);
    return row != nullptr && row->needs_library;
}

bool audio_format_built(AudioFormat format) {
    const AudioFormatDescriptor* row = audio_format_descriptor(format);
    return row != nullptr && row->built;
}

bool audio_format_readable(AudioFormat format) {
    const AudioFormatDescriptor* row = audio_format_descriptor(format);
    return row != nullptr && row->readable;
}

bool audio_format_writable(AudioFormat format) {
    const AudioFormatDescriptor* row = audio_format_descriptor(format);
    return row != nullptr && row->writable;
}

bool audio_format_writes_to_pipe(AudioFormat format) {
    const AudioFormatDescriptor* row = audio_format_descriptor(format);
    // to_pipe describes written files, so it counts only together with writable.
    return row != nullptr && row->writable && row->to_pipe;
}

}  // namespace sigkit
