#include "arguments.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "console.hpp"
#include "filter_design.hpp"
#include "input_tree.hpp"
#include "output_file.hpp"
#include "output_format.hpp"
#include "signal_options.hpp"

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

/// A checked transformer for an enumeration: the name of one of `values`
/// becomes the value the option holds; anything else is refused with the
/// names it could have been. The names are the library's own name/parse
/// pair. (CLI11's CheckedTransformer would also take each value's number,
/// "--quality 3", and words its refusal differently.)
template <class Values, class Enum>
CLI::Validator library_names(const Values& values, const char* (*name)(Enum), bool (*parse)(const char*, Enum*)) {
    std::string names;
    for (const Enum value : values) names += (names.empty() ? "" : ",") + std::string(name(value));
    names = "{" + names + "}";
    const std::vector<Enum> taken(std::begin(values), std::end(values));
    return CLI::Validator(
        [parse, names, taken](std::string& text) {
            Enum value{};
            if (text.find('\0') != std::string::npos || !parse(text.c_str(), &value) ||
                std::find(taken.begin(), taken.end(), value) == taken.end()) {
                return text + " not in " + names;
            }
            text = std::to_string(static_cast<int>(value));
            return std::string();
        },
        names);
}

/// --format's transformer: every format's name is taken (one this build
/// does not write is refused later, with the reason), and the help shows
/// those it writes.
CLI::Validator format_names() {
    std::string names;
    for (const std::string& name : written_format_names()) names += (names.empty() ? "" : ",") + name;
    names = "{" + names + "}";
    return CLI::Validator(
        [names](std::string& text) {
            sigkit::AudioFormat value{};
            if (text.find('\0') != std::string::npos || !sigkit::parse_audio_format(text.c_str(), &value)) {
                return text + " not in " + names;
            }
            text = std::to_string(static_cast<int>(value));
            return std::string();
        },
        names);
}

/// The encodings the writers write (in mono: IMA ADPCM is refused later
/// for more channels, as the file tells).
std::vector<sigkit::SampleEncoding> writable_encodings() {
    std::vector<sigkit::SampleEncoding> encodings;
    for (int e = 0; e < static_cast<int>(sigkit::SampleEncoding::unsupported); ++e) {
        const auto encoding = static_cast<sigkit::SampleEncoding>(e);
        if (sigkit::wav_encoding_writable(encoding, 1)) encodings.push_back(encoding);
    }
    return encodings;
}

double frequency(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(value) || !(value > 0)) {
        throw BadArguments{"'" + printable(text) + "' is not a frequency in Hz above 0"};
    }
    return value;
}

