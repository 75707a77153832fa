/*
 * Measures how an audio reader behaves on files with one wrong byte. damage_sweep writes the
 * intact bytes to a scratch file and decodes them as the reference, then rewrites that same file
 * for each changed value and decodes it again through read_audio_file. judge compares each run
 * with the reference, and the outcome is tallied, with details kept when it is bad. Sweeps that
 * run at the same time need different scratch paths, since each run overwrites the file.
 */
#include "tests/support/damage_sweep.hpp"

#include <cstdio>
#include <cstring>

#include "sigkit/audio/stream.hpp"

namespace test_support {

// There is no default case, so a value outside the enumeration falls through to "unknown".
const char* damage_outcome_name(DamageOutcome outcome) {
    switch (outcome) {
    case DamageOutcome::exact: return "exact";
    case DamageOutcome::prefix_then_error: return "prefix_then_error";
    case DamageOutcome::prefix_then_other: return "prefix_then_other";
    case DamageOutcome::open_error: return "open_error";
    case DamageOutcome::bad_ok_differs: return "BAD_ok_differs";
    case DamageOutcome::bad_ok_prefix: return "BAD_ok_prefix";
    case DamageOutcome::bad_error_differs: return "BAD_error_differs";
    }
    return "unknown";
}

bool damage_outcome_is_bad(DamageOutcome outcome) {
    return outcome == DamageOutcome::bad_ok_differs || outcome == DamageOutcome::bad_ok_prefix ||
           outcome == DamageOutcome::bad_error_differs;
}

sigkit::Status read_audio_file(const std::string& path, std::size_t cap, std::vector<double>* samples, bool* opened) {
    sigkit::AudioReader reader;
    const sigkit::Status open_status = reader.open(path.c_str());
    *opened = open_status == sigkit::Status::ok;
    if (!*opened) return open_status;
    const int64_t block = 4096;
    const auto channels = static_cast<std::size_t>(reader.info().channel_count);
    std::vector<double> buffer(static_cast<std::size_t>(block) * channels);
    for (;;) {
        int64_t got = 0;
        const sigkit::Status status = reader.read(buffer.data(), block, &got);
        // Frames are counted in got, samples in the vector, hence the factor of channels.
        // Appending before the status is looked at keeps the samples that came with an error, so
        // judge can check those too.
        samples->insert(samples->end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got) * channels);
        if (status != sigkit::Status::ok || got < block) return status;
        // The limit is tested between blocks, so the run can end above cap by less than one block.
        if (samples->size() >= cap) return status;  // far past the good decode: judged as differing
    }
}

namespace {

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool put = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose comes first so that the file is closed even after a short write; its result counts
    // because buffered bytes may only fail to reach the file there.
    return std::fclose(out) == 0 && put;
}

bool starts_with(const std::vector<double>& run, const std::vector<double>& good) {
    // The size test keeps memcmp inside good, and the empty test keeps null data pointers away
    // from it. Comparing bytes makes 0.0 and -0.0 differ and lets equal NaNs match.
    return run.size() <= good.size() &&
           (run.empty() || std::memcmp(run.data(), good.data(), run.size() * sizeof(double)) == 0);
}

// With 1000 good samples, a run of the first 600 gives bad_ok_prefix on ok and prefix_then_error
// on data_truncated. An empty run is a prefix too.
DamageOutcome judge(bool opened, sigkit::Status status, const std::vector<double>& run,
                    const std::vector<double>& good) {
    if (!opened) return DamageOutcome::open_error;
    const bool prefix = starts_with(run, good);
    if (status == sigkit::Status::ok) {
        if (prefix && run.size() == good.size()) return DamageOutcome::exact;
        return prefix ? DamageOutcome::bad_ok_prefix : DamageOutcome::bad_ok_differs;
    }
    if (!prefix) return DamageOutcome::bad_error_differs;
    return status == sigkit::Status::data_corrupt || status == sigkit::Status::data_truncated
               ? DamageOutcome::prefix_then_error
               : DamageOutcome::prefix_then_other;
}

}  // namespace

DamageSweep damage_sweep(const std::vector<uint8_t>& bytes, const std::vector<std::size_t>& offsets,
                         const std::string& scratch_path) {
    DamageSweep sweep;
    std::vector<double> good;
    bool opened = false;
    if (!write_file(scratch_path, bytes)) {
        sweep.good_status = sigkit::Status::write_failed;
        return sweep;
    }
    sweep.good_status = read_audio_file(scratch_path, SIZE_MAX, &good, &opened);
    sweep.good = opened && sweep.good_status == sigkit::Status::ok;
    sweep.good_samples = good.size();
    if (!sweep.good) return sweep;
    // Room for the good decode and a little more, so that a damaged file
    // that decodes far longer is cut short (and judged as differing).
    const std::size_t cap = good.size() + 65536;

    std::vector<uint8_t> damaged = bytes;
    std::vector<double> run;
    for (const std::size_t offset : offsets) {
        if (offset >= bytes.size()) continue;
        for (int value = 0; value < 256; ++value) {
            if (value == bytes[offset]) continue;
            damaged[offset] = static_cast<uint8_t>(value);
            // read_audio_file appends, so samples of the previous run must go first.
            run.clear();
            // These values stand if the write fails, and the run then counts as open_error.
            sigkit::Status status = sigkit::Status::write_failed;
            opened = false;
            if (write_file(scratch_path, damaged)) status = read_audio_file(scratch_path, cap, &run, &opened);
            const DamageOutcome outcome = judge(opened, status, run, good);
            ++sweep.counts[static_cast<int>(outcome)];
            if (damage_outcome_is_bad(outcome)) {
                sweep.bad.push_back({offset, static_cast<uint8_t>(value), outcome, status, run.size()});
            }
        }
        // Restoring the byte keeps the next offset's files one byte away from the original.
        damaged[offset] = bytes[offset];
    }
    return sweep;
}

}  // namespace test_support
