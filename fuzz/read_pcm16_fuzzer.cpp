// Fuzz target for the 16-bit linear PCM readers: every input goes through
// the mono and the stereo reader, and each must return exactly what the
// bytes of the input call for.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_support.hpp"
#include "fuzz/support/linear_pcm_model.hpp"
#include "sigkit/wav/pcm16.hpp"

namespace {

double decode_pcm16(const uint8_t* p) { return fuzz::s16_at(p) / 32768.0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile input;
    input.fill(data, size);
    fuzz::expect_outcome(fuzz::read_mono(sigkit::read_pcm16_mono, input.path()),
                         fuzz::expected_linear_pcm(data, size, 1, 2, decode_pcm16), "read_pcm16_mono");
    fuzz::expect_outcome(fuzz::read_stereo(sigkit::read_pcm16_stereo, input.path()),
                         fuzz::expected_linear_pcm(data, size, 2, 2, decode_pcm16), "read_pcm16_stereo");
    return 0;
}