/// Splits a filter's positionals into the files and the response: the
/// kind and its edges come last.
std::vector<std::string> take_filter_response(std::vector<std::string> args, FilterSettings* filter) {
    const std::size_t n = args.size();
    auto kind_at = [&](std::size_t edges) {
        sigkit::FilterKind kind{};
        if (n < edges + 1 || !sigkit::parse_filter_kind(args[n - edges - 1].c_str(), &kind)) return false;
        if (sigkit::filter_kind_edge_count(kind) != static_cast<int32_t>(edges)) return false;
        filter->kind = kind;
        return true;
    };
    if (kind_at(1)) {
        filter->edge_hz = frequency(args[n - 1]);
        args.resize(n - 2);
    } else if (kind_at(2)) {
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
            throw BadArguments{"standard input is a terminal: give a file, or pipe audio data in"};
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
    const std::string into = jobs.output_dir == "/" ? "" : jobs.output_dir;
    for (const std::string& input : inputs) {
        if (input == "-") throw BadArguments{"standard input (-) cannot be part of a batch"};
        struct stat st;
        if (::stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            // A folder: the audio files under it, to the same places under
            // the output folder.
            std::vector<std::string> files;
            std::string error;
            if (!list_audio_files(input, jobs.output_dir, &files, &error)) throw UnreadableList{error};
            std::string folder = input;
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            for (const std::string& file : files) {
                const std::string path = (folder == "/" ? "" : folder) + "/" + file;
                const auto [at, fresh] = taken.emplace(file, path);
                if (!fresh) {
                    throw BadArguments{printable(at->second) + " and " + printable(path) +
                                       " would both be written to " + printable(into + "/" + file)};
                }
                jobs.jobs.push_back({path, into + "/" + file});
            }
            continue;
        }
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
        jobs.jobs.push_back({input, into + "/" + name});
    }
    if (jobs.jobs.empty()) throw BadArguments{"no audio files in the folders given"};
    return jobs;
}

std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

/// What the subcommands' options are bound to before they become a
/// ParsedCommand.
struct Bound {
    std::vector<std::string> files;  ///< the positionals of convert, filter, resample
    std::string output_dir;
    std::string list;
    int64_t rf64_threshold = -1;
    CLI::Option* attenuation = nullptr;  ///< filter's --attenuation, to tell whether it was given
};

CLI::App* setup_info(CLI::App& app, InfoSettings* info) {
    CLI::App* command = app.add_subcommand("info", "Describe audio files (" + read_format_titles() +
                                                       "): container, encoding, channels, rate, frames, "
                                                       "duration, chunks, tags");
    command->add_option("FILES", info->files, "Audio files; - reads standard input; after a -- every argument is a file")->required();
    command->add_flag("--stats", info->stats,
                      "Also read every sample: peak and RMS level of each channel; integrated loudness (LUFS), "
                      "loudness range (LU) and true peak (dBTP) as EBU R 128 measures them, for files of 1 to 8 "
                      "channels. Where there is no value (the loudness of silence or of less than 400 ms, the "
                      "true peak of silence) it reads \"none\", null in JSON; the range of less than 3 s is 0");
    command->add_flag("--json", info->json,
                      "One JSON object per file, one per line (a name that is not UTF-8 also comes byte for "
                      "byte in \"path_bytes\", two hex digits a byte)");
    command->add_flag("-q,--quiet", info->quiet, "No progress bar");
    command->add_option("--test-progress-after", info->progress_after_seconds)
        ->group("")
        ->check(CLI::Range(0.0, 3600.0));
    return command;
}

/// The files and options that convert, filter and resample share.
CLI::App* setup_file_command(CLI::App& app, const char* name, const char* description, const std::string& files_help,
                             Settings* settings, Bound* bound) {
    CLI::App* command = app.add_subcommand(name, description);
    command->add_option("FILES", bound->files, files_help);
    CLI::Option* dir = command
                           ->add_option("-o,--output-dir", bound->output_dir,
                                        "Batch: every input goes into DIR (made if missing) under its own name; "
                                        "the audio files of a folder given as an input under their paths in it")
                           ->type_name("DIR");
    command->add_option("--from-list", bound->list, "Batch: more inputs, one path a line (- reads standard input)")
        ->type_name("FILE")
        ->needs(dir);
    command->add_option("-j,--jobs", settings->jobs, "Batch: files worked on at once (default: the processors)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024));
    command
        ->add_option_function<sigkit::SampleEncoding>(
            "-e,--encoding", [settings](const sigkit::SampleEncoding& encoding) { settings->encoding = encoding; },
            "Output encoding, ima_adpcm in mono only (default: the input's; pcm_s16 for MS ADPCM and "
            "multichannel IMA ADPCM)")
        ->type_name("ENCODING")
        ->transform(library_names(writable_encodings(), sigkit::sample_encoding_name, sigkit::parse_sample_encoding));
    command
        ->add_option_function<sigkit::AudioFormat>(
            "-f,--format", [settings](const sigkit::AudioFormat& format) { settings->format = format; },
            output_format_help())
        ->type_name("FORMAT")
        ->transform(format_names());
    command->add_flag("--overwrite", settings->overwrite, "Replace outputs that exist (otherwise a batch skips "
                                                          "them and a single OUT is an error)");
    command->add_flag("--strip-metadata", settings->strip_metadata,
                      "Write none of the input's metadata. By default a WAV output keeps the input's tags, "
                      "bext, iXML, markers, loops and other chunks, with every position moved to the new rate "
                      "(to the nearest frame, halves up; markers past the new end go to the end); the chunks "
                      "that cannot be updated (PEAK always; iXML and unknown chunks on a rate change; all of them "
                      "for a FLAC output) are dropped with a note on standard error");
    command->add_flag("-q,--quiet", settings->quiet, "No progress bar, no summary line, no clipping warnings");
    setup_signal_options(command, &settings->signal);
    // Test only: the RF64 switch at a small size, and the progress bar
    // without its delay.
    command->add_option("--test-rf64-threshold", bound->rf64_threshold)->group("")->check(CLI::NonNegativeNumber);
    command->add_option("--test-progress-after", settings->progress_after_seconds)
        ->group("")
        ->check(CLI::Range(0.0, 3600.0));
    command->footer(
        "- as IN or OUT is standard input or output. Each output file is written under a\n"
        "temporary name (.NAME.sigkit-XXXXXX) in its folder and renamed when complete, so\n"
        "a killed run never leaves a partial file under a final name; a re-run removes\n"
        "the temporary files that killed runs left for its outputs. A batch skips the\n"
        "outputs that exist (unless --overwrite), so re-running it finishes it.\n"
        "After a -- every argument is a file, whatever it looks like.\n"
        "The signal goes: channels changed as read, the operation, the gain, then the\n"
        "dither and the rounding to the output encoding. Samples clamped at full scale\n"
        "are counted: a warning names the count and the peak before clamping.");
    return command;
}

CLI::App* setup_convert(CLI::App& app, Settings* settings, Bound* bound) {
    return setup_file_command(app, "convert", "Convert an audio file to another encoding or format",
                              "IN OUT, or the inputs of a batch (with --output-dir): files, and folders whose audio files "
                              "(" + audio_extensions_text() + ") are taken at any depth",
                              settings, bound);
}

CLI::App* setup_filter(CLI::App& app, Settings* settings, Bound* bound) {
    CLI::App* command = setup_file_command(
        app, "filter", "Low-, high-, band-pass or band-stop filter an audio file (1 to 64 channels)",
        "IN OUT then lowpass|highpass FREQ_HZ or bandpass|bandstop LOW_HZ HIGH_HZ; or the inputs of a batch (with "
        "--output-dir) then the same",
        settings, bound);
    FilterSettings& filter = settings->filter;
    CLI::Option* order = command->add_option("--order", filter.order, "Filter order N (N + 1 taps), even")
                             ->type_name("N")
                             ->check(CLI::Range(2, max_filter_order));
    command
        ->add_option("--transition", filter.transition_hz,
                     "Transition band width in Hz (default: a quarter of the narrowest band the edges make)")
        ->type_name("HZ")
        ->check(finite_number)
        ->check(CLI::PositiveNumber)
        ->excludes(order);
    bound->attenuation = command
                             ->add_option("--attenuation", filter.attenuation_db,
                                          "Kaiser window: stop-band attenuation in dB, 20 to 300 (default 80)")
                             ->type_name("DB")
                             ->check(finite_number)
                             ->check(CLI::Range(20.0, 300.0));
    command->add_option("--window", filter.window, "hann or kaiser (default kaiser)")
        ->type_name("WINDOW")
        ->transform(library_names(sigkit::fir_windows, sigkit::fir_window_name, sigkit::parse_fir_window));
    command->footer(
        "The filter is a linear-phase windowed sinc applied with its delay taken out:\n"
        "the output is aligned with the input and has its length (the N/2 frames of an\n"
        "order-N filter's delay are dropped at the start, and N/2 zero frames after the\n"
        "input carry its last frames out). The order is --order, or comes from the\n"
        "transition band: Kaiser's estimate for --attenuation, or 3.1 / width for the\n"
        "Hann window (about 44 dB).\n"
        "- as IN or OUT is standard input or output; outputs are written as for convert.\n"
        "After a -- every argument is a file or the response, whatever it looks like.");
    return command;
}

CLI::App* setup_resample(CLI::App& app, Settings* settings, Bound* bound) {
    CLI::App* command =
        setup_file_command(app, "resample", "Change the sample rate of an audio file (1 to 64 channels)",
                           "IN OUT, or the inputs of a batch (with --output-dir): files, and folders whose audio files "
                           "(" + audio_extensions_text() + ") are taken at any depth",
                              settings, bound);
    command->add_option("-r,--rate", settings->resample.rate, "Output sample rate in Hz")
        ->type_name("HZ")
        ->required()
        ->check(CLI::Range(1, 2147483647));
    command
        ->add_option("--quality", settings->resample.quality,
                     "quick (60 dB), medium (100 dB), high (140 dB) or very_high (190 dB) (default high). "
                     "At the first three, rates near each other convert in one stage, which takes the "
                     "reduced ratio L/M with max(L, M) up to 48389, 28227 or 19925; rates further apart "
                     "(and at very_high every ratio) convert in two stages and reach further, very_high "
                     "n -> n+1 and n+1 -> n Hz for every n up to 160528 and odd n up to 321057 "
                     "(tools/resample_plan tells for a pair)")
        ->type_name("QUALITY")
        ->transform(library_names(sigkit::resample_qualities, sigkit::resample_quality_name,
                                  sigkit::parse_resample_quality));
    command
        ->add_option("--threads", settings->resample.threads,
                     "Threads resampling one file; the output is the same bytes for any count (default: the "
                     "processors for one file; in a batch, the processors shared among the --jobs)")
        ->type_name("N")
        ->check(CLI::Range(1, sigkit::resampler_max_threads));
    return command;
}

/// The checks of `sigkit info` that need the whole command line.
void finish_info(InfoSettings* info) {
    if (info->files.empty()) throw BadArguments{"FILES is required"};
    for (const std::string& file : info->files) {
        if (file == "-" && isatty(STDIN_FILENO)) {
            throw BadArguments{"standard input is a terminal: give a file, or pipe audio data in"};
        }
    }
}

/// The checks of convert, filter and resample that need the whole command
/// line, and their jobs.
JobList finish_file_command(Settings* settings, const Bound& bound) {
    if (settings->filter.order >= 0 && settings->filter.order % 2 != 0) {
        throw BadArguments{"--order must be even (a filter of odd length), not " +
                           std::to_string(settings->filter.order)};
    }
    if (settings->filter.window == sigkit::FirWindow::hann && bound.attenuation && bound.attenuation->count() > 0) {
        throw BadArguments{"--attenuation is for the Kaiser window; the Hann window's is fixed (about 44 dB)"};
    }
    if (bound.rf64_threshold >= 0) settings->rf64_threshold = static_cast<uint64_t>(bound.rf64_threshold);
    std::vector<std::string> files = bound.files;
    if (settings->operation == Operation::filter) files = take_filter_response(files, &settings->filter);
    JobList jobs = make_jobs(files, bound.output_dir, bound.list);
    if (const std::string refused = settle_output_formats(&jobs, *settings); !refused.empty()) {
        throw BadArguments{refused};
    }
    if (const std::string refused = check_signal_options(settings->signal, jobs); !refused.empty()) {
        throw BadArguments{refused};
    }
    return jobs;
}

/// Where the options end: the first "--" after the subcommand's name, or
/// argc. CLI11 takes a "--" only before a subcommand's first positional,
/// so the command splits the line there itself.
int options_end(int argc, char** argv) {
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) return i;
    }
    return argc;
}

}  // namespace

