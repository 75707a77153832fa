/*
 * Turns one input into one output. run_job checks the output path, opens the input, sets up the
 * channel mapper and the transform, and, to normalize, runs a measuring pass before the writing
 * one. Both passes share run_pass, which pulls blocks from the reader and pushes them through
 * mapper and transform into a sink; the sink decides whether frames are measured or written.
 * Destination stands behind the writer and gives the bytes their final place, so it is finished
 * after the writer has closed.
 */
#include "job.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "console.hpp"
#include "interrupt.hpp"
#include "metadata.hpp"
#include "output_file.hpp"
#include "output_format.hpp"
#include "signal_options.hpp"
#include "signal_stages.hpp"

namespace sigkit_command {

namespace {

JobOutcome failed(std::string reason) { return {JobOutcome::Kind::failed, std::move(reason), {}}; }
JobOutcome refused(std::string reason) { return {JobOutcome::Kind::refused, std::move(reason), {}}; }
JobOutcome skipped(std::string reason) { return {JobOutcome::Kind::skipped, std::move(reason), {}}; }
JobOutcome interrupted() { return {JobOutcome::Kind::interrupted, "interrupted", {}}; }

// For these statuses errno holds the system's reason. With another status it may be left from an
// unrelated call, so wav_failure leaves it out of the message.
bool carries_errno(sigkit::Status status) {
    return status == sigkit::Status::open_failed || status == sigkit::Status::read_failed ||
           status == sigkit::Status::write_failed;
}

/// Writes the transform's output frames into the output's writer.
class WriterSink final : public FrameSink {
public:
    explicit WriterSink(sigkit::AudioWriter* writer) : writer_(writer) {}
    // errno is copied right after the failed write, before a later call can change it. run_job has
    // to ask status() once the pass is over, because run_pass does not return this failure.
    bool put(const double* samples, int64_t frames) override {
        if (frames == 0) return true;
        const sigkit::Status st = writer_->write(samples, frames);
        if (st == sigkit::Status::ok) return true;
        status_ = st;
        error_number_ = errno;
        return false;
    }
    sigkit::Status status() const { return status_; }
    int error_number() const { return error_number_; }

private:
    sigkit::AudioWriter* writer_;
    sigkit::Status status_ = sigkit::Status::ok;
    int error_number_ = 0;
};

/// Where the output's bytes go: standard output, a device or FIFO written
/// in place, or a temporary file renamed at the end.
class Destination {
public:
    // Closes a device that an early return left open. A temporary file needs nothing here:
    // OutputFile's own destructor abandons it, which removes it.
    ~Destination() {
        if (device_) std::fclose(device_);
    }

    bool open(const Job& job, PathState state, std::string* error) {
        if (job.output == "-") {
            stream_ = stdout;
        } else if (state == PathState::stream_device) {
            device_ = open_stream_device(job.output, error);
            stream_ = device_;
        } else if (file_.create(job.output, error)) {
            stream_ = file_.stream();
        }
        return stream_ != nullptr;
    }

    std::FILE* stream() const { return stream_; }

    /// After the writer's close: the file in place, or the device closed.
    OutputFile::Commit finish(const Job& job, bool replace, bool sync_folder, std::string* error) {
        if (stream_ == file_.stream()) return file_.commit(replace, sync_folder, error);
        if (device_) {
            // fclose writes out what is still buffered, so a write error can first show here.
            // device_ is cleared before the result is looked at, or the destructor would close it
            // a second time.
            const int closed = std::fclose(device_);
            device_ = nullptr;
            if (closed != 0) {
                *error = "cannot write " + printable(job.output) + ": " + system_message(errno);
                return OutputFile::Commit::failed;
            }
        }
        return OutputFile::Commit::done;
    }

private:
    OutputFile file_;
    std::FILE* device_ = nullptr;
    std::FILE* stream_ = nullptr;
};

std::string format_tag_text(uint16_t tag) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", tag);
    return text;
}

}  // namespace

// An error_number of 0 means no system reason is known, and the status message then stands alone.
std::string wav_failure(sigkit::Status status, int error_number) {
    std::string text = sigkit::status_message(status);
    if (carries_errno(status) && error_number != 0) text += " (" + system_message(error_number) + ")";
    return text;
}

