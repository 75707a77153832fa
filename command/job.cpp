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

std::string file_failure(sigkit::Status status, int error_number) {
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
        if (interrupt_signal() != 0) return "interrupted";
        if (st != sigkit::Status::ok && st != sigkit::Status::data_truncated) {
            return "cannot read it: " + file_failure(st, errno);
        }
        frames_read += static_cast<double>(got);
        if (report->progress) {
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
        if (got > 0 && !transform.process(frames, got, sink)) return transform.failure();
        if (st == sigkit::Status::data_truncated) {
            *truncated_warning = "the file ends before the data its header declares; its " +
                                 std::to_string(static_cast<int64_t>(frames_read)) + " complete frames were used";
            break;
        }
        if (got < block) break;
    }
    if (transform.failure().empty()) (void)transform.finish(sink);
    return transform.failure();
}

sigkit::Status open_input(sigkit::AudioReader* reader, const Job& job) {
    return job.input == "-" ? reader->open(stdin) : reader->open(job.input.c_str());
}

/// The output's name in messages and what its path holds before the job.
struct OutputPlace {
    std::string name;
    PathState state = PathState::absent;
};

/// Whether the job may write where it is asked to: not into a folder, not
/// into a device or FIFO in a batch, not over a file that exists unless
/// --overwrite says so (in a batch such an output is skipped). Nothing when
/// it may.
std::optional<JobOutcome> check_output(const Job& job, const Settings& settings, bool batch, OutputPlace* place) {
    place->name = job.output == "-" ? "standard output" : printable(job.output);
    place->state = job.output == "-" ? PathState::absent : path_state(job.output);
    const std::string& out_name = place->name;
    if (place->state == PathState::folder) return failed(out_name + " is a folder");
    if (place->state == PathState::stream_device && batch) {
        return failed(out_name + " is a device or a FIFO; a batch writes only files");
    }
    if (place->state == PathState::exists && !settings.overwrite) {
        return batch ? skipped("the output exists") : failed(out_name + " exists (--overwrite replaces it)");
    }
    return std::nullopt;
}

/// The open input and what the job makes of its shape.
struct JobInput {
    sigkit::AudioReader reader;
    // A copy: --normalize opens the input again for its second pass.
    sigkit::AudioInfo info;
    std::optional<sigkit::ChannelMapping> mapping;
    sigkit::ChannelMapper mapper;
    int32_t channels = 0;   // after the mapping
    bool averaged = false;  // channels mixed down by their average
    uint64_t size = 0;      // bytes, 0 when not a regular file
    // Progress in input bytes read (twice with --normalize): a WAV file's
    // from its block size, a compressed file's from its size over its frame
    // count where both are known; 0 reports nothing.
    double bytes_per_frame = 0;

    const sigkit::ChannelMapper* mapper_in_use() const { return mapping ? &mapper : nullptr; }
};

/// Opens the input, refuses what the job cannot do with it (an encoding
/// not decoded, a pipe to a pipe in a format that needs seeking), and sets
/// up the channel mapping. Nothing when the input is ready.
std::optional<JobOutcome> open_job_input(const Job& job, const Settings& settings, JobInput* input) {
    const sigkit::Status open_status = open_input(&input->reader, job);
    if (open_status != sigkit::Status::ok) return failed("cannot read it: " + file_failure(open_status, errno));
    input->info = input->reader.info();
    const sigkit::AudioInfo& info = input->info;
    if (info.format == sigkit::AudioFormat::wav && info.encoding == sigkit::SampleEncoding::unsupported) {
        return failed("cannot read it: an encoding sigkit does not decode (format tag " +
                      format_tag_text(info.wav.sub_format_tag) + ")");
    }
    // Standard input to standard output: the output's format is the input's.
    if (std::string why = pipe_refusal(job.output, output_format(job, settings, info.format)); !why.empty()) {
        return refused(why);
    }

    std::string error;
    if (!channel_mapping_for(settings.signal, info.channel_count, &input->mapping, &error)) return failed(error);
    if (input->mapping && input->mapper.create(info.channel_count, &*input->mapping) != sigkit::Status::ok) {
        return failed("cannot change its channels");
    }
    input->channels = input->mapping ? input->mapper.output_channels() : info.channel_count;
    input->averaged = input->mapping && input->mapping->mix == sigkit::ChannelMix::average && info.channel_count > 1;

    input->size = regular_file_size(job.input);
    if (info.format == sigkit::AudioFormat::wav) {
        input->bytes_per_frame = static_cast<double>(info.wav.block_align) / info.wav.samples_per_block;
    } else if (info.frame_count > 0) {
        input->bytes_per_frame = static_cast<double>(input->size) / static_cast<double>(info.frame_count);
    }
    return std::nullopt;
}

