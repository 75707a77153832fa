#pragma once
// Reading an open audio reader through to its end, for the tests of every
// format's reader.

#include <cstdint>
#include <vector>

#include "sigkit/audio/stream.hpp"

namespace test_support {

/// Every frame of an open reader from where it stands, read in blocks of
/// `block` frames, appended to *out; the status of the last read.
sigkit::Status read_all(sigkit::AudioReader& reader, std::vector<double>* out, int64_t block = 1000);

}  // namespace test_support
