#pragma once
// The check of the read_wav and read_w64 targets: probe_wav and read_wav
// on the file at `path`, which holds `data`, against what the model
// (fuzz/support/wav_model.hpp) works out for those bytes: the status, the
// format, the chunk list and every sample, bit for bit. Aborts on any
// difference; returns the model's result.

#include <cstddef>
#include <cstdint>

#include "fuzz/support/wav_model.hpp"

namespace fuzz {

ModelRead check_read_wav(const uint8_t* data, std::size_t size, const char* path);

}  // namespace fuzz
