#include "arguments.hpp"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "console.hpp"
#include "filter_design.hpp"
#include "output_file.hpp"
#include "output_format.hpp"

namespace sigkit_command {

const char* operation_name(Operation operation) {
    switch (operation) {
        case Operation::convert: return "convert";
        case Operation::filter: return "filter";
        case Operation::resample: return "resample";
    }
    return "?";
}

namespace {

/// A command line that cannot run: the one-line message for standard
/// error.
struct BadArguments {
    std::string message;
};

/// A --from-list file that cannot be read.
struct UnreadableList {
    std::string message;
};

/// Refuses NaN and the infinities, which range checks let through (every
/// comparison with NaN is false).
const CLI::Validator finite_number(
    [](std::string& text) {
        char* end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (end == text.c_str() || *end != '\0' || !std::isfinite(value)) return "not a finite number: " + text;
        return std::string();
    },
    "FINITE");

const char* const writable_encodings[] = {"pcm_u8", "pcm_s16", "pcm_s24", "pcm_s32", "float32",
                                          "float64", "mulaw",   "alaw",    "ima_adpcm"};

const std::map<std::string, sigkit::ResampleQuality> qualities = {
    {"quick", sigkit::ResampleQuality::quick},
    {"medium", sigkit::ResampleQuality::medium},
    {"high", sigkit::ResampleQuality::high},
    {"very_high", sigkit::ResampleQuality::very_high},
};

const std::map<std::string, FilterKind> filter_kinds = {
    {"lowpass", FilterKind::lowpass},
    {"highpass", FilterKind::highpass},
    {"bandpass", FilterKind::bandpass},
    {"bandstop", FilterKind::bandstop},
};

double frequency(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value) || !(value > 0)) {
        throw BadArguments{"'" + printable(text) + "' is not a frequency in Hz above 0"};
    }
    return value;
}

/// Splits a filter's positionals into the files and the response.
std::vector<std::string> take_filter_response(std::vector<std::string> args, FilterSettings* filter) {
    const std::size_t n = args.size();
    auto kind_at = [&](std::size_t i, bool two) {
        const auto found = filter_kinds.find(args[i]);
        if (found == filter_kinds.end()) return false;
        const bool band = found->second == FilterKind::bandpass || found->second == FilterKind::bandstop;
        if (band != two) return false;
        filter->kind = found->second;
        return true;
    };
    if (n >= 2 && kind_at(n - 2, false)) {
        filter->edge_hz = frequency(args[n - 1]);
        args.resize(n - 2);
    } else if (n >= 3 && kind_at(n - 3, true)) {
        filter->edge_hz = frequency(args[n - 2]);
        filter->high_edge_hz = frequency(args[n - 1]);
        if (!(filter->edge_hz < filter->high_edge_hz)) {
            throw BadArguments{"the band's lower edge must come first and lie below the upper one"};
        }
        args.resize(n - 3);
    } else {
        throw BadArguments{"expected the files, then lowpass|highpass FREQ_HZ or bandpass|bandstop LOW_HZ HIGH_HZ"};
    }
    return args;
}

