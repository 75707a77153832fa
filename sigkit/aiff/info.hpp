#pragma once
// What an AIFF or AIFF-C file holds, told from its chunks without decoding
// a sample: probe_aiff and the AiffInfo record it fills (the streaming
// AiffReader gives the same record).
//
// The chunk walk. A file is a "FORM" of type "AIFF" or "AIFC" (AIFF-C),
// big-endian throughout. Its chunks are walked from byte 12 on, each an id,
// a 32-bit size and that many bytes, plus one pad byte after an odd size,
// up to where the FORM size says the form ends (or the end of the file
// when it claims more than the file holds). "COMM" (the format), "SSND"
// (the samples) and "FVER" (AIFF-C's version) are read; a reader also
// keeps the text of NAME, AUTH, ANNO and "(c) " as tags (AiffReader::
// metadata); every other chunk (MARK, INST, APPL, COMT, ID3 , ...) is
// listed and skipped. Sizes are never trusted for an allocation. Where a file is
// ambiguous:
//   - the first "COMM" and the first "SSND" are used; later ones are
//     listed and ignored;
//   - an "SSND" before "COMM" is read on a seekable file (the walk goes on
//     past the samples); on a pipe it gives unexpected_layout, as the
//     samples cannot be kept back;
//   - the frame count is COMM's numSampleFrames, limited to the complete
//     frames that the SSND chunk holds (its size less the 8 bytes of offset
//     and block size and the offset's bytes) and to those the file holds.
//     Sample bytes past COMM's count are ignored. When COMM counts more
//     frames than are there, `truncated` is set and a reader hands out the
//     complete frames present, then data_truncated;
//   - the walk stops at the form's end: a form without "COMM" or "SSND" is
//     unexpected_layout, or header_truncated when the file ends before the
//     FORM size says it does (a file cut short in its header chunks);
//   - an SSND offset past the chunk's end is invalid_header.
//
// The format. COMM holds the channels (1 .. 32767), numSampleFrames, the
// sample size in bits and the rate as an 80-bit extended float; an AIFF-C
// COMM adds a compression type and its name. The rate is rounded to the
// nearest whole number of frames per second (halves up), so that a rate
// like 22254.5454... (an old Macintosh rate) reads as 22255; a rate of 0,
// below 1, negative, infinite, NaN, denormal or above 2^31 - 1 is
// invalid_header. The compression types read:
//   NONE, twos   big-endian linear PCM      pcm_u8 .. pcm_s32 by width
//   sowt         little-endian linear PCM   pcm_u8 .. pcm_s32 by width
//   fl32, FL32   big-endian 32-bit float    float32
//   fl64, FL64   big-endian 64-bit float    float64
//   ulaw, ULAW   G.711 mu-law               mulaw
//   alaw, ALAW   G.711 A-law                alaw
//   raw          unsigned 8-bit PCM         pcm_u8 (libsndfile's 8-bit
//                                           unsigned AIFF; a byte c gives
//                                           (c - 128) / 128)
// Linear PCM of n bits (1 .. 32) is stored in the fewest whole bytes that
// hold it, left-justified: a sample takes (n + 7) / 8 bytes and decodes as
// the code of that width (a byte code c gives c / 128, signed, as every
// AIFF sample is; 16 bits c / 32768; ...), which for a 12- or 20-bit sample
// with its low bits zero, as the format has them, is exactly c' / 2^(n-1)
// of the n-bit value c'. The encoding is named by that width (pcm_u8 for a
// byte, although AIFF stores bytes signed). Any other type opens (its info
// is there, encoding `unsupported`, the type in compression_type) and a
// reader refuses it with unsupported_encoding.

#include <cstdint>

#include "sigkit/core/status.hpp"
#include "sigkit/wav/encoding.hpp"

namespace sigkit {

/// One chunk of the file as the walk found it.
struct AiffChunk {
    char id[5];      ///< the four id bytes as stored, then a NUL
    int64_t offset;  ///< of the chunk's 8-byte header, from the start of the file
    int64_t size;    ///< the size field, pad byte not counted
};

/// The most channels a COMM chunk counts (a signed 16-bit field).
constexpr int32_t aiff_channels_max = 32767;

/// How many chunks an AiffInfo lists; `chunk_count` counts them all.
constexpr int32_t aiff_listed_chunks_max = 32;

/// Room for AIFF-C's compression name (a Pascal string of at most 255
/// bytes) and its NUL.
constexpr int32_t aiff_compression_name_max = 256;

/// What an AIFF or AIFF-C file holds. Every field is set by probe_aiff on
/// success.
struct AiffInfo {
    bool aifc;                   ///< the form type is "AIFC" (AIFF-C)
    char compression_type[5];    ///< "NONE" for plain AIFF, else AIFF-C's four type bytes as stored (any bytes), then a NUL
    char compression_name[aiff_compression_name_max];  ///< AIFF-C's name as stored, up to a NUL byte in it (NUL-terminated; "" for AIFF)
    SampleEncoding encoding;        ///< `unsupported` for a compression type sigkit does not decode
    bool little_endian;          ///< the samples are little-endian ("sowt")
    int32_t channel_count;       ///< 1 .. 32767
    int32_t sample_rate;         ///< frames per second, the stored rate rounded
    int32_t bits_per_sample;     ///< COMM's sample size as stored
    int32_t bytes_per_sample;    ///< bytes one sample takes in SSND; 0 for `unsupported`
    int64_t declared_frames;     ///< COMM's numSampleFrames as stored
    /// Frames that a reader returns: declared_frames limited to the complete
    /// frames of the SSND chunk and of the file. On a pipe the file's length
    /// is not known and a short file shows only when a reader reaches its end.
    int64_t frame_count;
    bool truncated;              ///< COMM declares more frames than the SSND chunk or the file holds
    uint32_t ssnd_offset;        ///< SSND's offset field: bytes skipped before the first sample
    uint32_t ssnd_block_size;    ///< SSND's block size field as stored (not used to read)
    int64_t data_offset;         ///< of the first sample byte, from the start of the file
    uint32_t format_version;     ///< FVER's timestamp; 0 without FVER
    int32_t chunk_count;         ///< chunks found, COMM and SSND included (not the FORM itself)
    AiffChunk chunks[aiff_listed_chunks_max];  ///< the first min(chunk_count, aiff_listed_chunks_max), in file order
};

/// Reads the chunks of the AIFF or AIFF-C file at `path` (never its
/// samples) and fills `*info`. ok for every file whose COMM and SSND were
/// found, whatever its compression type (`encoding` is `unsupported` for
/// one sigkit does not decode) and also when the file holds fewer frames
/// than COMM says (`truncated`). Otherwise: missing_argument for a null
/// argument, open_failed or read_failed (errno set), header_truncated,
/// unexpected_layout (not a FORM of type AIFF or AIFC, no COMM or SSND, a
/// COMM too short for its form), invalid_header (no channels or a negative
/// count, a sample size outside 1 .. 32 for linear PCM, a rate that is not
/// a number of frames per second sigkit holds, an SSND offset past its
/// chunk). On failure `*info` is zeroed but for what the walk had found.
[[nodiscard]] Status probe_aiff(AiffInfo* info, const char* path);

}  // namespace sigkit