namespace {

/// Where a pass reports the input bytes it has read (the second pass of
/// --normalize, or the only one), or nothing (a first pass).
struct PassProgress {
    Progress* progress = nullptr;
    double bytes_per_frame = 0;
    uint64_t reported = 0;
};

/// One pass over an input: every block read, its channels changed, the
/// transform run, the output frames handed to `sink`. "" when the whole
/// input went through (with *truncated_warning set for a short input),
/// else why not ("interrupted" after an interrupt); a failure of the sink
/// stops the pass with "" (the sink keeps it).
std::string run_pass(sigkit::AudioReader& reader, const sigkit::ChannelMapper* mapper, Transform& transform,
                     FrameSink& sink, Workspace& workspace, PassProgress* report, std::string* truncated_warning) {
    const int32_t channels = reader.info().channel_count;
    const int64_t block = block_frames(channels);
    std::vector<double>& samples = workspace.input;
    // The buffer belongs to the workspace and is never shrunk here, so a later job with the same
    // or a smaller need allocates nothing for it. It counts samples, not frames: 1,000 stereo
    // frames take 2,000 doubles.
    if (samples.size() < static_cast<std::size_t>(block * channels)) {
        samples.resize(static_cast<std::size_t>(block * channels));
    }
    std::vector<double> mapped;
    if (mapper) mapped.resize(static_cast<std::size_t>(block * mapper->output_channels()));
    double frames_read = 0;
    for (;;) {
        if (interrupt_signal() != 0) return "interrupted";
        int64_t got = 0;
        const sigkit::Status st = reader.read(samples.data(), block, &got);
        // Asked again before the status is looked at, so a signal that arrives during a slow read
        // counts as an interrupt and not as a read error or the end of the input.
        if (interrupt_signal() != 0) return "interrupted";
        if (st != sigkit::Status::ok && st != sigkit::Status::data_truncated) {
            return "cannot read it: " + wav_failure(st, errno);
        }
        frames_read += static_cast<double>(got);
        if (report->progress) {
            // The running total is rounded down, not the block, so fractions are not lost. At 0.5
            // bytes per frame, three blocks of 3 frames give totals of 1, 3 and 4 and add 1, 2 and
            // 1; rounding the blocks one by one would add 1 three times.
            const auto bytes_now = static_cast<uint64_t>(frames_read * report->bytes_per_frame);
            report->progress->add_bytes(bytes_now - report->reported);
            report->reported = bytes_now;
        }
        const double* frames = samples.data();
        if (mapper && got > 0) {
            int64_t made = 0;
            // Room for every frame and valid arguments: the mapper cannot fail here.
            (void)mapper->process(samples.data(), got, mapped.data(), block, &made);
            frames = mapped.data();
        }
        // A false result has two sources. If the transform itself failed, failure() says why; if
        // the sink refused the frames, failure() is empty and the caller finds the reason in the
        // sink.
        if (got > 0 && !transform.process(frames, got, sink)) return transform.failure();
        // Truncated data is not an error: the frames that came with this status have already gone
        // through the transform, and the pass ends as usual with finish().
        if (st == sigkit::Status::data_truncated) {
            *truncated_warning = "the file ends before the data its header declares; its " +
                                 std::to_string(static_cast<int64_t>(frames_read)) + " complete frames were used";
            break;
        }
        // A block that is not full marks the end of the input. With blocks of 1,000 frames, an
        // input of 2,000 takes a third read, which gets 0 frames and ends the loop.
        if (got < block) break;
    }
    if (transform.failure().empty()) (void)transform.finish(sink);
    return transform.failure();
}

sigkit::Status open_input(sigkit::AudioReader* reader, const Job& job) {
    return job.input == "-" ? reader->open(stdin) : reader->open(job.input.c_str());
}

}  // namespace

