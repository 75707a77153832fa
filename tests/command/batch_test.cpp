// Batches: the same bytes for any number of workers, existing outputs
// skipped (or replaced), a list from a file or standard input, a bar
// counting files on a terminal, names checked before any work, planted symlinks
// never followed, stale temporary files of killed runs removed, and a run
// killed with SIGKILL leaving only complete files under final names.

#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "sigkit/sigkit.hpp"
#include "tests/command/command_support.hpp"
#include "tests/support/files.hpp"
#include "tests/support/signals.hpp"

namespace {

using namespace command_test;
using sigkit::SampleEncoding;
using test_support::read_file;
using test_support::TempDir;

/// Writes `count` inputs of several encodings, channel counts, rates and
/// lengths into `folder`; returns their paths.
std::vector<std::string> make_inputs(const std::string& folder, int count, int64_t frames) {
    const SampleEncoding encodings[] = {SampleEncoding::pcm_s16, SampleEncoding::float32, SampleEncoding::pcm_s24,
                                     SampleEncoding::alaw};
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
        // Channels repeat every 3 files, rates every 2 and encodings every 4, so channels and rate
        // together come back after 6. Input 5 has 3 channels at 44100 Hz, and so has input 11. The
        // length grows by 977 frames per file, so no two are equally long.
        const int32_t channels = 1 + i % 3;
        const int32_t rate = i % 2 ? 44100 : 48000;
        const std::string path = folder + "/in" + std::to_string(i) + ".wav";
        write_signal(path, test_tones(frames + 977 * i, channels, rate), channels, rate, encodings[i % 4]);
        paths.push_back(path);
    }
    return paths;
}

// Takes the first list by value and extends the copy, so a shared base command such as resample
// can be used again for the next run. Nested calls build a command line from left to right.
std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

/// Every file of the folder and its bytes.
std::vector<std::pair<std::string, test_support::Bytes>> contents(const std::string& folder) {
    // Pairs names with bytes, so comparing two results checks that both folders hold the same
    // files as well as the same data.
    std::vector<std::pair<std::string, test_support::Bytes>> all;
    for (const std::string& name : folder_names(folder)) all.emplace_back(name, read_file(folder + "/" + name));
    return all;
}

TEST(CommandBatch, AnyNumberOfWorkersWritesTheSameBytesAndAReRunSkipsOrReplaces) {
    TempDir dir;
    const std::vector<std::string> inputs = make_inputs(dir.path(), 12, 40000);
    const std::vector<std::string> resample = {"resample", "--rate", "32000", "--quality", "medium"};
    // The run with a single worker sets the reference that the run with four, the single-file runs
    // and the final overwrite are measured against.
    ProcessResult r = run_sigkit(with(with(resample, inputs), {"-o", dir.file("one"), "--jobs", "1"}));
    ASSERT_TRUE(succeeded(r));
    // Only the part before the first semicolon is compared, the part that holds the counts.
    EXPECT_EQ(r.out.substr(0, r.out.find(';')),
              "sigkit resample: 12 files: 12 written, 0 skipped (output exists), 0 failed");
    ASSERT_TRUE(succeeded(run_sigkit(with(with(resample, inputs), {"-o", dir.file("four"), "--jobs", "4"}))));
    const auto one = contents(dir.file("one"));
    ASSERT_EQ(one.size(), 12u);
    EXPECT_EQ(contents(dir.file("four")), one);
    // Each is the file a single run makes, also where a worker's second
    // file of a format reuses the resampler of its first (reset).
    for (int i : {5, 11}) {
        SCOPED_TRACE(i);
        const std::string name = "in" + std::to_string(i) + ".wav";
        // --overwrite is needed because both passes of this loop write to the same single.wav.
        ASSERT_TRUE(succeeded(run_sigkit(with(resample, {inputs[i], dir.file("single.wav"), "--overwrite"}))));
        EXPECT_EQ(read_file(dir.file("single.wav")), read_file(dir.file("one/") + name));
    }

    // Again: every output exists and is skipped, untouched.
    test_support::write_file(dir.file("four/in3.wav"), test_support::bytes_of({9}));
    // The one byte put into in3.wav is not audio, yet the file must be skipped like the rest: a
    // name that exists is enough, whatever it holds. The byte also shows that a skipped file is
    // not rewritten.
    r = run_sigkit(with(with(resample, inputs), {"-o", dir.file("four"), "--jobs", "4"}));
    ASSERT_TRUE(succeeded(r));
    EXPECT_EQ(r.out.substr(0, r.out.find(';')),
              "sigkit resample: 12 files: 0 written, 12 skipped (output exists), 0 failed");
    EXPECT_EQ(read_file(dir.file("four/in3.wav")), test_support::bytes_of({9}));
    // With --overwrite the planted byte must give way to the real output, so the folder equals the
    // reference again.
    ASSERT_TRUE(succeeded(run_sigkit(with(with(resample, inputs), {"-o", dir.file("four"), "--overwrite", "-q"}))));
    EXPECT_EQ(contents(dir.file("four")), one);
}

