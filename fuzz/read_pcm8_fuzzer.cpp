// Fuzz target for the 8-bit linear PCM readers: every input goes through
// the mono and the stereo reader, and each must return exactly what the
// bytes of the input call for.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_support.hpp"
#include "fuzz/support/linear_pcm_model.hpp"
#include "sigkit/wav/pcm8.hpp"

namespace {

double decode_pcm8(const uint8_t* p) { return (static_cast<int32_t>(*p) - 128) / 128.0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile input;
    input.fill(data, size);
    fuzz::expect_outcome(fuzz::read_mono(sigkit::read_pcm8_mono, input.path()),
                         fuzz::expected_linear_pcm(data, size, 1, 1, decode_pcm8), "read_pcm8_mono");
    fuzz::expect_outcome(fuzz::read_stereo(sigkit::read_pcm8_stereo, input.path()),
                         fuzz::expected_linear_pcm(data, size, 2, 1, decode_pcm8), "read_pcm8_stereo");
    return 0;
}
