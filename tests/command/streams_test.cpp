// Standard input and output, devices, and files that cannot be read or
// written: the pipe paths give the doubles of the file paths, and every
// failure is one line naming the file and the reason, with nothing left
// under the output's name.

#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "sigkit/sigkit.hpp"
#include "tests/command/command_support.hpp"
#include "tests/support/files.hpp"

namespace {

using namespace command_test;
using sigkit::WavEncoding;
using test_support::read_file;
using test_support::TempDir;

std::string as_text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(CommandPipes, EachOperationThroughPipesGivesTheDoublesOfItsFileRun) {
    NEEDS_SNDFILE();
    TempDir dir;
    write_signal(dir.file("in.wav"), test_tones(40000, 2, 32000), 2, 32000, WavEncoding::pcm_s24);
    const std::string input = as_text(read_file(dir.file("in.wav")));
    const std::vector<std::vector<std::string>> operations = {
        {"convert", "-e", "float32"},
        {"filter", "-e", "float64", "lowpass", "5000"},
        {"resample", "-e", "float64", "--rate", "44100"},
    };
    for (const std::vector<std::string>& operation : operations) {
        SCOPED_TRACE(operation[0]);
        std::vector<std::string> files = {operation[0], dir.file("in.wav"), dir.file("file.wav"), "--overwrite"};
        files.insert(files.end(), operation.begin() + 1, operation.end());
        ASSERT_TRUE(succeeded(run_sigkit(files)));

        // `sigkit OP - -` between two pipes: the header keeps its
        // placeholder sizes, the samples are the file run's.
        std::vector<std::string> piped = {operation[0], "-", "-"};
        piped.insert(piped.end(), operation.begin() + 1, operation.end());
        ProcessOptions pipes;
        pipes.input_pipe = true;
        pipes.input = input;
        const ProcessResult r = run_sigkit(piped, pipes);
        ASSERT_TRUE(succeeded(r));
        test_support::write_file(dir.file("piped.wav"), test_support::Bytes(r.out.begin(), r.out.end()));
        sigkit::WavInfo info;
        ASSERT_EQ(sigkit::probe_wav(&info, dir.file("piped.wav").c_str()), sigkit::Status::ok);
        EXPECT_TRUE(info.length_unknown);
        const Decoded from_file = read_signal(dir.file("file.wav"));
        EXPECT_TRUE(same_doubles(read_signal(dir.file("piped.wav")).samples, from_file.samples));
        EXPECT_TRUE(sndfile_reads_as(dir.file("piped.wav"), from_file));

        // `sigkit OP - - < in.wav > out.wav`: a regular standard output
        // gets its real sizes, the same bytes as the file run.
        ProcessOptions redirected;
        redirected.stdin_file = dir.file("in.wav");
        redirected.stdout_file = dir.file("redirected.wav");
        ASSERT_TRUE(succeeded(run_sigkit(piped, redirected)));
        EXPECT_EQ(read_file(dir.file("redirected.wav")), read_file(dir.file("file.wav")));
    }
}

TEST(CommandPipes, InfoOnAStreamedInputCountsTheFramesWithStats) {
    TempDir dir;
    write_signal(dir.file("in.wav"), test_tones(3000, 1, 8000), 1, 8000, WavEncoding::pcm_s16);
    ProcessOptions from_file;
    from_file.stdin_file = dir.file("in.wav");
    const ProcessResult streamed = run_sigkit({"convert", "-", "-"}, from_file);
    ASSERT_TRUE(succeeded(streamed));
    ProcessOptions pipe;
    pipe.input_pipe = true;
    pipe.input = streamed.out;
    ProcessResult r = run_sigkit({"info", "--json", "-"}, pipe);
    ASSERT_TRUE(succeeded(r));
    EXPECT_NE(r.out.find("\"path\":\"-\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"frames\":null"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"length_unknown\":true"), std::string::npos) << r.out;
    r = run_sigkit({"info", "--stats", "-"}, pipe);
    ASSERT_TRUE(succeeded(r));
    EXPECT_NE(r.out.find("  frames       3000 (0.375 s), counted\n"), std::string::npos) << r.out;
}

TEST(CommandFiles, AShortInputIsConvertedAsFarAsItGoesWithAWarning) {
    TempDir dir;
    const std::vector<double> x = test_tones(1000, 2, 8000);
    write_signal(dir.file("in.wav"), x, 2, 8000, WavEncoding::pcm_s16);
    test_support::Bytes bytes = read_file(dir.file("in.wav"));
    bytes.resize(bytes.size() - 1001);  // 250 frames and a byte gone
    test_support::write_file(dir.file("short.wav"), bytes);
    const ProcessResult r = run_sigkit({"convert", dir.file("short.wav"), dir.file("out.wav")});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "sigkit convert: " + dir.file("short.wav") +
                         ": warning: the file ends before the data its header declares; its 749 complete frames "
                         "were used\n");
    EXPECT_EQ(read_file(dir.file("out.wav")),
              write_wav_bytes(std::vector<double>(x.begin(), x.begin() + 749 * 2), 2, 8000, WavEncoding::pcm_s16));
}

