// Fuzz target for the chunk walk, read_wav and probe_wav: every input goes
// through both, and each must report exactly what the bytes of the input
// call for (fuzz/support/wav_model.hpp works it out on its own, with random
// access to the bytes): the status, the format, the chunk list, and every
// sample of every encoding, bit for bit.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_support.hpp"
#include "fuzz/support/read_wav_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile input;
    input.fill(data, size);
    (void)fuzz::check_read_wav(data, size, input.path());
    return 0;
}