std::vector<std::string> read_list(const std::string& path) {
    std::ifstream file_stream;
    std::istream* in = &std::cin;
    if (path != "-") {
        file_stream.open(path);
        if (!file_stream) throw UnreadableList{"cannot read the list " + printable(path) + ": " + system_message(errno)};
        in = &file_stream;
    }
    std::vector<std::string> names;
    std::string line;
    while (std::getline(*in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a list made on Windows
        if (!line.empty()) names.push_back(line);
    }
    if (in->bad()) throw UnreadableList{"cannot read the list " + printable(path)};
    return names;
}

/// The jobs of a single pair or of a batch, with every check that needs no
/// file.
JobList make_jobs(const std::vector<std::string>& args, const std::string& output_dir, const std::string& list) {
    JobList jobs;
    if (output_dir.empty()) {
        if (args.size() != 2) {
            throw BadArguments{"expected IN OUT, or several inputs with --output-dir (" + std::to_string(args.size()) +
                               (args.size() == 1 ? " file" : " files") + " given)"};
        }
        if (args[0] == "-" && isatty(STDIN_FILENO)) {
            throw BadArguments{"standard input is a terminal: give a file, or pipe WAV data in"};
        }
        // /dev/stdout is a symlink, which an output never follows: it is
        // taken for what it names.
        const std::string output = args[1] == "/dev/stdout" ? "-" : args[1];
        if (output != "-" && name_of(output).empty()) throw BadArguments{"OUT names a folder: " + printable(output)};
        if (output == "-" && isatty(STDOUT_FILENO)) {
            throw BadArguments{"standard output is a terminal: give a file, or pipe the output on"};
        }
        jobs.jobs.push_back({args[0], output});
        return jobs;
    }
    jobs.batch = true;
    jobs.output_dir = output_dir;
    while (jobs.output_dir.size() > 1 && jobs.output_dir.back() == '/') jobs.output_dir.pop_back();
    std::vector<std::string> inputs = args;
    if (!list.empty()) {
        const std::vector<std::string> listed = read_list(list);
        inputs.insert(inputs.end(), listed.begin(), listed.end());
    }
    if (inputs.empty()) throw BadArguments{"no input files"};
    std::map<std::string, std::string> taken;  // output name -> its input
    for (const std::string& input : inputs) {
        if (input == "-") throw BadArguments{"standard input (-) cannot be part of a batch"};
        std::string trimmed = input;
        while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
        const std::string name = name_of(trimmed);
        if (name.empty() || name == "." || name == ".." || name == "/") {
            throw BadArguments{printable(input) + " has no file name to give its output"};
        }
        const auto [at, fresh] = taken.emplace(name, input);
        if (!fresh) {
            throw BadArguments{printable(at->second) + " and " + printable(input) + " would both be written to " +
                               printable(jobs.output_dir + "/" + name)};
        }
        jobs.jobs.push_back({input, (jobs.output_dir == "/" ? "" : jobs.output_dir) + "/" + name});
    }
    return jobs;
}

std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace

int parse_arguments(int argc, char** argv, ParsedCommand* parsed) {
    CLI::App app{"Look at, convert, filter and resample WAV files of any size, from files or pipes, one file or "
                 "thousands.",
                 "sigkit"};
    app.set_version_flag("--version", std::string("sigkit ") + sigkit::version_string);
    app.require_subcommand(1);
    app.footer("Run 'sigkit COMMAND --help' for a command's options.\n"
               "Exit status: 0 success; 1 a file could not be read or written; 2 bad arguments;\n"
               "128 + N after signal N (Ctrl-C: 130).");

    InfoSettings& info = parsed->info_settings;
    Settings& settings = parsed->settings;
    std::vector<std::string> args;
    std::string output_dir;
    std::string list;
    std::string encoding_name;
    std::string format_name;
    std::vector<std::string> format_names;
    for (int f = 0; f <= static_cast<int>(sigkit::AudioFormat::opus); ++f) {
        format_names.emplace_back(sigkit::audio_format_name(static_cast<sigkit::AudioFormat>(f)));
    }
    std::string quality_name = "high";
    std::string window_name = "kaiser";
    int64_t rf64_threshold = -1;
    const unsigned processors = std::thread::hardware_concurrency();
    settings.jobs = processors > 0 ? static_cast<int32_t>(processors) : 1;

    CLI::App* info_command = app.add_subcommand("info", "Describe WAV files: container, encoding, channels, rate, "
                                                        "frames, duration, chunks");
    info_command->add_option("FILES", info.files, "WAV files; - reads standard input")->required();
    info_command->add_flag("--stats", info.stats, "Also read every sample: peak and RMS level of each channel");
    info_command->add_flag("--json", info.json, "One JSON object per file, one per line");
    info_command->add_flag("-q,--quiet", info.quiet, "No progress bar");
    info_command->add_option("--test-progress-after", info.progress_after_seconds)->group("")->check(CLI::Range(0.0, 3600.0));

    auto add_file_options = [&](CLI::App* command, const std::string& positional_help) {
        command->add_option("FILES", args, positional_help);
        CLI::Option* dir = command
                               ->add_option("-o,--output-dir", output_dir,
                                            "Batch: every input goes into DIR (made if missing) under its own name")
                               ->type_name("DIR");
        command->add_option("--from-list", list, "Batch: more inputs, one path a line (- reads standard input)")
            ->type_name("FILE")
            ->needs(dir);
        command->add_option("-j,--jobs", settings.jobs, "Batch: files worked on at once (default: the processors)")
            ->type_name("N")
            ->check(CLI::Range(1, 1024));
        command
            ->add_option("-e,--encoding", encoding_name,
                         "Output encoding, ima_adpcm in mono only (default: the input's; pcm_s16 for MS ADPCM and "
                         "multichannel IMA ADPCM)")
            ->type_name("ENCODING")
            ->check(CLI::IsMember(std::vector<std::string>(std::begin(writable_encodings),
                                                           std::end(writable_encodings))));
        command
            ->add_option("-f,--format", format_name,
                         "Output format: wav or flac (default: OUT's extension, .wav or .flac; else the input's)")
            ->type_name("FORMAT")
            ->check(CLI::IsMember(format_names));
        command->add_flag("--overwrite", settings.overwrite, "Replace outputs that exist (otherwise a batch skips "
                                                             "them and a single OUT is an error)");
        command->add_flag("-q,--quiet", settings.quiet, "No progress bar and no summary line");
        // Test only: the RF64 switch at a small size, and the progress bar
        // without its delay.
        command->add_option("--test-rf64-threshold", rf64_threshold)->group("")->check(CLI::NonNegativeNumber);
        command->add_option("--test-progress-after", settings.progress_after_seconds)->group("")->check(CLI::Range(0.0, 3600.0));
        command->footer(
            "- as IN or OUT is standard input or output. Each output file is written under a\n"
            "temporary name (.NAME.sigkit-XXXXXX) in its folder and renamed when complete, so\n"
            "a killed run never leaves a partial file under a final name; a re-run removes\n"
            "the temporary files that killed runs left for its outputs. A batch skips the\n"
            "outputs that exist (unless --overwrite), so re-running it finishes it.");
    };

    CLI::App* convert = app.add_subcommand("convert", "Convert a WAV file to another encoding");
    add_file_options(convert, "IN OUT, or the inputs of a batch (with --output-dir)");

    CLI::App* filter =
        app.add_subcommand("filter", "Low-, high-, band-pass or band-stop filter a WAV file (1 to 64 channels)");
    add_file_options(filter, "IN OUT then lowpass|highpass FREQ_HZ or bandpass|bandstop LOW_HZ HIGH_HZ; or the "
                             "inputs of a batch (with --output-dir) then the same");
    CLI::Option* order =
        filter->add_option("--order", settings.filter.order, "Filter order N (N + 1 taps), even")
            ->type_name("N")
            ->check(CLI::Range(2, max_filter_order));
    filter->add_option("--transition", settings.filter.transition_hz,
                       "Transition band width in Hz (default: a quarter of the narrowest band the edges make)")
        ->type_name("HZ")
        ->check(finite_number)
        ->check(CLI::PositiveNumber)
        ->excludes(order);
    CLI::Option* attenuation =
        filter->add_option("--attenuation", settings.filter.attenuation_db,
                           "Kaiser window: stop-band attenuation in dB, 20 to 300 (default 80)")
            ->type_name("DB")
            ->check(finite_number)
            ->check(CLI::Range(20.0, 300.0));
    filter->add_option("--window", window_name, "hann or kaiser (default kaiser)")
        ->type_name("WINDOW")
        ->check(CLI::IsMember({"hann", "kaiser"}));
    filter->footer(
        "The filter is a linear-phase windowed sinc applied with its delay taken out:\n"
        "the output is aligned with the input and has its length (the N/2 frames of an\n"
        "order-N filter's delay are dropped at the start, and N/2 zero frames after the\n"
        "input carry its last frames out). The order is --order, or comes from the\n"
        "transition band: Kaiser's estimate for --attenuation, or 3.1 / width for the\n"
        "Hann window (about 44 dB).\n"
        "- as IN or OUT is standard input or output; outputs are written as for convert.");

    CLI::App* resample = app.add_subcommand("resample", "Change the sample rate of a WAV file (1 to 64 channels)");
    add_file_options(resample, "IN OUT, or the inputs of a batch (with --output-dir)");
    resample->add_option("-r,--rate", settings.resample.rate, "Output sample rate in Hz")
        ->type_name("HZ")
        ->required()
        ->check(CLI::Range(1, 2147483647));
    resample
        ->add_option("--quality", quality_name,
                     "quick (60 dB), medium (100 dB), high (140 dB) or very_high (190 dB) (default high)")
        ->type_name("QUALITY")
        ->check(CLI::IsMember({"quick", "medium", "high", "very_high"}));

    CLI::App* failed_command = nullptr;
    try {
        const std::set<std::string> commands = {"info", "convert", "filter", "resample"};
        if (argc >= 2 && argv[1][0] != '-' && commands.count(argv[1]) == 0) {
            throw BadArguments{"unknown command '" + printable(argv[1]) + "' (info, convert, filter, resample)"};
        }
        try {
            app.parse(argc, argv);
        } catch (const CLI::ParseError&) {
            for (CLI::App* command : app.get_subcommands({})) {
                if (command->parsed()) failed_command = command;
            }
            throw;
        }
        if (info_command->parsed()) {
            failed_command = info_command;
            for (const std::string& file : info.files) {
                if (file == "-" && isatty(STDIN_FILENO)) {
                    throw BadArguments{"standard input is a terminal: give a file, or pipe WAV data in"};
                }
            }
            parsed->info = true;
            return -1;
        }
        if (convert->parsed()) settings.operation = Operation::convert;
        if (filter->parsed()) settings.operation = Operation::filter;
        if (resample->parsed()) settings.operation = Operation::resample;
        failed_command = filter->parsed() ? filter : convert->parsed() ? convert : resample;

        if (!encoding_name.empty()) {
            sigkit::WavEncoding encoding;
            if (!sigkit::parse_wav_encoding(encoding_name.c_str(), &encoding)) throw BadArguments{"unknown encoding"};
            settings.encoding = encoding;
        }
        if (!format_name.empty()) {
            sigkit::AudioFormat format;
            if (!sigkit::parse_audio_format(format_name.c_str(), &format)) throw BadArguments{"unknown format"};
            settings.format = format;
        }
        settings.resample.quality = qualities.at(quality_name);
        settings.filter.window = window_name == "hann" ? FilterWindow::hann : FilterWindow::kaiser;
        if (settings.filter.order >= 0 && settings.filter.order % 2 != 0) {
            throw BadArguments{"--order must be even (a filter of odd length), not " +
                               std::to_string(settings.filter.order)};
        }
        if (settings.filter.window == FilterWindow::hann && attenuation->count() > 0) {
            throw BadArguments{"--attenuation is for the Kaiser window; the Hann window's is fixed (about 44 dB)"};
        }
        if (rf64_threshold >= 0) settings.rf64_threshold = static_cast<uint64_t>(rf64_threshold);
        if (settings.operation == Operation::filter) args = take_filter_response(args, &settings.filter);
        parsed->jobs = make_jobs(args, output_dir, list);
        if (const std::string refused = settle_output_formats(&parsed->jobs, settings); !refused.empty()) {
            throw BadArguments{refused};
        }
        return -1;
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const std::string name = failed_command ? "sigkit " + failed_command->get_name() : "sigkit";
        print_line(name + ": " + one_line(e.what()) + " (see " + name + " --help)");
        return 2;
    } catch (const BadArguments& e) {
        const std::string name = failed_command ? "sigkit " + failed_command->get_name() : "sigkit";
        print_line(name + ": " + e.message + " (see " + name + " --help)");
        return 2;
    } catch (const UnreadableList& e) {
        print_line("sigkit: " + e.message);
        return 1;
    }
}

}  // namespace sigkit_command