TEST(CommandBatch, AFailedFileHasItsLineTheOthersAreWrittenAndTheStatusIsOne) {
    TempDir dir;
    std::vector<std::string> inputs = make_inputs(dir.path(), 3, 2000);
    test_support::write_file(dir.file("broken.wav"), test_support::bytes_of({'R', 'I', 'F', 'F', 0, 0}));
    // The order is now in0, broken, in1, in2. The command line below takes the first two and the
    // list file the last two, so the failure comes before files that must still be written.
    inputs.insert(inputs.begin() + 1, dir.file("broken.wav"));
    // From a list as well: blank lines skipped, a Windows line end taken off.
    std::string list = inputs[2] + "\r\n\n" + inputs[3] + "\n";
    test_support::write_file(dir.file("list.txt"), test_support::Bytes(list.begin(), list.end()));
    const ProcessResult r = run_sigkit({"convert", inputs[0], inputs[1], "--from-list", dir.file("list.txt"), "-o",
                                    dir.file("out"), "-e", "float64", "-j", "2"});
    EXPECT_EQ(r.exit_code, 1);
    // Compared in full, so the one failed file yields this line and nothing else on standard
    // error.
    EXPECT_EQ(r.err, "sigkit convert: " + dir.file("broken.wav") +
                         ": cannot read it: the file ends inside the header, before its sample data\n");
    EXPECT_EQ(r.out.substr(0, r.out.find(';')),
              "sigkit convert: 4 files: 3 written, 0 skipped (output exists), 1 failed");
    EXPECT_EQ(folder_names(dir.file("out")), (std::vector<std::string>{"in0.wav", "in1.wav", "in2.wav"}));
    for (const char* name : {"in0.wav", "in1.wav", "in2.wav"}) {
        SCOPED_TRACE(name);
        const Decoded in = read_signal(dir.file(name));
        // The expected file is built from the decoded input with its own rate and channel count,
        // so the batch may change the encoding only.
        EXPECT_EQ(read_file(dir.file("out/") + name), write_wav_bytes(in.samples, in.channels, in.rate,
                                                                      SampleEncoding::float64));
    }
}

TEST(CommandBatch, AListOnStandardInputAndABarCountingFilesOnATerminal) {
    TempDir dir;
    const std::vector<std::string> inputs = make_inputs(dir.path(), 3, 300000);
    ProcessOptions options;
    // Standard input carries the list of paths here, not audio. The dash belongs to --from-list;
    // as an input file of a batch it would be refused.
    options.input_pipe = true;
    options.input = inputs[0] + "\n" + inputs[1] + "\n" + inputs[2] + "\n";
    options.stderr_terminal = true;
    const ProcessResult r = run_sigkit({"resample", "--from-list", "-", "-o", dir.file("out"), "--rate", "96000",
                                        "--quality", "very_high", "--test-progress-after", "0"},
                                       options);
    EXPECT_EQ(r.exit_code, 0);
    // The bar counts whole files, three in this batch.
    EXPECT_NE(r.err.find("/3 files"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - 4), "\r\x1b[K") << "the bar is removed at the end";
    EXPECT_EQ(folder_names(dir.file("out")), (std::vector<std::string>{"in0.wav", "in1.wav", "in2.wav"}));
}

