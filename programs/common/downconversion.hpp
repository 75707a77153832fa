#pragma once
// The first half that both programs share: the 192 kHz test signal taken
// down to 8 kHz.

#include <cstdint>

#include "programs/common/resampling.hpp"
#include "sigkit/core/signal.hpp"

namespace sweep {

/// Everything the shared first half creates. The caller owns every array
/// and releases each with std::free (null pointers included).
struct Downconversion {
    sigkit::MonoSignal test_signal;  ///< 192000 Hz, 384000 samples
    double* frequencies;             ///< nominal frequency per test-signal sample
    sigkit::MonoSignal low_rate;     ///< 8000 Hz, 16000 samples, not scaled
    int32_t ratio;                   ///< 192000 / 8000 = 24
    ResamplingFilter filter;         ///< order 744
};

/// Sets up and generates the swept test signal, sets up the 8 kHz record,
/// designs the resampling filter and decimates. Returns false when an
/// allocation failed; `run` then holds the arrays made so far (the others
/// null), all of them the caller's to release.
bool downconvert_test_signal(Downconversion* run);

/// Frees every array of `run` (null ones included).
void release(Downconversion* run);

}  // namespace sweep