TEST(CommandFiles, SoxsPipeOutputIsReadWholeWithoutAWarning) {
    // sox's mark for the unknown length of a pipe (data size 0x7FFFF000):
    // info and convert, from the file and from standard input, read every
    // frame, exit 0 and say nothing.
    TempDir dir;
    for (const char* name : {"sox_pipe.wav", "sox_pipe_s24.wav", "sox_pipe_mulaw.wav", "sox_pipe_ima_adpcm.wav"}) {
        SCOPED_TRACE(name);
        const std::string in = std::string(SIGKIT_WAV_FIXTURES) + "/" + name;
        const Decoded whole = read_signal(in);
        sigkit::WavInfo info;
        ASSERT_EQ(sigkit::probe_wav(&info, in.c_str()), sigkit::Status::ok);
        const ProcessResult shown = run_sigkit({"info", "--stats", in});
        ASSERT_TRUE(succeeded(shown));
        EXPECT_EQ(shown.err, "");
        const std::string frames = std::to_string(whole.samples.size() / static_cast<std::size_t>(whole.channels));
        EXPECT_NE(shown.out.find("  frames       " + frames + " ("), std::string::npos) << shown.out;

        const std::string out = dir.file(std::string("out_") + name);
        const ProcessResult converted = run_sigkit({"convert", in, out});
        ASSERT_TRUE(succeeded(converted));
        EXPECT_EQ(converted.err, "");
        const std::vector<unsigned char> expected =
            write_wav_bytes(whole.samples, whole.channels, whole.rate, info.encoding);
        EXPECT_EQ(read_file(out), expected);

        ProcessOptions pipe;
        pipe.input_pipe = true;
        const std::vector<unsigned char> bytes = read_file(in);
        pipe.input.assign(bytes.begin(), bytes.end());
        const ProcessResult piped = run_sigkit({"convert", "-", "-"}, pipe);
        ASSERT_TRUE(succeeded(piped));
        EXPECT_EQ(piped.err, "");
        sigkit::SignalHolder<sigkit::MultiSignal> back;
        const std::string piped_out = dir.file("piped.wav");
        test_support::write_file(piped_out, test_support::Bytes(piped.out.begin(), piped.out.end()));
        ASSERT_EQ(sigkit::read_wav(back.get(), piped_out.c_str()), sigkit::Status::ok);
        EXPECT_TRUE(same_doubles(std::vector<double>(back->samples, back->samples + back->frame_count * back->channel_count),
                                 read_signal(out).samples));
    }
}

