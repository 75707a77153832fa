#pragma once
// What a command line asks for, once parsed: the operation, its
// parameters, and how the files are handled.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sigkit/sigkit.hpp>

namespace sigkit_command {

/// The operations that turn one WAV file into another.
enum class Operation { convert, filter, resample };

/// The name of the subcommand, as on the command line.
const char* operation_name(Operation operation);

/// `sigkit filter`: the response in Hz, and how long the filter is.
struct FilterSettings {
    sigkit::FilterKind kind = sigkit::FilterKind::lowpass;
    double edge_hz = 0;       ///< the cut-off; the lower edge of a band
    double high_edge_hz = 0;  ///< the upper edge of a band (bandpass, bandstop)
    sigkit::FirWindow window = sigkit::FirWindow::kaiser;
    int32_t order = -1;         ///< an even order from --order; -1: from the transition band
    double transition_hz = 0;   ///< --transition; 0: the default band (filter_design.hpp)
    double attenuation_db = 80; ///< --attenuation (Kaiser window only)
};

/// `sigkit resample`.
struct ResampleSettings {
    int32_t rate = 0;  ///< output frames per second
    sigkit::ResampleQuality quality = sigkit::ResampleQuality::high;
    /// --threads: threads for one file's resampling; 0 until the command
    /// line is read, then the processors (one file) or the processors
    /// shared among the jobs (a batch).
    int32_t threads = 0;
};

/// --dither: automatic is the default rule (signal_options.hpp).
enum class DitherChoice { automatic, tpdf, none };

/// --normalize: what the first pass measures.
enum class NormalizeKind { none, peak, lufs };

/// What happens to the signal on its way to the writer besides the
/// operation (signal_options.hpp): channels, gain, dither.
struct SignalSettings {
    int32_t channels = 0;  ///< --channels 1 (average) or 2 (from mono); 0: as the input
    int32_t channel = 0;   ///< --channel K, counted from 1; 0: none
    std::optional<double> gain_db;  ///< --gain
    NormalizeKind normalize = NormalizeKind::none;
    double normalize_target = 0;  ///< dBFS (peak) or LUFS (lufs)
    DitherChoice dither = DitherChoice::automatic;
};

/// Everything that decides how one input becomes one output.
struct Settings {
    Operation operation = Operation::convert;
    std::optional<sigkit::SampleEncoding> encoding;  ///< --encoding; none: keep the input's
    /// --format; none: from the output's extension, else the input's format
    /// where sigkit writes it, else WAV (output_format.hpp).
    std::optional<sigkit::AudioFormat> format;
    FilterSettings filter;
    ResampleSettings resample;
    SignalSettings signal;
    bool overwrite = false;  ///< replace existing outputs
    bool strip_metadata = false;  ///< --strip-metadata: write none of the input's metadata
    bool quiet = false;      ///< no progress bar, no summary line, no clipping warnings
    int32_t jobs = 1;        ///< worker threads in a batch
    /// Test only (a hidden option): data bytes past which outputs are
    /// written as RF64, so tests cross the switch with small files.
    std::optional<uint64_t> rf64_threshold;
    /// Test only (a hidden option): how long work runs before the progress
    /// bar shows.
    double progress_after_seconds = 1.0;
};

/// One input and where its output goes; "-" is standard input or output.
struct Job {
    std::string input;
    std::string output;
};

/// The files of one run: a single IN OUT pair, or a batch into a folder.
struct JobList {
    std::vector<Job> jobs;
    bool batch = false;       ///< several inputs into output_dir
    std::string output_dir;   ///< batch only
};

}  // namespace sigkit_command
