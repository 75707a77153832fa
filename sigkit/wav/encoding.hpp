#pragma once
// The sample encodings of WAV files that sigkit knows, and their names.

#include <cstdint>

namespace sigkit {

/// How the samples of a WAV file are stored. read_wav decodes every value
/// but `unsupported`; write_wav writes every value but `ms_adpcm` and
/// `unsupported` (and `ima_adpcm` in mono only).
///
/// Decoding is exact: an integer code c of an n-bit format gives c / 2^(n-1)
/// (`pcm_u8`: (u - 128) / 128), floats give exactly the stored value (no
/// clamping; infinities and NaNs come through), the G.711 laws and the
/// ADPCM coders give their 16-bit reconstruction s as s / 32768.
enum class WavEncoding {
    pcm_u8,       ///< 8-bit unsigned linear PCM (format tag 1)
    pcm_s16,      ///< 16-bit signed linear PCM (format tag 1)
    pcm_s24,      ///< 24-bit signed linear PCM, 3 bytes a sample (format tag 1)
    pcm_s32,      ///< 32-bit signed linear PCM (format tag 1)
    float32,      ///< 32-bit IEEE float (format tag 3)
    float64,      ///< 64-bit IEEE float (format tag 3)
    mulaw,        ///< G.711 mu-law, 8 bits a sample (format tag 7)
    alaw,         ///< G.711 A-law, 8 bits a sample (format tag 6)
    ima_adpcm,    ///< IMA ADPCM, 4 bits a sample in blocks (format tag 0x0011)
    ms_adpcm,     ///< Microsoft ADPCM, 4 bits a sample in blocks (format tag 0x0002)
    unsupported,  ///< anything else (GSM 6.10, MP3, ...): described by probe_wav, never decoded
};

/// The encoding's name as the command line and scripts spell it: "pcm_u8",
/// "pcm_s16", "pcm_s24", "pcm_s32", "float32", "float64", "mulaw", "alaw",
/// "ima_adpcm", "ms_adpcm" or "unsupported". Never null; a value outside the
/// enumeration gives "unsupported".
const char* wav_encoding_name(WavEncoding encoding);

/// The encoding named `name` (exactly as wav_encoding_name spells it, case
/// sensitive). Returns false, leaving `*encoding` unchanged, for any other
/// text, for null arguments and for "unsupported".
[[nodiscard]] bool parse_wav_encoding(const char* name, WavEncoding* encoding);

/// Bits per sample of the encoding in the file (wBitsPerSample as write_wav
/// writes it): 8, 16, 24, 32, 32, 64, 8, 8, 4, 4; 0 for `unsupported`.
int32_t wav_encoding_bits(WavEncoding encoding);

/// Whether write_wav and the streaming writer write `encoding` in
/// `channel_count` channels: every encoding but `ms_adpcm` and
/// `unsupported` in 1 .. 65535 channels, `ima_adpcm` in mono only.
bool wav_encoding_writable(WavEncoding encoding, int32_t channel_count);

/// The encoding for a copy of a file held in `encoding` with
/// `channel_count` channels: the same one when it can be written, else
/// `pcm_s16` (MS ADPCM, IMA ADPCM in more than one channel), so that a
/// conversion that names no encoding always has one to write.
WavEncoding wav_writable_encoding(WavEncoding encoding, int32_t channel_count);

}  // namespace sigkit
