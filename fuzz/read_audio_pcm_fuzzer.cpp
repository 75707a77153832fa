// Fuzz target for WAV, Wave64 and AIFF through AudioReader: every input is
// read from a file and from a stream that cannot seek, then seeked
// (support/audio_reader_check.hpp says what must hold). The targets
// read_wav, read_w64 and read_aiff check those readers' own interfaces
// against models; this one checks the audio interface's stream and pipe
// paths over the same formats.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/audio_reader_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    fuzz::check_audio_reader(data, size);
    return 0;
}
