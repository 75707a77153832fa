// The command line: bad arguments stop with status 2 and one line before
// any file is touched; --help on every subcommand, --version; the progress
// bar on a terminal only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sigkit/sigkit.hpp"
#include "tests/command/command_support.hpp"
#include "tests/support/files.hpp"

namespace {

using namespace command_test;
using sigkit::SampleEncoding;
using test_support::read_file;
using test_support::TempDir;

// The input is a real WAV file, so a row that names it fails for its arguments and not for its
// audio. All rows share one folder, and a file left by one row would also fail the rows after it.
TEST(CommandArguments, BadArgumentsStopWithStatusTwoAndOneLineBeforeAnyWork) {
    TempDir dir;
    write_signal(dir.file("in.wav"), test_tones(100, 1, 8000), 1, 8000, SampleEncoding::pcm_s16);
    const std::string in = dir.file("in.wav");
    const std::string out = dir.file("out.wav");
    // The arguments leave out the program name; says is a piece of the expected message, not the
    // whole of it.
    struct Case {
        std::vector<std::string> args;
        std::string says;
        bool terminal = false;  ///< standard input and output on a terminal
    };
    // In the filter rows the response counts apart from the files: "in lowpass 1000" leaves one
    // file, hence "1 file given". After -- even --overwrite is a file, which makes three for
    // convert.
    const Case cases[] = {
        {{}, "subcommand is required"},
        {{"transmogrify", in, out}, "unknown command 'transmogrify'"},
        {{"info"}, "FILES is required"},
        {{"info", "--colour", in}, "--colour"},
        {{"convert", in}, "expected IN OUT"},
        {{"convert", in, out, dir.file("third.wav")}, "3 files given"},
        {{"convert", in, "--", out, "--overwrite"}, "3 files given"},  // after --, a file
        {{"convert", in, out, "--encoding", "ms_adpcm"}, "ms_adpcm not in"},
        {{"convert", in, out, "--encoding", "PCM_S16"}, "PCM_S16 not in"},
        {{"convert", in, "--from-list", in}, "--from-list requires --output-dir"},
        {{"convert", "-", "-o", dir.file("batch")}, "standard input (-) cannot be part of a batch"},
        {{"convert", "-o", dir.file("batch")}, "no input files"},
        {{"convert", in, out, "--jobs", "0"}, "--jobs"},
        {{"resample", in, out}, "--rate is required"},
        {{"resample", in, out, "--rate", "0"}, "--rate"},
        {{"resample", in, out, "--rate", "44.1k"}, "--rate"},
        {{"resample", in, out, "--rate", "48000", "--quality", "best"}, "best not in"},
        {{"resample", in, out, "--rate", "48000", "--threads", "0"}, "--threads"},
        {{"resample", in, out, "--rate", "48000", "--threads", "65"}, "--threads"},
        {{"resample", in, out, "--rate", "48000", "--quality", "3"}, "3 not in {quick,medium,high,very_high}"},
        {{"filter", in, out}, "expected the files, then lowpass|highpass"},
        {{"filter", in, "lowpass", "1000"}, "expected IN OUT, or several inputs with --output-dir (1 file given)"},
        {{"filter", in, "--", "lowpass"}, "expected the files, then lowpass|highpass"},
        {{"filter", in, out, "lowpass"}, "expected the files"},
        {{"filter", in, out, "notch", "50"}, "expected the files"},
        {{"filter", in, out, "lowpass", "1k"}, "'1k' is not a frequency"},
        {{"filter", in, out, "highpass", "-5"}, "'-5' is not a frequency"},
        {{"filter", in, out, "bandpass", "3000", "1000"}, "lower edge must come first"},
        {{"filter", in, out, "bandstop", "1000", "nan"}, "'nan' is not a frequency"},
        {{"filter", in, out, "lowpass", "1000", "--order", "7"}, "--order must be even"},
        {{"filter", in, out, "lowpass", "1000", "--order", "0"}, "--order"},
        {{"filter", in, out, "lowpass", "1000", "--order", "20", "--transition", "100"}, "excludes"},
        {{"filter", in, out, "lowpass", "1000", "--window", "hann", "--attenuation", "60"}, "Hann window"},
        {{"filter", in, out, "lowpass", "1000", "--window", "blackman"}, "blackman not in"},
        {{"filter", in, out, "lowpass", "1000", "--attenuation", "500"}, "--attenuation"},
        {{"filter", in, out, "lowpass", "1000", "--attenuation", "nan", "--order", "100"}, "not a finite number: nan"},
        {{"filter", in, out, "lowpass", "1000", "--transition", "nan"}, "not a finite number: nan"},
        {{"info", "-"}, "standard input is a terminal: give a file, or pipe audio data in", true},
        {{"convert", "-", out}, "standard input is a terminal: give a file, or pipe audio data in", true},
        {{"resample", in, "-", "--rate", "8000"}, "standard output is a terminal", true},
    };
    for (const Case& c : cases) {
        std::string line;
        // Joins the arguments into the trace, so a failure tells which row it came from.
        for (const std::string& a : c.args) line += " " + a;
        SCOPED_TRACE(line);
        ProcessOptions options;
        // One flag drives both streams. The info and convert rows need the terminal on standard
        // input, the resample row needs it on standard output, and the other rows run with
        // neither.
        options.stdin_terminal = options.stdout_terminal = c.terminal;
        const ProcessResult r = run_sigkit(c.args, options);
        EXPECT_TRUE(failed_with(r, 2, {c.says})) << r.err;
        // With a start position of 0, rfind can match only at the beginning, so this asks that the
        // error text starts with "sigkit".
        EXPECT_EQ(r.err.rfind("sigkit", 0), 0u) << r.err;
        // Exactly the input remains: no output, no batch folder and no temporary file was made.
        EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"in.wav"});
    }
}