TEST(CommandFiles, FailuresNameTheFileAndTheReasonAndLeaveNothing) {
    TempDir dir;
    write_signal(dir.file("in.wav"), test_tones(1000, 2, 8000), 2, 8000, WavEncoding::pcm_s16);
    const std::string text = "plain text, long enough to hold a RIFF header\n";
    test_support::write_file(dir.file("text.wav"), test_support::Bytes(text.begin(), text.end()));
    mkdir(dir.file("folder").c_str(), 0755);
    test_support::write_file(dir.file("taken.wav"), test_support::bytes_of({1, 2, 3}));
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> parts;
    };
    const Case cases[] = {
        {{"convert", dir.file("missing.wav"), dir.file("out.wav")},
         {dir.file("missing.wav"), "could not be opened", "No such file or directory"}},
        {{"convert", dir.file("folder"), dir.file("out.wav")}, {dir.file("folder"), "Is a directory"}},
        {{"convert", dir.file("text.wav"), dir.file("out.wav")}, {dir.file("text.wav"), "expected WAV layout"}},
        {{"convert", dir.file("in.wav"), dir.file("taken.wav")}, {dir.file("taken.wav"), "exists", "--overwrite"}},
        {{"convert", dir.file("in.wav"), dir.file("folder")}, {dir.file("folder"), "is a folder"}},
        {{"convert", dir.file("in.wav"), dir.file("no/such/folder/out.wav")},
         {dir.file("no/such/folder"), "No such file or directory"}},
        {{"convert", dir.file("in.wav"), dir.file("out.wav"), "-e", "ima_adpcm"}, {"ima_adpcm", "encoding"}},
        {{"convert", dir.file("in.wav"), "/dev/full"}, {"/dev/full", "No space left on device"}},
        {{"filter", dir.file("in.wav"), dir.file("out.wav"), "lowpass", "4000"}, {"half the sample rate", "4000 Hz"}},
        {{"resample", dir.file("in.wav"), dir.file("out.wav"), "--rate", "2147483647"}, {"cannot resample it", "ratio"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + " -> " + c.args[2]);
        EXPECT_TRUE(failed_with(run_sigkit(c.args), 1, c.parts));
        EXPECT_EQ(folder_names(dir.path()),
                  (std::vector<std::string>{"folder", "in.wav", "taken.wav", "text.wav"}));
        EXPECT_EQ(read_file(dir.file("taken.wav")), test_support::bytes_of({1, 2, 3}));
    }
    // Standard output on a full device.
    ProcessOptions full;
    full.stdout_file = "/dev/full";
    EXPECT_TRUE(failed_with(run_sigkit({"convert", dir.file("in.wav"), "-"}, full), 1,
                            {"cannot write standard output", "No space left on device"}));
}

// A folder where this process cannot create a file: one made read-only,
// or for root (whom permissions do not stop) /sys.
std::string unwritable_folder(const TempDir& dir) {
    const std::string folder = dir.file("read-only");
    mkdir(folder.c_str(), 0555);
    const std::string probe = folder + "/probe";
    const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return folder;
    close(fd);
    unlink(probe.c_str());
    return "/sys";
}

TEST(CommandFiles, AnUnwritableFolderFailsEachFileWithTheSystemsReason) {
    TempDir dir;
    const std::string folder = unwritable_folder(dir);
    write_signal(dir.file("a.wav"), test_tones(100, 1, 8000), 1, 8000, WavEncoding::pcm_s16);
    write_signal(dir.file("b.wav"), test_tones(100, 1, 8000), 1, 8000, WavEncoding::pcm_s16);
    EXPECT_TRUE(failed_with(run_sigkit({"convert", dir.file("a.wav"), folder + "/a.wav"}), 1,
                            {dir.file("a.wav"), "cannot create a file in " + folder}));
    const ProcessResult batch = run_sigkit({"convert", dir.file("a.wav"), dir.file("b.wav"), "-o", folder});
    EXPECT_EQ(batch.exit_code, 1);
    EXPECT_EQ(batch.err, "sigkit convert: " + dir.file("a.wav") + ": cannot create a file in " + folder +
                             ": Permission denied\n" + "sigkit convert: " + dir.file("b.wav") +
                             ": cannot create a file in " + folder + ": Permission denied\n");
    EXPECT_EQ(batch.out.substr(0, batch.out.find(';')),
              "sigkit convert: 2 files: 0 written, 0 skipped (output exists), 2 failed");
}

// An interrupt (Ctrl-C) while the input is still arriving: the temporary
// file goes, nothing takes the output's name, and the status is 130.
TEST(CommandFiles, AnInterruptRemovesTheTemporaryFileAndExitsWith130) {
    TempDir dir;
    write_signal(dir.file("in.wav"), test_tones(1000, 1, 8000), 1, 8000, WavEncoding::pcm_s16);
    const std::string fifo = dir.file("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = test_support::start_process({sigkit_path(), "convert", fifo, dir.file("out.wav")});
    const int writer = open(fifo.c_str(), O_WRONLY);  // waits for the command to open it
    ASSERT_GE(writer, 0);
    const test_support::Bytes head = read_file(dir.file("in.wav"));
    ASSERT_EQ(write(writer, head.data(), 1000), 1000);  // the header and part of the data; more never comes
    for (int i = 0; i < 2000 && folder_names(dir.path()).size() < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(folder_names(dir.path()).size(), 3u) << "no temporary file appeared";
    kill(pid, SIGINT);
    const ProcessResult r = test_support::wait_process(pid);
    close(writer);
    EXPECT_EQ(r.exit_code, 130);
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"in.fifo", "in.wav"}));
}

}  // namespace
