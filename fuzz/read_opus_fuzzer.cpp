// Fuzz target for the Opus reader through AudioReader: every input is read
// from a file and from a stream that cannot seek, then seeked
// (support/audio_reader_check.hpp says what must hold). Its seeds are small
// Opus files; what the mutations make of them goes to whatever reader
// the first bytes call for.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/audio_reader_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::check_audio_reader(data, size);
    return 0;
}