// A -- anywhere after the subcommand ends the options: every argument
// after it is a file (or the filter's response), even one that starts with
// a dash.
TEST(CommandArguments, ADoubleDashAnywhereEndsTheOptions) {
    TempDir dir;
    const std::vector<double> x = test_tones(100, 1, 8000);
    write_signal(dir.file("in.wav"), x, 1, 8000, SampleEncoding::pcm_s16);
    // The bytes expected from every run that leaves the audio as it is: a conversion to the same
    // encoding, and a resampling from 8000 to 8000 Hz.
    const std::vector<unsigned char> copy = write_wav_bytes(x, 1, 8000, SampleEncoding::pcm_s16);
    ProcessOptions here;
    // Runs inside the folder so that files can be given by bare names such as -y.wav. A path built
    // with dir.file would put the folder in front, and the argument would no longer begin with a
    // dash.
    here.working_directory = dir.path();
    // The last entry is expected to fail and is run on its own below. It reads the -y.wav written
    // by the first entry, so the order matters.
    const std::vector<std::vector<std::string>> runs = {
        {"convert", "in.wav", "--", "-y.wav"},
        {"convert", "--", "in.wav", "-z.wav"},
        {"convert", "-e", "pcm_s16", "in.wav", "--", "-w.wav"},
        {"filter", "in.wav", "--order", "2", "--", "-f.wav", "lowpass", "1000"},
        {"resample", "in.wav", "-r", "8000", "--", "-r.wav"},
        {"convert", "-o", "batch", "in.wav", "--", "-y.wav", "--quiet"},  // a file named --quiet: missing
    };
    // Stops one short of the end, leaving the failing batch out.
    for (std::size_t i = 0; i + 1 < runs.size(); ++i) {
        SCOPED_TRACE(runs[i][0] + " " + runs[i][1]);
        EXPECT_TRUE(succeeded(run_sigkit(runs[i], here)));
    }
    for (const char* name : {"-y.wav", "-z.wav", "-w.wav", "-r.wav"}) EXPECT_EQ(read_file(dir.file(name)), copy) << name;
    // The lowpass changes the samples, so only their number is compared: 100 in, 100 out.
    EXPECT_EQ(read_signal(dir.file("-f.wav")).samples.size(), x.size());

    // Were --quiet still read as an option, the batch would succeed. As a missing file it gives
    // status 1, the status of a failed file, not the 2 of bad arguments, and the other two inputs
    // are still written.
    const ProcessResult batch = run_sigkit(runs.back(), here);
    EXPECT_EQ(batch.exit_code, 1);
    EXPECT_NE(batch.err.find("sigkit convert: --quiet: cannot read it"), std::string::npos) << batch.err;
    EXPECT_EQ(folder_names(dir.file("batch")), (std::vector<std::string>{"-y.wav", "in.wav"}));
    EXPECT_EQ(read_file(dir.file("batch/-y.wav")), copy);

    // The same rule for info: --json is taken as a missing file, so the report on -y.wav comes
    // first, in its text form, and the failure follows on standard error.
    const ProcessResult info = run_sigkit({"info", "--", "-y.wav", "--json"}, here);
    EXPECT_EQ(info.exit_code, 1);
    EXPECT_EQ(info.out.rfind("-y.wav\n", 0), 0u) << info.out;
    EXPECT_NE(info.err.find("sigkit info: --json: cannot read it"), std::string::npos) << info.err;
}