int parse_arguments(int argc, char** argv, ParsedCommand* parsed) {
    CLI::App app{"Look at, convert, filter and resample audio files (WAV, Wave64, AIFF, FLAC; MP3, Ogg Vorbis and "
                 "Opus read) of any size, from files or pipes, one file or thousands.",
                 "sigkit"};
    app.set_version_flag("--version", std::string("sigkit ") + sigkit::version_string);
    app.require_subcommand(1);
    app.footer("Run 'sigkit COMMAND --help' for a command's options.\n"
               "Exit status: 0 success; 1 a file could not be read or written; 2 bad arguments;\n"
               "128 + N after signal N (Ctrl-C: 130).");

    Settings& settings = parsed->settings;
    const unsigned processors = std::thread::hardware_concurrency();
    settings.jobs = processors > 0 ? static_cast<int32_t>(processors) : 1;
    Bound bound;
    CLI::App* const info = setup_info(app, &parsed->info_settings);
    const std::pair<CLI::App*, Operation> operations[] = {
        {setup_convert(app, &settings, &bound), Operation::convert},
        {setup_filter(app, &settings, &bound), Operation::filter},
        {setup_resample(app, &settings, &bound), Operation::resample},
    };

    // The arguments after a "--" are files whatever they look like.
    const int end = options_end(argc, argv);
    const std::vector<std::string> after_options(argv + std::min(end + 1, argc), argv + argc);
    if (!after_options.empty()) info->get_option("FILES")->required(false);

    CLI::App* failed_command = nullptr;
    try {
        const std::set<std::string> commands = {"info", "convert", "filter", "resample"};
        if (argc >= 2 && argv[1][0] != '-' && commands.count(argv[1]) == 0) {
            throw BadArguments{"unknown command '" + printable(argv[1]) + "' (info, convert, filter, resample)"};
        }
        try {
            app.parse(end, argv);
        } catch (const CLI::ParseError&) {
            for (CLI::App* command : app.get_subcommands({})) {
                if (command->parsed()) failed_command = command;
            }
            throw;
        }
        if (info->parsed()) {
            failed_command = info;
            InfoSettings& info_settings = parsed->info_settings;
            info_settings.files.insert(info_settings.files.end(), after_options.begin(), after_options.end());
            finish_info(&info_settings);
            parsed->info = true;
            return -1;
        }
        for (const auto& [command, operation] : operations) {
            if (command->parsed()) {
                failed_command = command;
                settings.operation = operation;
            }
        }
        bound.files.insert(bound.files.end(), after_options.begin(), after_options.end());
        parsed->jobs = finish_file_command(&settings, bound);
        if (settings.resample.threads == 0) {
            const int32_t sharing = parsed->jobs.batch ? std::max<int32_t>(1, settings.jobs) : 1;
            settings.resample.threads =
                std::clamp<int32_t>(static_cast<int32_t>(std::max(processors, 1u)) / sharing, 1,
                                    sigkit::resampler_max_threads);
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