// The order matters: the output is created after the input, the channels, the transform and the
// gain are settled, so a failure in those leaves no temporary file behind. From then on, a return
// without finish() lets Destination's destructor clean up.
JobOutcome run_job(const Job& job, const Settings& settings, bool batch, Progress& progress, Workspace& workspace) {
    const std::string out_name = job.output == "-" ? "standard output" : printable(job.output);
    const PathState state = job.output == "-" ? PathState::absent : path_state(job.output);
    if (state == PathState::folder) return failed(out_name + " is a folder");
    if (state == PathState::stream_device && batch) {
        return failed(out_name + " is a device or a FIFO; a batch writes only files");
    }
    // An early check that saves the work. A name taken later, while the job runs, is caught in
    // finish(), whose rename does not replace without --overwrite.
    if (state == PathState::exists && !settings.overwrite) {
        return batch ? skipped("the output exists") : failed(out_name + " exists (--overwrite replaces it)");
    }

    sigkit::AudioReader reader;
    const sigkit::Status open_status = open_input(&reader, job);
    if (open_status != sigkit::Status::ok) return failed("cannot read it: " + wav_failure(open_status, errno));
    // A copy: --normalize opens the input again for its second pass.
    const sigkit::AudioInfo info = reader.info();
    // The reader opens such a file without an error, so the encoding has to be tested here, before
    // any block is read.
    if (info.format == sigkit::AudioFormat::wav && info.encoding == sigkit::WavEncoding::unsupported) {
        return failed("cannot read it: an encoding sigkit does not decode (format tag " +
                      format_tag_text(info.wav.sub_format_tag) + ")");
    }
    // Standard input to standard output: the output's format is the input's.
    if (std::string why = pipe_refusal(job.output, output_format(job, settings, info.format)); !why.empty()) {
        return refused(why);
    }

    std::string error;
    // An empty mapping means the channels stay as they are: no mapper is created, and run_pass
    // gets a null pointer.
    std::optional<sigkit::ChannelMapping> mapping;
    if (!channel_mapping_for(settings.signal, info.channel_count, &mapping, &error)) return failed(error);
    sigkit::ChannelMapper mapper;
    if (mapping && mapper.create(info.channel_count, &*mapping) != sigkit::Status::ok) {
        return failed("cannot change its channels");
    }
    const int32_t channels = mapping ? mapper.output_channels() : info.channel_count;
    // Averaging two or more channels can give values between the input's integer steps (3 and 4
    // give 3.5), which matters to the choice of dither below. A single channel averaged stays as
    // it was.
    const bool averaged = mapping && mapping->mix == sigkit::ChannelMix::average && info.channel_count > 1;

    std::unique_ptr<Transform> transform = make_transform(settings, info.sample_rate, channels, workspace, &error);
    if (!transform) return failed(error);

    // Progress in input bytes read (twice with --normalize): a WAV file's
    // from its block size, a compressed file's from its size over its frame
    // count where both are known.
    const uint64_t input_size = regular_file_size(job.input);
    // Stays 0 when neither case below applies; a pass then adds no bytes as it reads, and the
    // whole input size is added after it.
    double bytes_per_frame = 0;
    if (info.format == sigkit::AudioFormat::wav) {
        // Divided as doubles because the result can be a fraction. 16-bit stereo PCM has 4 bytes
        // and 1 frame a block, so 4; a compressed block of 1,024 bytes and 2,041 frames gives
        // about 0.502.
        bytes_per_frame = static_cast<double>(info.wav.block_align) / info.wav.samples_per_block;
    } else if (info.frame_count > 0) {
        bytes_per_frame = static_cast<double>(input_size) / static_cast<double>(info.frame_count);
    }

    // The gain: --gain, or --normalize's from a first pass over the input.
    double gain = settings.signal.gain_db ? gain_of_db(*settings.signal.gain_db) : 1.0;
    std::vector<std::string> warnings;
    if (settings.signal.normalize != NormalizeKind::none) {
        MeasureSink measure;
        // Measures what the transform puts out, at its rate and with the mapped channels, because
        // the steps before the gain can change the level.
        if (!measure.open(settings.signal.normalize, transform->output_rate(), channels, &error)) return failed(error);
        PassProgress first{&progress, bytes_per_frame, 0};
        // Not turned into a warning: the writing pass reads the input again and fills its own, so
        // the user is told once.
        std::string truncated;
        error = run_pass(reader, mapping ? &mapper : nullptr, *transform, measure, workspace, &first, &truncated);
        // This word is a signal shared with run_pass, here and after the second pass. Changed in
        // one place alone, an interrupt would be reported as a failure.
        if (error == "interrupted") return interrupted();
        if (!error.empty()) return failed(error);
        // Headers and other bytes outside the audio belong to no frame. A WAV file of 1,044 bytes
        // with 1,000 bytes of audio reports 1,000 in the pass and the other 44 here. The test
        // keeps the unsigned subtraction from wrapping.
        if (input_size > first.reported) progress.add_bytes(input_size - first.reported);
        std::string why;
        if (!measure.gain_to(settings.signal.normalize_target, &gain, &why)) {
            warnings.push_back("not normalized: " + why + "; written without a gain");
        }
        // The second pass starts afresh: the input opened again, a new
        // transform (the same doubles as the first).
        transform.reset();
        reader.close();
        const sigkit::Status again = open_input(&reader, job);
        if (again != sigkit::Status::ok) return failed("cannot read it again: " + wav_failure(again, errno));
        // The mapper and the transform are set up from the first open's channel count and rate, so
        // a file replaced since then by one of another shape cannot go through them.
        if (reader.info().channel_count != info.channel_count || reader.info().sample_rate != info.sample_rate) {
            return failed("it changed between the measuring pass and the writing one");
        }
        transform = make_transform(settings, info.sample_rate, channels, workspace, &error);
        if (!transform) return failed(error);
    }

    const sigkit::AudioFormat format = output_format(job, settings, info.format);
    sigkit::AudioInfo output_shape = info;
    output_shape.channel_count = channels;
    const sigkit::WavEncoding encoding = output_encoding(settings, format, output_shape);

    Destination destination;
    if (!destination.open(job, state, &error)) return failed(error);
    sigkit::AudioWriteOptions writer_options;
    if (settings.rf64_threshold) writer_options.wav.rf64_threshold = *settings.rf64_threshold;
    const CarriedMetadata carried = carry_metadata(reader.metadata(), settings, format, info.sample_rate,
                                                   transform->output_rate(), info.frame_count);
    if (!carried.metadata.empty()) writer_options.wav.metadata = writer_options.metadata = &carried.metadata;
    writer_options.dither = output_dither(settings, info, encoding, averaged, gain);
    // Declared after destination and carried, so it is destroyed before them: on an early return
    // the stream and the metadata it was given still exist.
    sigkit::AudioWriter writer;
    const sigkit::Status writer_status =
        writer.open(destination.stream(), format, encoding, transform->output_rate(), channels, writer_options);
    if (writer_status != sigkit::Status::ok) {
        const std::string in_what = format == sigkit::AudioFormat::wav
                                        ? std::string(sigkit::wav_encoding_name(encoding))
                                        : std::string(sigkit::audio_format_name(format)) + " " +
                                              sigkit::wav_encoding_name(encoding);
        return failed("cannot write " + out_name + " in " + in_what + ": " + wav_failure(writer_status, errno));
    }

    // The loop: a block read, transformed, written; nothing grows.
    PassProgress report{&progress, bytes_per_frame, 0};
    WriterSink sink(&writer);
    // Frames go from the transform to gained, on to sink and into the writer. A write error is
    // therefore looked up in sink, behind the gain.
    GainSink gained(sink, gain, channels);
    std::string truncated;
    error = run_pass(reader, mapping ? &mapper : nullptr, *transform, gained, workspace, &report, &truncated);
    if (error == "interrupted") return interrupted();
    if (!error.empty()) return failed(error);
    if (!truncated.empty()) warnings.insert(warnings.begin(), truncated);
    const int64_t clipped = writer.clipped_samples();
    // quiet silences this warning alone; those about a short input or a missing normalization are
    // still returned.
    if (clipped > 0 && !settings.quiet) {
        warnings.push_back(out_name + ": " + std::to_string(clipped) + (clipped == 1 ? " sample" : " samples") +
                           " clipped (peak " + dbfs_text(writer.input_peak()) + ")");
    }
    // The writer is closed in every case; its status reports a write
    // failure of any earlier call too.
    const sigkit::Status closed = writer.close();
    // Saved at once, because building the messages below makes calls that can change errno.
    const int close_errno = errno;
    if (sink.status() != sigkit::Status::ok || closed != sigkit::Status::ok) {
        // A write that failed during the pass goes first, with the errno kept at that moment.
        // close() reports such a failure too, but by then errno may belong to something else.
        const bool early = sink.status() != sigkit::Status::ok;
        return failed("cannot write " + out_name + ": " +
                      wav_failure(early ? sink.status() : closed, early ? sink.error_number() : close_errno));
    }
    // A batch syncs its folder once, at the end.
    switch (destination.finish(job, settings.overwrite, !batch, &error)) {
        case OutputFile::Commit::done: break;
        case OutputFile::Commit::exists:
            return batch ? skipped("the output appeared while it was written")
                         : failed(out_name + " appeared while it was written; not replaced");
        case OutputFile::Commit::failed: return failed(error);
    }
    if (input_size > report.reported) progress.add_bytes(input_size - report.reported);
    // Printed once the output is in place, so a failed job leaves no note about a file that does
    // not exist.
    if (!carried.note.empty()) print_line("note: " + out_name + ": " + carried.note);
    return {JobOutcome::Kind::written, {}, warnings};
}

}  // namespace sigkit_command
