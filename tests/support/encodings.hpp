#pragma once
// The encodings that write_wav and the streaming writer write, for tests
// that go through every one.

#include "sigkit/wav/encoding.hpp"

namespace test_support {

/// Every encoding a writer writes (ima_adpcm in mono only).
inline constexpr sigkit::SampleEncoding writable_encodings[] = {
    sigkit::SampleEncoding::pcm_u8,  sigkit::SampleEncoding::pcm_s16, sigkit::SampleEncoding::pcm_s24,
    sigkit::SampleEncoding::pcm_s32, sigkit::SampleEncoding::float32, sigkit::SampleEncoding::float64,
    sigkit::SampleEncoding::mulaw,   sigkit::SampleEncoding::alaw,    sigkit::SampleEncoding::ima_adpcm};

}  // namespace test_support
