#pragma once
// What a WAV file holds, told from its header chunks without decoding a
// sample: probe_wav and the WavInfo record it fills (the streaming reader
// gives the same record).
//
// The chunk walk. A file is a RIFF, RF64 or BW64 form of type "WAVE", or a
// Sony Wave64 one (sigkit/wav/internal/w64_chunks.hpp: GUID ids, 64-bit
// sizes, chunks at multiples of 8 bytes, walked by the same rules). Its
// chunks are walked from byte 12 on, each an id, a 32-bit size and that
// many bytes, plus one pad byte after an odd size. Every chunk but "ds64",
// "fmt ", "fact" and "data" is skipped (LIST, JUNK, bext, PEAK, cue, ...).
// Sizes are never trusted for an allocation, and a size up to 0xFFFFFFFF
// only moves the walk on. Where a file is ambiguous:
//   - the first "fmt " chunk is used; a later one is listed and ignored;
//     the first "data" chunk is the data, a later one is listed only;
//   - a "data" chunk before "fmt " is read on a seekable file (the walk
//     goes on past the data to find "fmt "); on a pipe it gives
//     unexpected_layout, as the samples cannot be kept back;
//   - RF64 and BW64: "ds64" must be the first chunk; its sizes count only
//     for a chunk whose 32-bit size field is 0xFFFFFFFF, so a 32-bit size
//     that is set wins over the ds64 value, whichever is smaller;
//   - the data size 0xFFFFFFFF (without ds64), or 0 with bytes following
//     the data chunk's header when the RIFF size does not claim them (it is
//     0, 0xFFFFFFFF, or ends at or before the data), is the mark of a
//     writer that could not seek back: the data run to the end of the file
//     and `length_unknown` is set. So is sox's pipe mark: the data size
//     0x7FFFF000 rounded down to whole blocks of nBlockAlign bytes
//     (0x7FFFEFFF for 24-bit mono), with the RIFF size that ends the form
//     where such data (and a pad byte) would end, in a file that does not
//     hold that much (on a pipe, at most that many bytes are read). Any
//     other size beyond the end of the file is a short file: `truncated`
//     is set and the complete frames present are what a reader returns;
//   - the RIFF size only tells a cut-short file from a complete one: a walk
//     that runs out of bytes before both "fmt " and "data" are found is
//     header_truncated when the RIFF size claims more bytes (or is a
//     placeholder), unexpected_layout when the form is complete.
//
// The encoding. WAVE_FORMAT_EXTENSIBLE (0xFFFE) is resolved to the tag of
// its sub-format GUID (PCM, IEEE float, mu-law, A-law, and the ADPCM tags),
// keeping wValidBitsPerSample and dwChannelMask. Tag 1 gives pcm_u8 ..
// pcm_s32 by the bytes a sample takes ((wBitsPerSample + 7) / 8, 1 to 4);
// tag 3 gives float32 or float64 for 32 or 64 bits; 7 mulaw, 6 alaw, 0x11
// ima_adpcm and 2 ms_adpcm whatever wBitsPerSample says; every other tag,
// width or GUID gives `unsupported`.

#include <cstdint>

#include "sigkit/wav/encoding.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit {

/// The form that holds the chunks.
enum class WavContainer {
    riff,  ///< "RIFF": 32-bit sizes, files up to 4 GiB
    rf64,  ///< "RF64" (EBU Tech 3306): a "ds64" chunk carries 64-bit sizes
    bw64,  ///< "BW64" (ITU-R BS.2088): as RF64
    w64,   ///< Sony Wave64: 16-byte GUID chunk ids and 64-bit sizes throughout
};

/// "RIFF", "RF64", "BW64" or "W64".
const char* wav_container_name(WavContainer container);

/// One chunk of the file as the walk found it.
struct WavChunk {
    char id[5];      ///< the four id bytes as stored, then a NUL
    int64_t offset;  ///< of the chunk's 8-byte header, from the start of the file
    int64_t size;    ///< the size field (the ds64 value for a 0xFFFFFFFF field), pad byte not counted
};

/// How many chunks a WavInfo lists; a file with more reports them all in
/// `chunk_count` and lists the first ones.
constexpr int32_t wav_listed_chunks_max = 32;

/// What a WAV file holds. Every field is set by probe_wav on success.
struct WavInfo {
    WavContainer container;
    SampleEncoding encoding;
    uint16_t format_tag;      ///< wFormatTag as stored (0xFFFE for WAVE_FORMAT_EXTENSIBLE)
    uint16_t sub_format_tag;  ///< the tag that decides the encoding: the sub-format's for EXTENSIBLE, else format_tag
    int32_t channel_count;    ///< nChannels, 1 .. 65535
    uint32_t channel_mask;    ///< dwChannelMask of EXTENSIBLE, else 0
    int32_t sample_rate;      ///< nSamplesPerSec, frames per second
    int32_t bits_per_sample;  ///< wBitsPerSample as stored
    int32_t valid_bits;       ///< wValidBitsPerSample of EXTENSIBLE, else bits_per_sample
    int32_t block_align;      ///< nBlockAlign as stored
    int32_t samples_per_block;  ///< frames in one ADPCM block; 1 for every other encoding
    /// Frames that read_wav returns: the complete frames of the data chunk
    /// (for ADPCM, whole blocks times samples_per_block plus the complete
    /// frames of a last partial block; the fact chunk is not used), limited
    /// to what the file holds when its length is known. -1 when the data
    /// run to the end of a stream whose length is not known (a pipe).
    int64_t frame_count;
    bool length_unknown;  ///< the data size is a streaming placeholder: the data run to the end of the file
    bool truncated;       ///< the file ends before the data that its header declares
    int64_t data_offset;  ///< of the first sample byte, from the start of the file
    int64_t data_size;    ///< sample bytes that frame_count covers (-1 with frame_count -1)
    int32_t chunk_count;  ///< chunks found, "fmt " and "data" included (not the RIFF form itself)
    WavChunk chunks[wav_listed_chunks_max];  ///< the first min(chunk_count, wav_listed_chunks_max), in file order
};

/// Reads the header chunks of the WAV file at `path` (never its samples)
/// and fills `*info`. On a regular file the walk also lists the chunks after
/// the data. Returns ok for every file whose "fmt " and "data" chunks were
/// found, whatever its encoding (`encoding` is `unsupported` for one that
/// sigkit cannot decode) and also when the file is shorter than its header
/// says (`truncated`). Otherwise: missing_argument for a null argument,
/// open_failed or read_failed (errno set), header_truncated,
/// unexpected_layout (not a RIFF/RF64/BW64/Wave64 WAVE form, no "fmt " or "data"
/// chunk, a "fmt " chunk under 16 bytes, an EXTENSIBLE one under 40), or
/// invalid_header (no channels; a rate of 0 or past 2^31 - 1; an ADPCM block that
/// cannot hold its headers, or a samples-per-block field of 0 or more than
/// the block holds). On failure `*info` is zeroed but for what the walk had
/// found (container, format fields and chunks), which can help to tell what
/// went wrong.
[[nodiscard]] Status probe_wav(WavInfo* info, const char* path);

}  // namespace sigkit
