#pragma once
// Text tags across formats: one table pairs each Vorbis comment name (FLAC,
// Ogg Vorbis, Opus) and ID3v2 text frame (MP3) with the LIST/INFO id that
// AudioMetadata::tags uses, so a tag read from any format is the WAV
// side's tag, and a FLAC file is written the comments of a record's tags.
// Names without a row are not kept (an INFO id is four characters); the
// text is kept as stored (Vorbis comments and libmpg123's ID3v2 text are
// UTF-8; ID3v1 fields are Latin-1 by convention).

#include <cstddef>
#include <string>
#include <vector>

#include "sigkit/core/metadata.hpp"

namespace sigkit::internal {

struct TagName {
    const char* info;          ///< the LIST/INFO id
    const char* comment;       ///< the Vorbis comment field name (written)
    const char* comment_also;  ///< another name read as the same tag, or null
    const char* id3;           ///< the ID3v2.3/2.4 frame
    const char* id3_also;      ///< another frame read as the same tag (ID3v2.3's year), or null
};

/// The table, and its length.
extern const TagName tag_names[];
extern const std::size_t tag_name_count;

/// Adds a Vorbis comment "NAME=value" (`length` bytes, not NUL-terminated)
/// to `metadata`'s tags when its name has a row; the name is matched
/// without regard to case; an empty entry (`entry` may then be null) adds
/// nothing. Throws std::bad_alloc.
void add_vorbis_comment(AudioMetadata* metadata, const char* entry, std::size_t length);

/// Adds an ID3v2 text frame's text to `metadata`'s tags when the frame has
/// a row. Throws std::bad_alloc.
void add_id3_text(AudioMetadata* metadata, const char frame[4], const char* text, std::size_t length);

/// Adds a user text frame (TXXX) when its description is a Vorbis comment
/// name of a row (ffmpeg stores a comment as TXXX "comment"). Throws
/// std::bad_alloc.
void add_id3_user_text(AudioMetadata* metadata, const char* description, const char* text, std::size_t length);

/// Adds the fields of the 128-byte ID3v1 tag at `tag` ("TAG", then the
/// title, artist and album in 30 bytes each, the year in 4, the comment in
/// 30, the genre byte) whose ids `metadata` has no tag of yet (an ID3v2
/// tag's text comes first): INAM, IART, IPRD, ICRD, ICMT, and ITRK for an
/// ID3v1.1 track number (a comment byte 28 of 0 and byte 29 not 0). A field
/// is its bytes up to the first NUL, trailing spaces cut, kept as stored
/// (by convention Latin-1); an empty one adds nothing; the genre number is
/// not kept. Throws std::bad_alloc.
void add_id3v1_tags(AudioMetadata* metadata, const unsigned char tag[128]);

/// The Vorbis comments ("NAME=value") of `metadata`'s tags that have a row,
/// in the record's order. Throws std::bad_alloc.
std::vector<std::string> vorbis_comments_of(const AudioMetadata& metadata);

/// Whether a tag of this INFO id has a Vorbis comment name.
bool info_id_has_comment(const std::string& id);

/// Whether `text` is UTF-8 (RFC 3629: no overlong forms, no surrogates,
/// nothing past U+10FFFF), as a Vorbis comment's value must be.
bool is_utf8(const std::string& text);

}  // namespace sigkit::internal
