#pragma once
// What an audio file of any format holds, told from its headers without
// decoding its samples: probe_audio and the AudioInfo record it fills (the
// streaming AudioReader gives the same record).

#include <cstdint>

#include "sigkit/aiff/info.hpp"
#include "sigkit/audio/format.hpp"
#include "sigkit/core/status.hpp"
#include "sigkit/wav/encoding.hpp"
#include "sigkit/wav/info.hpp"

namespace sigkit {

/// One chunk or metadata block of a file: a WAV chunk ("fmt ", "LIST"), a
/// FLAC metadata block ("STREAMINFO", "VORBIS_COMMENT", "PICTURE", ...).
struct AudioChunk {
    char id[24];     ///< the chunk id or block name, NUL-terminated
    int64_t offset;  ///< of the chunk's header from the start of the file
    int64_t size;    ///< of its body in bytes
};

/// How many chunks an AudioInfo lists; `chunk_count` counts them all.
constexpr int32_t audio_listed_chunks_max = 32;

/// What an audio file holds.
///
/// `encoding` names how the samples are stored with the WAV encodings'
/// names: the linear PCM of a FLAC file by its width (pcm_u8 for 8 bits,
/// decoded as c / 128 like every n-bit code c gives c / 2^(n-1), although
/// FLAC stores it signed; pcm_s16, pcm_s24 for 17 to 24 bits, pcm_s32 for
/// 25 to 32), float32 for the lossy formats, whose decoders give floats.
struct AudioInfo {
    AudioFormat format;
    SampleEncoding encoding;
    int32_t channel_count;    ///< samples per frame
    int32_t sample_rate;      ///< frames per second
    int32_t bits_per_sample;  ///< as the file stores it (FLAC: 4 .. 32; WAV: wBitsPerSample); 0 for the lossy formats
    /// Frames a reader returns, or -1 when the file cannot say (a FLAC
    /// stream whose STREAMINFO holds 0, a WAV stream of unknown length). For
    /// FLAC this is STREAMINFO's count, which a file cut short does not
    /// reach: its reader ends with data_truncated.
    int64_t frame_count;
    bool length_unknown;  ///< the header holds no length (frame_count is -1, or the WAV data run to the end)
    bool truncated;       ///< the file is shorter than its header says (known from the header for WAV, AIFF and AU)
    int32_t chunk_count;  ///< chunks or metadata blocks found
    AudioChunk chunks[audio_listed_chunks_max];  ///< the first min(chunk_count, audio_listed_chunks_max), in file order
    /// The details of the two formats whose records callers read here.
    /// Every other format keeps its details in its own part (an AU file's
    /// in AuInfo, sigkit/au/au.hpp) and adds no field: a format is one row
    /// of the table (sigkit/audio/format.hpp), whose reader fills the
    /// fields above.
    WavInfo wav;  ///< for a WAV or Wave64 file, everything probe_wav tells; zeroed for every other format
    AiffInfo aiff;  ///< for an AIFF or AIFF-C file, everything probe_aiff tells; zeroed for every other format
};

/// Reads the headers of the audio file at `path` and fills `*info`; its
/// format is found from its first bytes (audio_format_from_bytes), never
/// from its name. A file of no known format is taken as WAV, so it gives
/// probe_wav's statuses (unexpected_layout, header_truncated). A WAV file
/// gives exactly what probe_wav gives. Otherwise: missing_argument,
/// open_failed and read_failed (errno set), format_not_built (a format
/// whose library this build lacks), unsupported_encoding (an Ogg stream of
/// another codec, an AU file of an encoding sigkit does not decode),
/// header_truncated and invalid_header (headers a decoder cannot take),
/// out_of_memory. On
/// failure `*info` holds the format when it was found, and zeros.
[[nodiscard]] Status probe_audio(AudioInfo* info, const char* path);

/// The format of the file at `path` from its first bytes alone, without
/// reading its headers (cheap for any size): ok with *known telling whether
/// they were of a format sigkit knows (as audio_format_from_bytes, and a
/// FLAC stream after an ID3v2 tag is FLAC); open_failed or read_failed
/// (errno set), out_of_memory.
[[nodiscard]] Status probe_audio_format(const char* path, AudioFormat* format, bool* known);

}  // namespace sigkit
