// Standard input and output, devices, and files that cannot be read or
// written: the pipe paths give the doubles of the file paths, and every
// failure is one line naming the file and the reason, with nothing left
// under the output's name.

#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sigkit/sigkit.hpp"
#include "tests/command/command_support.hpp"
#include "tests/support/files.hpp"

namespace {

using namespace command_test;
using sigkit::SampleEncoding;
using test_support::read_file;
using test_support::TempDir;

std::string as_text(const std::vector<unsigned char>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(CommandPipes, EachOperationThroughPipesGivesTheDoublesOfItsFileRun) {
    NEEDS_SNDFILE();
    TempDir dir;
    write_signal(dir.file("in.wav"), test_tones(40000, 2, 32000), 2, 32000, SampleEncoding::pcm_s24);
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
    write_signal(dir.file("in.wav"), test_tones(3000, 1, 8000), 1, 8000, SampleEncoding::pcm_s16);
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
    write_signal(dir.file("in.wav"), x, 2, 8000, SampleEncoding::pcm_s16);
    test_support::Bytes bytes = read_file(dir.file("in.wav"));
    bytes.resize(bytes.size() - 1001);  // 250 frames and a byte gone
    test_support::write_file(dir.file("short.wav"), bytes);
    const ProcessResult r = run_sigkit({"convert", dir.file("short.wav"), dir.file("out.wav")});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "sigkit convert: " + dir.file("short.wav") +
                         ": warning: the file ends before the data its header declares; its 749 complete frames "
                         "were used\n");
    EXPECT_EQ(read_file(dir.file("out.wav")),
              write_wav_bytes(std::vector<double>(x.begin(), x.begin() + 749 * 2), 2, 8000, SampleEncoding::pcm_s16));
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
    write_signal(dir.file("in.wav"), test_tones(1000, 2, 8000), 2, 8000, SampleEncoding::pcm_s16);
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
        {{"convert", dir.file("text.wav"), dir.file("out.wav")}, {dir.file("text.wav"), "layout its format requires"}},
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

// A folder where this process cannot create a file, and the system's
// reason: one made read-only, or for root (whom permissions do not stop)
// /sys, which refuses as its mount says (read-only: EROFS; else EACCES).
struct Unwritable {
    std::string folder;
    std::string reason;
};

Unwritable unwritable_folder(const TempDir& dir) {
    std::string folder = dir.file("read-only");
    mkdir(folder.c_str(), 0555);
    for (int attempt = 0; attempt < 2; ++attempt, folder = "/sys") {
        const std::string probe = folder + "/probe.wav";
        const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) return {folder, std::strerror(errno)};
        close(fd);
        unlink(probe.c_str());
    }
    ADD_FAILURE() << "no folder here refuses a new file";
    return {};
}

// The workers of a batch fail their files at once, so the lines come in
// either order: they are compared as a set.
TEST(CommandFiles, AnUnwritableFolderFailsEachFileWithTheSystemsReason) {
    TempDir dir;
    const Unwritable unwritable = unwritable_folder(dir);
    const std::string& folder = unwritable.folder;
    ASSERT_FALSE(folder.empty());
    write_signal(dir.file("a.wav"), test_tones(100, 1, 8000), 1, 8000, SampleEncoding::pcm_s16);
    write_signal(dir.file("b.wav"), test_tones(100, 1, 8000), 1, 8000, SampleEncoding::pcm_s16);
    EXPECT_TRUE(failed_with(run_sigkit({"convert", dir.file("a.wav"), folder + "/a.wav"}), 1,
                            {dir.file("a.wav"), "cannot create a file in " + folder + ": " + unwritable.reason}));
    const ProcessResult batch =
        run_sigkit({"convert", dir.file("a.wav"), dir.file("b.wav"), "-o", folder, "--jobs", "2"});
    EXPECT_EQ(batch.exit_code, 1);
    std::multiset<std::string> lines;
    std::istringstream err(batch.err);
    for (std::string line; std::getline(err, line);) lines.insert(line);
    const std::string cannot = ": cannot create a file in " + folder + ": " + unwritable.reason;
    EXPECT_EQ(lines, (std::multiset<std::string>{"sigkit convert: " + dir.file("a.wav") + cannot,
                                                 "sigkit convert: " + dir.file("b.wav") + cannot}))
        << batch.err;
    EXPECT_EQ(batch.out.substr(0, batch.out.find(';')),
              "sigkit convert: 2 files: 0 written, 0 skipped (output exists), 2 failed");
}

// Names relative to the working folder, bare and with folders, for IN, OUT
// and --output-dir: each output lands where its name says, and the
// temporary file is made in the output's own folder (seen while the input
// still arrives through a FIFO); nothing else is left anywhere.
TEST(CommandFiles, RelativeNamesAreTakenFromTheWorkingFolder) {
    TempDir dir;
    const std::vector<double> x = test_tones(300, 2, 8000);
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    write_signal(dir.file("in.wav"), x, 2, 8000, SampleEncoding::pcm_s16);
    write_signal(dir.file("sub/s.wav"), x, 2, 8000, SampleEncoding::pcm_s16);
    const test_support::Bytes copy = write_wav_bytes(x, 2, 8000, SampleEncoding::pcm_s16);
    ProcessOptions top, in_sub;
    top.working_directory = dir.path();
    in_sub.working_directory = dir.file("sub");
    struct Case {
        const ProcessOptions* where;
        std::vector<std::string> args;
        std::vector<std::string> outputs;  // from dir
    };
    const Case cases[] = {
        {&top, {"convert", "in.wav", "c.wav"}, {"c.wav"}},
        {&top, {"convert", "sub/s.wav", "sub/c.wav"}, {"sub/c.wav"}},
        {&in_sub, {"convert", "../in.wav", "../up.wav"}, {"up.wav"}},
        {&top, {"filter", "in.wav", "sub/../f.wav", "lowpass", "1000"}, {"f.wav"}},
        {&in_sub, {"filter", "s.wav", "f.wav", "highpass", "1000", "--order", "2"}, {"sub/f.wav"}},
        {&top, {"resample", "./in.wav", "r.wav", "--rate", "16000"}, {"r.wav"}},
        {&in_sub, {"resample", "s.wav", "r.wav", "--rate", "8000"}, {"sub/r.wav"}},
        {&top, {"convert", "in.wav", "sub/s.wav", "-o", "batch", "--quiet"}, {"batch/in.wav", "batch/s.wav"}},
        {&in_sub, {"resample", "s.wav", "../in.wav", "-o", "../deep/er", "-r", "8000", "-q"},
         {"deep/er/s.wav", "deep/er/in.wav"}},
        {&in_sub, {"convert", "s.wav", "-o", ".", "--overwrite", "-q"}, {"sub/s.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where->working_directory + ": " + c.args[0] + " " + c.args[1] + " " + c.args[2]);
        EXPECT_TRUE(succeeded(run_sigkit(c.args, *c.where)));
        for (const std::string& output : c.outputs) {
            const test_support::Bytes bytes = read_file(dir.file(output));
            if (c.args[0] == "convert") {
                EXPECT_EQ(bytes, copy) << output;
            }
            if (c.args[0] != "resample") {
                EXPECT_EQ(read_signal(dir.file(output)).samples.size(), x.size());
            }
        }
    }
    EXPECT_EQ(folder_names(dir.path()),
              (std::vector<std::string>{"batch", "c.wav", "deep", "f.wav", "in.wav", "r.wav", "sub", "up.wav"}));
    EXPECT_EQ(folder_names(dir.file("sub")), (std::vector<std::string>{"c.wav", "f.wav", "r.wav", "s.wav"}));
    EXPECT_EQ(folder_names(dir.file("batch")), (std::vector<std::string>{"in.wav", "s.wav"}));
    EXPECT_EQ(folder_names(dir.file("deep/er")), (std::vector<std::string>{"in.wav", "s.wav"}));

    // Where the temporary file is made: OUT's folder, not the working one.
    const std::string fifo = dir.file("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = test_support::start_process({sigkit_path(), "convert", "in.fifo", "sub/late.wav"}, top);
    const int writer = open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(write(writer, copy.data(), 100), 100);
    for (int i = 0; i < 2000 && folder_names(dir.file("sub")).size() < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::vector<std::string> during = folder_names(dir.file("sub"));
    ASSERT_EQ(during.size(), 5u) << "no temporary file appeared in sub";
    EXPECT_EQ(during[0].rfind(".late.wav.sigkit-", 0), 0u) << during[0];
    EXPECT_EQ(folder_names(dir.path()).size(), 9u) << "a file appeared in the working folder";
    ASSERT_EQ(write(writer, copy.data() + 100, copy.size() - 100), static_cast<ssize_t>(copy.size() - 100));
    close(writer);
    EXPECT_EQ(test_support::wait_process(pid).exit_code, 0);
    EXPECT_EQ(read_file(dir.file("sub/late.wav")), copy);
    EXPECT_EQ(folder_names(dir.file("sub")), (std::vector<std::string>{"c.wav", "f.wav", "late.wav", "r.wav", "s.wav"}));
}

// The last steps of an output fail: its writes past a file size limit
// (EFBIG), and the rename onto a name that became a folder while the input
// arrived. Each is reported with the system's reason and leaves nothing.
TEST(CommandFiles, AFailedWriteOrRenameOfTheFinishedFileGivesTheSystemsReason) {
    TempDir dir;
    const std::vector<double> x = test_tones(20000, 2, 8000);
    write_signal(dir.file("in.wav"), x, 2, 8000, SampleEncoding::pcm_s16);
    const test_support::Bytes bytes = read_file(dir.file("in.wav"));
    ProcessOptions limited;
    limited.file_size_limit = bytes.size() - 10;  // all but the last few bytes fit
    EXPECT_TRUE(failed_with(run_sigkit({"convert", dir.file("in.wav"), dir.file("out.wav")}, limited), 1,
                            {dir.file("in.wav"), "cannot write " + dir.file("out.wav"), std::strerror(EFBIG)}));
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"in.wav"});

    const std::string fifo = dir.file("in.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string out = dir.file("out.wav");
    std::thread feeder([&] {
        const int writer = open(fifo.c_str(), O_WRONLY);  // waits for the command to open it
        if (writer < 0) return;
        (void)!write(writer, bytes.data(), 1000);
        // The command checked OUT before reading; now its name becomes a
        // folder that holds a file, which no rename replaces.
        for (int i = 0; i < 2000 && folder_names(dir.path()).size() < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        mkdir(out.c_str(), 0755);
        test_support::write_file(out + "/keep", test_support::bytes_of({1}));
        (void)!write(writer, bytes.data() + 1000, bytes.size() - 1000);
        close(writer);
    });
    const ProcessResult r = run_sigkit({"convert", fifo, out, "--overwrite"});
    feeder.join();
    EXPECT_TRUE(failed_with(r, 1, {"cannot rename the finished file to " + out, std::strerror(EISDIR)}));
    EXPECT_EQ(folder_names(dir.path()), (std::vector<std::string>{"in.fifo", "in.wav", "out.wav"}));
    EXPECT_EQ(folder_names(out), std::vector<std::string>{"keep"});
}

// An interrupt (Ctrl-C) while the input is still arriving: the temporary
// file goes, nothing takes the output's name, and the status is 130.
TEST(CommandFiles, AnInterruptRemovesTheTemporaryFileAndExitsWith130) {
    TempDir dir;
    write_signal(dir.file("in.wav"), test_tones(1000, 1, 8000), 1, 8000, SampleEncoding::pcm_s16);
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