TEST(CommandArguments, HelpForEverySubcommandAndTheVersion) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"info", "--help"}, {"convert", "--help"}, {"filter", "-h"}, {"resample", "--help"}}) {
        SCOPED_TRACE(args[0]);
        const ProcessResult r = run_sigkit(args);
        EXPECT_TRUE(succeeded(r));
        // A lone --help expects "Usage: sigkit"; {"filter", "-h"} expects "Usage: sigkit filter".
        const std::string usage = "Usage: sigkit" + (args.size() > 1 ? " " + args[0] : std::string());
        // The usage must open the second line, right after the first line break. If both searches
        // fail the check fails too, as npos + 1 wraps to 0 and differs from npos.
        EXPECT_EQ(r.out.find(usage), r.out.find('\n') + 1) << r.out;
    }
    const ProcessResult r = run_sigkit({"--version"});
    EXPECT_TRUE(succeeded(r));
    EXPECT_EQ(r.out, std::string("sigkit ") + sigkit::version_string + "\n");
}

TEST(CommandProgress, ABarOnATerminalOnlyAndNotWhenQuiet) {
    TempDir dir;
    // Work of some hundreds of milliseconds, so that the bar, asked to
    // show at once, is drawn.
    write_signal(dir.file("in.wav"), test_tones(2000000, 2, 48000), 2, 48000, SampleEncoding::pcm_s16);
    // The same output path serves all three runs, so --overwrite is needed from the second one on.
    const std::vector<std::string> args = {"resample", dir.file("in.wav"), dir.file("out.wav"), "--rate", "96000",
                                           "--quality", "very_high", "--overwrite", "--test-progress-after", "0"};
    ProcessOptions terminal;
    // Only standard error is made a terminal, because that is where the bar is drawn.
    terminal.stderr_terminal = true;
    ProcessResult r = run_sigkit(args, terminal);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("sigkit: ["), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("% "), std::string::npos) << r.err;
    // The total is the size of the input: 2000000 frames of 2 channels at 2 bytes each are 8000000
    // bytes.
    EXPECT_NE(r.err.find(" of 8.0 MB"), std::string::npos) << r.err;
    // These four characters are a carriage return and the terminal's erase-to-end-of-line
    // sequence, so nothing of the bar stays on the line.
    EXPECT_EQ(r.err.substr(r.err.size() - 4), "\r\x1b[K") << "the bar is removed at the end";

    std::vector<std::string> quiet = args;
    quiet.push_back("--quiet");
    // The terminal and the zero delay stay as they were, so --quiet alone accounts for the empty
    // error output.
    r = run_sigkit(quiet, terminal);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(succeeded(run_sigkit(args)));  // standard error a pipe: nothing
}

}  // namespace
