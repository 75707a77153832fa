#include "sigkit/audio/internal/tags.hpp"

#include <cstdint>
#include <cstring>

#include "sigkit/audio/format.hpp"

namespace sigkit::internal {

const TagName tag_names[] = {
    {"INAM", "TITLE", nullptr, "TIT2", nullptr},
    {"IART", "ARTIST", nullptr, "TPE1", nullptr},
    {"IPRD", "ALBUM", nullptr, "TALB", nullptr},
    {"ICRD", "DATE", nullptr, "TDRC", "TYER"},
    {"IGNR", "GENRE", nullptr, "TCON", nullptr},
    // ffmpeg writes a comment as DESCRIPTION.
    {"ICMT", "COMMENT", "DESCRIPTION", "COMM", nullptr},
    {"ITRK", "TRACKNUMBER", nullptr, "TRCK", nullptr},
    {"ICOP", "COPYRIGHT", nullptr, "TCOP", nullptr},
    {"ISFT", "ENCODER", nullptr, "TSSE", nullptr},
    {"ITCH", "ENCODED_BY", nullptr, "TENC", nullptr},
    {"ILNG", "LANGUAGE", nullptr, "TLAN", nullptr},
};
const std::size_t tag_name_count = sizeof tag_names / sizeof tag_names[0];

namespace {

bool same_name(const char* a, std::size_t length, const char* b) {
    if (std::strlen(b) != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        char c = a[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != b[i]) return false;
    }
    return true;
}

/// The row whose Vorbis comment name (or other name) `name` is.
const TagName* row_of_name(const char* name, std::size_t length) {
    for (const TagName& row : tag_names) {
        if (same_name(name, length, row.comment) ||
            (row.comment_also != nullptr && same_name(name, length, row.comment_also))) {
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

void add_vorbis_comment(AudioMetadata* metadata, const char* entry, std::size_t length) {
    // An empty entry (libFLAC gives it as a null pointer) names nothing.
    if (entry == nullptr || length == 0) return;
    const void* equals = std::memchr(entry, '=', length);
    if (equals == nullptr) return;
    const std::size_t name_length = static_cast<std::size_t>(static_cast<const char*>(equals) - entry);
    if (const TagName* row = row_of_name(entry, name_length)) {
        metadata->tags.push_back({row->info, std::string(entry + name_length + 1, length - name_length - 1)});
    }
}

void add_id3_user_text(AudioMetadata* metadata, const char* description, const char* text, std::size_t length) {
    if (const TagName* row = row_of_name(description, std::strlen(description))) {
        metadata->tags.push_back({row->info, std::string(text, length)});
    }
}

void add_id3_text(AudioMetadata* metadata, const char frame[4], const char* text, std::size_t length) {
    for (const TagName& row : tag_names) {
        if (std::memcmp(frame, row.id3, 4) == 0 || (row.id3_also != nullptr && std::memcmp(frame, row.id3_also, 4) == 0)) {
            metadata->tags.push_back({row.info, std::string(text, length)});
            return;
        }
    }
}

void add_id3v1_tags(AudioMetadata* metadata, const unsigned char tag[128]) {
    auto has = [metadata](const char* id) {
        for (const MetadataTag& t : metadata->tags) {
            if (t.id == id) return true;
        }
        return false;
    };
    auto add = [&](const char* id, const unsigned char* field, std::size_t size) {
        std::size_t length = 0;
        while (length < size && field[length] != 0) ++length;
        while (length > 0 && field[length - 1] == ' ') --length;
        if (length == 0 || has(id)) return;
        metadata->tags.push_back({id, std::string(reinterpret_cast<const char*>(field), length)});
    };
    if (std::memcmp(tag, "TAG", 3) != 0) return;
    add("INAM", tag + 3, 30);
    add("IART", tag + 33, 30);
    add("IPRD", tag + 63, 30);
    add("ICRD", tag + 93, 4);
    const bool has_track = tag[125] == 0 && tag[126] != 0;
    add("ICMT", tag + 97, has_track ? 28 : 30);
    if (has_track && !has("ITRK")) metadata->tags.push_back({"ITRK", std::to_string(tag[126])});
}

std::vector<std::string> vorbis_comments_of(const AudioMetadata& metadata) {
    std::vector<std::string> comments;
    for (const MetadataTag& tag : metadata.tags) {
        for (const TagName& row : tag_names) {
            if (tag.id == row.info) {
                comments.push_back(std::string(row.comment) + "=" + tag.text);
                break;
            }
        }
    }
    return comments;
}

bool is_utf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        std::size_t more = 0;
        uint32_t code = 0, least = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1, code = c & 0x1F, least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2, code = c & 0x0F, least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3, code = c & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (n - i - 1 < more) return false;
        for (std::size_t k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

bool info_id_has_comment(const std::string& id) {
    for (const TagName& row : tag_names) {
        if (id == row.info) return true;
    }
    return false;
}

}  // namespace sigkit::internal

namespace sigkit {

bool audio_tag_writable(AudioFormat format, const MetadataTag& tag) {
    const AudioFormatDescriptor* row = audio_format_descriptor(format);
    return row != nullptr && row->writable && row->tag_writable != nullptr && row->tag_writable(tag);
}

const char* audio_tag_comment_name(const char* info_id) {
    if (info_id == nullptr) return nullptr;
    for (const internal::TagName& row : internal::tag_names) {
        if (std::strcmp(info_id, row.info) == 0) return row.comment;
    }
    return nullptr;
}

}  // namespace sigkit
