#pragma once
// The encodings that write_wav and the streaming writer write, for tests
// that go through every one.

#include "sigkit/wav/encoding.hpp"

namespace test_support {

/// Every encoding a writer writes (ima_adpcm in mono only).
inline constexpr sigkit::WavEncoding writable_encodings[] = {
    sigkit::WavEncoding::pcm_u8,  sigkit::WavEncoding::pcm_s16, sigkit::WavEncoding::pcm_s24,
    sigkit::WavEncoding::pcm_s32, sigkit::WavEncoding::float32, sigkit::WavEncoding::float64,
    sigkit::WavEncoding::mulaw,   sigkit::WavEncoding::alaw,    sigkit::WavEncoding::ima_adpcm};

}  // namespace test_support
