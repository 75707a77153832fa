#pragma once
// Which sample encodings WAV files hold and the WAV writers write.

#include <cstdint>

#include "sigkit/codec/sample_encoding.hpp"

namespace sigkit {

/// A WAV file's samples are stored in one of the SampleEncoding values
/// (sigkit/codec/sample_encoding.hpp). read_wav decodes every value but
/// `unsupported`; write_wav writes every value but `ms_adpcm` and
/// `unsupported` (and `ima_adpcm` in mono only).

/// The former names, kept for one release.
using WavEncoding [[deprecated("use SampleEncoding")]] = SampleEncoding;
[[deprecated("use sample_encoding_name")]] inline const char* wav_encoding_name(SampleEncoding encoding) {
    return sample_encoding_name(encoding);
}
[[deprecated("use parse_sample_encoding")]] [[nodiscard]] inline bool parse_wav_encoding(const char* name,
                                                                                        SampleEncoding* encoding) {
    return parse_sample_encoding(name, encoding);
}

/// Bits per sample of the encoding in the file (wBitsPerSample as write_wav
/// writes it): 8, 16, 24, 32, 32, 64, 8, 8, 4, 4; 0 for `unsupported`.
int32_t wav_encoding_bits(SampleEncoding encoding);

/// Whether write_wav and the streaming writer write `encoding` in
/// `channel_count` channels: every encoding but `ms_adpcm` and
/// `unsupported` in 1 .. 65535 channels, `ima_adpcm` in mono only.
bool wav_encoding_writable(SampleEncoding encoding, int32_t channel_count);

/// The encoding for a copy of a file held in `encoding` with
/// `channel_count` channels: the same one when it can be written, else
/// `pcm_s16` (MS ADPCM, IMA ADPCM in more than one channel), so that a
/// conversion that names no encoding always has one to write.
SampleEncoding wav_writable_encoding(SampleEncoding encoding, int32_t channel_count);

}  // namespace sigkit
