#pragma once
// The sample encodings sigkit knows, for every file format: how a sample is
// stored, with its name and width. A format says which of them it reads and
// writes (WAV: sigkit/wav/encoding.hpp; the others: sigkit/audio/format.hpp).

#include <cstdint>

namespace sigkit {

/// How the samples of a file are stored.
///
/// Decoding is exact: an integer code c of an n-bit format gives c / 2^(n-1)
/// (`pcm_u8`: (u - 128) / 128), floats give exactly the stored value (no
/// clamping; infinities and NaNs come through), the G.711 laws and the
/// ADPCM coders give their 16-bit reconstruction s as s / 32768.
enum class SampleEncoding {
    pcm_u8,       ///< 8-bit unsigned linear PCM (WAV format tag 1)
    pcm_s16,      ///< 16-bit signed linear PCM (WAV format tag 1)
    pcm_s24,      ///< 24-bit signed linear PCM, 3 bytes a sample (WAV format tag 1)
    pcm_s32,      ///< 32-bit signed linear PCM (WAV format tag 1)
    float32,      ///< 32-bit IEEE float (WAV format tag 3)
    float64,      ///< 64-bit IEEE float (WAV format tag 3)
    mulaw,        ///< G.711 mu-law, 8 bits a sample (WAV format tag 7)
    alaw,         ///< G.711 A-law, 8 bits a sample (WAV format tag 6)
    ima_adpcm,    ///< IMA ADPCM, 4 bits a sample in blocks (WAV format tag 0x0011)
    ms_adpcm,     ///< Microsoft ADPCM, 4 bits a sample in blocks (WAV format tag 0x0002)
    unsupported,  ///< anything else (GSM 6.10, a lossy codec's samples, ...): described, never decoded
};

/// The encoding's name as the command line and scripts spell it: "pcm_u8",
/// "pcm_s16", "pcm_s24", "pcm_s32", "float32", "float64", "mulaw", "alaw",
/// "ima_adpcm", "ms_adpcm" or "unsupported". Never null; a value outside the
/// enumeration gives "unsupported".
const char* sample_encoding_name(SampleEncoding encoding);

/// The encoding named `name` (exactly as sample_encoding_name spells it,
/// case sensitive). Returns false, leaving `*encoding` unchanged, for any
/// other text, for null arguments and for "unsupported".
[[nodiscard]] bool parse_sample_encoding(const char* name, SampleEncoding* encoding);

/// Bits a sample of the encoding takes: 8, 16, 24, 32, 32, 64, 8, 8, 4, 4;
/// 0 for `unsupported` and values outside the enumeration.
int32_t sample_encoding_bits(SampleEncoding encoding);

}  // namespace sigkit
