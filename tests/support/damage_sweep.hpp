#pragma once
// Damage sweeps: a file's bytes with one byte changed, every value in turn at
// each offset asked for, each read through AudioReader from a regular file
// and judged against the decode of the undamaged bytes. A reader must never
// hand out a sample that is not the file's: a damaged file either decodes
// exactly as the good one (the byte was one no sample depends on), or gives
// the good decode's first frames and then an error, or fails at open.
//
// Used by the tests and by tools/damage_sweep; depends on the library only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sigkit/core/status.hpp"

namespace test_support {

/// What one damaged file gave.
enum class DamageOutcome {
    exact,              ///< ok, every frame of the good decode, bit for bit
    prefix_then_error,  ///< the good decode's first frames, then data_corrupt or data_truncated
    prefix_then_other,  ///< the good decode's first frames, then another status (read_failed, out_of_memory, ...)
    open_error,         ///< open failed
    bad_ok_differs,     ///< BAD: ok, with samples or a frame count other than the good decode's
    bad_ok_prefix,      ///< BAD: ok, with only the good decode's first frames
    bad_error_differs,  ///< BAD: an error, after samples that are not the good decode's first
};
constexpr int damage_outcome_count = 7;

/// A short name of each outcome ("exact", "prefix_then_error", ..., "BAD_ok_differs").
const char* damage_outcome_name(DamageOutcome outcome);
bool damage_outcome_is_bad(DamageOutcome outcome);

/// One damaged file that gave a BAD outcome.
struct DamageCase {
    std::size_t offset;
    uint8_t value;  ///< the byte written there
    DamageOutcome outcome;
    sigkit::Status status;  ///< of the open when it failed, else of the last read
    std::size_t samples;    ///< handed out
};

struct DamageSweep {
    /// False when the undamaged bytes do not read to their end with ok (then
    /// nothing was swept); `good_status` says what they gave.
    bool good = false;
    sigkit::Status good_status = sigkit::Status::ok;
    std::size_t good_samples = 0;
    int64_t counts[damage_outcome_count] = {};
    std::vector<DamageCase> bad;  ///< every BAD run, in sweep order
    int64_t count(DamageOutcome outcome) const { return counts[static_cast<int>(outcome)]; }
    int64_t bad_count() const { return static_cast<int64_t>(bad.size()); }
};

/// Sweeps `bytes`: at each of `offsets` (those past the end are skipped)
/// every one of the 255 values other than the byte's own, one at a time,
/// each written to `scratch_path` (a file the sweep may overwrite and leaves
/// behind) and read to its end through AudioReader.
DamageSweep damage_sweep(const std::vector<uint8_t>& bytes, const std::vector<std::size_t>& offsets,
                         const std::string& scratch_path);

/// Reads the file at `path` to its end through AudioReader, in blocks of
/// 4096 frames, appending at most `cap` samples to *samples: the status of
/// the open when it failed, else of the last read (*opened tells which).
sigkit::Status read_audio_file(const std::string& path, std::size_t cap, std::vector<double>* samples, bool* opened);

}  // namespace test_support
