#pragma once
// The swept sawtooth test signal.

#include "sigkit/core/cpu.hpp"
#include "sigkit/core/signal.hpp"

namespace sweep {

/// Fills `signal->samples` with a sawtooth whose nominal frequency rises
/// linearly from `start_hz` to `end_hz` over the signal, and `frequencies`
/// (sample_count doubles, caller-owned) with that nominal frequency per
/// sample: ((end - start) * i) / (count - 1) + start.
///
/// Each cycle starts at exactly +1.0 and falls by 2/P per sample, where the
/// period P = sample_rate / frequency is truncated to whole samples and is
/// taken anew, at the end of each cycle, from the frequency of that cycle's
/// last sample.
///
/// Needs sample_count >= 2 and every frequency in (0, sample_rate], so
/// that every period is at least one sample; otherwise nothing is written.
///
/// Computed a cycle at a time on the widest vectors the CPU offers (one
/// sample per lane), with exactly the doubles of generate_sweep_reference.
void generate_sweep(sigkit::MonoSignal* signal, double* frequencies, double start_hz, double end_hz);

/// The same signal computed one sample at a time: the reference for the
/// faster paths.
void generate_sweep_reference(sigkit::MonoSignal* signal, double* frequencies, double start_hz, double end_hz);

/// generate_sweep on a chosen path (a path this CPU lacks runs as portable),
/// for the tests.
void generate_sweep_on(sigkit::KernelPath path, sigkit::MonoSignal* signal, double* frequencies, double start_hz,
                       double end_hz);

}  // namespace sweep