/// The gain: --gain's, or --normalize's from a first pass over the input
/// through `*transform`; then the input is opened again and `*transform`
/// made afresh (the same doubles as the first) for the writing pass. A gain
/// the measure cannot give leaves 1 and a warning. Nothing on success.
std::optional<JobOutcome> find_gain(const Job& job, const Settings& settings, Progress& progress,
                                    Workspace& workspace, JobInput* input, std::unique_ptr<Transform>* transform,
                                    double* gain, std::vector<std::string>* warnings) {
    *gain = settings.signal.gain_db ? gain_of_db(*settings.signal.gain_db) : 1.0;
    if (settings.signal.normalize == NormalizeKind::none) return std::nullopt;

    std::string error;
    MeasureSink measure;
    if (!measure.open(settings.signal.normalize, (*transform)->output_rate(), input->channels, &error)) {
        return failed(error);
    }
    PassProgress first{&progress, input->bytes_per_frame, 0};
    std::string truncated;
    error = run_pass(input->reader, input->mapper_in_use(), **transform, measure, workspace, &first, &truncated);
    if (error == "interrupted") return interrupted();
    if (!error.empty()) return failed(error);
    if (input->size > first.reported) progress.add_bytes(input->size - first.reported);
    std::string why;
    if (!measure.gain_to(settings.signal.normalize_target, gain, &why)) {
        warnings->push_back("not normalized: " + why + "; written without a gain");
    }

    transform->reset();
    input->reader.close();
    const sigkit::Status again = open_input(&input->reader, job);
    if (again != sigkit::Status::ok) return failed("cannot read it again: " + file_failure(again, errno));
    const sigkit::AudioInfo& info = input->info;
    if (input->reader.info().channel_count != info.channel_count ||
        input->reader.info().sample_rate != info.sample_rate) {
        return failed("it changed between the measuring pass and the writing one");
    }
    *transform = make_transform(settings, info.sample_rate, input->channels, workspace, &error);
    if (!*transform) return failed(error);
    return std::nullopt;
}

/// The output on its way: where its bytes go, the metadata it carries (the
/// writer reads it until it is closed) and the writer.
struct JobOutput {
    Destination destination;
    CarriedMetadata carried;
    sigkit::AudioWriter writer;
};

/// Opens the destination and the writer in the output's format and
/// encoding, with the input's metadata as the settings carry it and the
/// dither the output needs. Nothing on success.
std::optional<JobOutcome> open_job_output(const Job& job, const Settings& settings, const OutputPlace& place,
                                          const JobInput& input, int32_t output_rate, double gain,
                                          JobOutput* output) {
    const sigkit::AudioInfo& info = input.info;
    const sigkit::AudioFormat format = output_format(job, settings, info.format);
    sigkit::AudioInfo output_shape = info;
    output_shape.channel_count = input.channels;
    const sigkit::SampleEncoding encoding = output_encoding(settings, format, output_shape);

    std::string error;
    if (!output->destination.open(job, place.state, &error)) return failed(error);
    sigkit::AudioWriteOptions writer_options;
    if (settings.rf64_threshold) writer_options.wav.rf64_threshold = *settings.rf64_threshold;
    output->carried = carry_metadata(input.reader.metadata(), settings, format, info.sample_rate, output_rate,
                                     info.frame_count);
    if (!output->carried.metadata.empty()) {
        writer_options.wav.metadata = writer_options.metadata = &output->carried.metadata;
    }
    writer_options.dither = output_dither(settings, info, encoding, input.averaged, gain);
    const sigkit::Status writer_status = output->writer.open(output->destination.stream(), format, encoding,
                                                             output_rate, input.channels, writer_options);
    if (writer_status != sigkit::Status::ok) {
        const std::string in_what = format == sigkit::AudioFormat::wav
                                        ? std::string(sigkit::sample_encoding_name(encoding))
                                        : std::string(sigkit::audio_format_name(format)) + " " +
                                              sigkit::sample_encoding_name(encoding);
        return failed("cannot write " + place.name + " in " + in_what + ": " + file_failure(writer_status, errno));
    }
    return std::nullopt;
}