TEST(CommandBatch, TwoInputsOfOneNameAreRefusedBeforeAnyWork) {
    TempDir dir;
    const std::vector<std::string> inputs = make_inputs(dir.path(), 2, 100);
    mkdir(dir.file("other").c_str(), 0755);
    // Shares only its file name with inputs[1]. Outputs take the name of their input, so both
    // would become out/in1.wav.
    write_signal(dir.file("other/in1.wav"), test_tones(100, 1, 8000), 1, 8000, SampleEncoding::pcm_s16);
    // The message must name both inputs and the output they would share, and the status is that of
    // bad arguments.
    EXPECT_TRUE(failed_with(run_sigkit({"convert", inputs[0], inputs[1], dir.file("other/in1.wav"), "-o",
                                    dir.file("out")}),
                            2, {inputs[1], dir.file("other/in1.wav"), dir.file("out") + "/in1.wav"}));
    // The output folder itself must not exist, so the names are compared before it is created.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

TEST(CommandBatch, ASymlinkPlantedUnderAnOutputNameIsNeverFollowed) {
    TempDir dir;
    const std::vector<std::string> inputs = make_inputs(dir.path(), 1, 1000);
    mkdir(dir.file("out").c_str(), 0755);
    test_support::write_file(dir.file("victim"), test_support::bytes_of({1, 2, 3}));
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("out/in0.wav").c_str()), 0);
    // Without --overwrite the link counts as an existing output and the file is skipped.
    ProcessResult r = run_sigkit({"convert", inputs[0], "-o", dir.file("out")});
    ASSERT_TRUE(succeeded(r));
    EXPECT_NE(r.out.find("0 written, 1 skipped"), std::string::npos) << r.out;
    r = run_sigkit({"convert", inputs[0], "-o", dir.file("out"), "--overwrite"});
    ASSERT_TRUE(succeeded(r));
    // Writing through the link would have changed these three bytes. The link itself has to be
    // replaced.
    EXPECT_EQ(read_file(dir.file("victim")), test_support::bytes_of({1, 2, 3}));
    struct stat st;
    // lstat looks at the name itself. stat would follow a link left in place and report the
    // victim, a regular file, so the check below would pass wrongly.
    ASSERT_EQ(lstat(dir.file("out/in0.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The input is already 16-bit PCM and no encoding is asked for, so the output is a
    // byte-for-byte copy.
    EXPECT_EQ(read_file(dir.file("out/in0.wav")), read_file(inputs[0]));
}

TEST(CommandBatch, StaleTemporaryFilesOfItsOutputsAreRemovedUnlessAWriterHoldsThem) {
    TempDir dir;
    const std::vector<std::string> inputs = make_inputs(dir.path(), 2, 1000);
    mkdir(dir.file("out").c_str(), 0755);
    // A temporary name is a dot, the output's name, ".sigkit-" and six characters. The first two
    // belong to outputs of this run, one free and one locked; the third belongs to other.wav,
    // which this run does not write.
    const std::string stale = dir.file("out/.in0.wav.sigkit-AbC123");
    const std::string held = dir.file("out/.in1.wav.sigkit-xYz789");
    const std::string foreign = dir.file("out/.other.wav.sigkit-AbC123");
    for (const std::string& path : {stale, held, foreign}) test_support::write_file(path, test_support::bytes_of({0}));
    // A flock lasts as long as its open file, so the descriptor must stay open until the run has
    // ended. Closing it earlier would make this file look stale too.
    const int lock = open(held.c_str(), O_RDONLY);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);  // as a running writer holds its file
    const ProcessResult r = run_sigkit({"convert", inputs[0], inputs[1], "-o", dir.file("out")});
    close(lock);
    ASSERT_TRUE(succeeded(r));
    // Of the three planted files only the unlocked one for in0.wav counts as stale.
    EXPECT_NE(r.out.find("; 1 stale temporary files removed;"), std::string::npos) << r.out;
    EXPECT_EQ(folder_names(dir.file("out")),
              (std::vector<std::string>{".in1.wav.sigkit-xYz789", ".other.wav.sigkit-AbC123", "in0.wav", "in1.wav"}));
}

TEST(CommandBatch, AKilledRunLeavesOnlyCompleteFilesUnderFinalNamesAndARerunFinishesIt) {
    TempDir dir;
    const std::vector<std::string> inputs = make_inputs(dir.path(), 16, 200000);
    const std::vector<std::string> resample = with({"resample", "--rate", "96000", "--quality", "very_high"}, inputs);
    // An undisturbed run gives the bytes that the killed run and its rerun are compared with.
    ASSERT_TRUE(succeeded(run_sigkit(with(resample, {"-o", dir.file("reference"), "-q"}))));
    const auto reference = contents(dir.file("reference"));

    // Started without waiting for it, so that the test can watch the folder while the process
    // works.
    const pid_t pid = test_support::start_process(with(with({sigkit_path()}, resample), {"-o", dir.file("out"),
                                                                                          "-j", "2"}));
    // Killed as soon as its first output is complete.
    auto finished = [&] {
        int n = 0;
        // Names that begin with a dot are temporary files and are not counted; the comparison adds
        // 1 for each other name.
        for (const std::string& name : folder_names(dir.file("out"))) n += name[0] != '.';
        return n;
    };
    // Looks every half millisecond, at most 20000 times, which is 10 seconds of sleep, so a run
    // that never finishes a file cannot hang the test.
    for (int i = 0; i < 20000 && finished() == 0; ++i) std::this_thread::sleep_for(std::chrono::microseconds(500));
    kill(pid, SIGKILL);
    // Waiting first makes sure that the process is gone before the folder is listed, and the
    // signal confirms that it was killed and did not end by itself.
    EXPECT_EQ(test_support::wait_process(pid).signal, SIGKILL);
    const std::vector<std::string> left = folder_names(dir.file("out"));
    int complete = 0;
    for (const std::string& name : left) {
        if (name[0] == '.') continue;  // a temporary file may stay
        SCOPED_TRACE(name);
        ++complete;
        // A file cut short under its final name would differ from the reference here.
        EXPECT_EQ(read_file(dir.file("out/") + name), read_file(dir.file("reference/") + name));
    }
    // At least one file must be complete and at least one missing, or the rerun would have nothing
    // to skip or nothing to write.
    EXPECT_GE(complete, 1);
    EXPECT_LT(complete, 16) << "the run ended before it was killed";

    const ProcessResult r = run_sigkit(with(resample, {"-o", dir.file("out")}));
    ASSERT_TRUE(succeeded(r));
    // The counts follow from what the killed run left: with 3 files complete, the rerun reports
    // "13 written, 3 skipped".
    EXPECT_NE(r.out.find(std::to_string(16 - complete) + " written, " + std::to_string(complete) + " skipped"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(contents(dir.file("out")), reference);  // stale temporary files removed too
}

}  // namespace