/// The writing pass: a block read, transformed, given the gain, written
/// (nothing grows); then the writer closed and the output put in place.
JobOutcome write_output(const Job& job, const Settings& settings, bool batch, const OutputPlace& place,
                        Progress& progress, Workspace& workspace, JobInput& input, Transform& transform,
                        double gain, JobOutput& output, std::vector<std::string> warnings) {
    const std::string& out_name = place.name;
    PassProgress report{&progress, input.bytes_per_frame, 0};
    WriterSink sink(&output.writer);
    GainSink gained(sink, gain, input.channels);
    std::string truncated;
    std::string error =
        run_pass(input.reader, input.mapper_in_use(), transform, gained, workspace, &report, &truncated);
    if (error == "interrupted") return interrupted();
    if (!error.empty()) return failed(error);
    if (!truncated.empty()) warnings.insert(warnings.begin(), truncated);
    const int64_t clipped = output.writer.clipped_samples();
    if (clipped > 0 && !settings.quiet) {
        warnings.push_back(out_name + ": " + std::to_string(clipped) + (clipped == 1 ? " sample" : " samples") +
                           " clipped (peak " + dbfs_text(output.writer.input_peak()) + ")");
    }
    // The writer is closed in every case; its status reports a write
    // failure of any earlier call too.
    const sigkit::Status closed = output.writer.close();
    const int close_errno = errno;
    if (sink.status() != sigkit::Status::ok || closed != sigkit::Status::ok) {
        const bool early = sink.status() != sigkit::Status::ok;
        return failed("cannot write " + out_name + ": " +
                      file_failure(early ? sink.status() : closed, early ? sink.error_number() : close_errno));
    }
    // A batch syncs its folder once, at the end.
    switch (output.destination.finish(job, settings.overwrite, !batch, &error)) {
        case OutputFile::Commit::done: break;
        case OutputFile::Commit::exists:
            return batch ? skipped("the output appeared while it was written")
                         : failed(out_name + " appeared while it was written; not replaced");
        case OutputFile::Commit::failed: return failed(error);
    }
    if (input.size > report.reported) progress.add_bytes(input.size - report.reported);
    if (!output.carried.note.empty()) print_line("note: " + out_name + ": " + output.carried.note);
    return {JobOutcome::Kind::written, {}, std::move(warnings)};
}

}  // namespace

JobOutcome run_job(const Job& job, const Settings& settings, bool batch, Progress& progress, Workspace& workspace) {
    OutputPlace place;
    if (std::optional<JobOutcome> refusal = check_output(job, settings, batch, &place)) return *refusal;

    JobInput input;
    if (std::optional<JobOutcome> refusal = open_job_input(job, settings, &input)) return *refusal;

    std::string error;
    std::unique_ptr<Transform> transform =
        make_transform(settings, input.info.sample_rate, input.channels, workspace, &error);
    if (!transform) return failed(error);

    double gain = 1.0;
    std::vector<std::string> warnings;
    if (std::optional<JobOutcome> failure =
            find_gain(job, settings, progress, workspace, &input, &transform, &gain, &warnings)) {
        return *failure;
    }

    JobOutput output;
    if (std::optional<JobOutcome> failure =
            open_job_output(job, settings, place, input, transform->output_rate(), gain, &output)) {
        return *failure;
    }
    return write_output(job, settings, batch, place, progress, workspace, input, *transform, gain, output,
                        std::move(warnings));
}

}  // namespace sigkit_command
