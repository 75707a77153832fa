#include "sigkit/wav/stream.hpp"

#include <cerrno>
#include <new>

#include "sigkit/wav/internal/stream_reader.hpp"
#include "sigkit/wav/internal/stream_writer.hpp"

namespace sigkit {

struct WavReader {
    internal::StreamReader reader;
    WavReader(std::FILE* file, bool owns) : reader(file, owns) {}
};

struct WavWriter {
    internal::StreamWriter writer;
    WavWriter(std::FILE* file, bool owns) : writer(file, owns) {}
};

namespace {

/// Makes a handle on `file` and runs `open` on it: on ok the handle goes
/// to *out, otherwise it is released (closing a file it owns) and errno
/// is kept.
template <class Handle, class Open>
Status make_handle(Handle** out, std::FILE* file, bool owns, Open open) {
    Handle* made = new (std::nothrow) Handle(file, owns);
    if (!made) {
        if (owns) std::fclose(file);
        return Status::out_of_memory;
    }
    const Status status = open(made);
    if (status != Status::ok) {
        const int saved = errno;
        delete made;
        errno = saved;
        return status;
    }
    *out = made;
    return Status::ok;
}

Status open_reader(WavReader** reader, std::FILE* file, bool owns) {
    return make_handle(reader, file, owns, [](WavReader* r) { return r->reader.open(); });
}

Status open_writer(WavWriter** writer, std::FILE* file, bool owns, WavEncoding encoding, int32_t sample_rate,
                      int32_t channel_count) {
    return make_handle(writer, file, owns,
                       [&](WavWriter* w) { return w->writer.open(encoding, sample_rate, channel_count); });
}

}  // namespace

Status wav_reader_open(WavReader** reader, const char* path) {
    if (!reader) return Status::invalid_argument;
    *reader = nullptr;
    if (!path) return Status::invalid_argument;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return Status::open_failed;
    return open_reader(reader, file, true);
}

Status wav_reader_open_stream(WavReader** reader, std::FILE* stream) {
    if (!reader) return Status::invalid_argument;
    *reader = nullptr;
    if (!stream) return Status::invalid_argument;
    return open_reader(reader, stream, false);
}

const WavInfo* wav_reader_info(const WavReader* reader) { return reader ? &reader->reader.info() : nullptr; }

Status wav_reader_read(WavReader* reader, double* frames, int64_t frame_count, int64_t* frames_read) {
    if (frames_read) *frames_read = 0;
    if (!reader || !frames_read || frame_count < 0 || (frame_count > 0 && !frames)) return Status::invalid_argument;
    return reader->reader.read(frames, frame_count, frames_read);
}

Status wav_reader_seek(WavReader* reader, int64_t frame) {
    if (!reader) return Status::invalid_argument;
    return reader->reader.seek(frame);
}

int64_t wav_reader_position(const WavReader* reader) { return reader ? reader->reader.position() : -1; }

void wav_reader_close(WavReader* reader) { delete reader; }

Status wav_writer_open(WavWriter** writer, const char* path, WavEncoding encoding, int32_t sample_rate,
                          int32_t channel_count) {
    if (!writer) return Status::invalid_argument;
    *writer = nullptr;
    if (!path) return Status::invalid_argument;
    // The format is checked before the file is touched.
    const Status format = internal::StreamWriter::check_format(encoding, sample_rate, channel_count);
    if (format != Status::ok) return format;
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return Status::open_failed;
    return open_writer(writer, file, true, encoding, sample_rate, channel_count);
}

Status wav_writer_open_stream(WavWriter** writer, std::FILE* stream, WavEncoding encoding, int32_t sample_rate,
                                 int32_t channel_count) {
    if (!writer) return Status::invalid_argument;
    *writer = nullptr;
    if (!stream) return Status::invalid_argument;
    return open_writer(writer, stream, false, encoding, sample_rate, channel_count);
}

Status wav_writer_write(WavWriter* writer, const double* frames, int64_t frame_count) {
    if (!writer || frame_count < 0 || (frame_count > 0 && !frames)) return Status::invalid_argument;
    return writer->writer.write(frames, frame_count);
}

Status wav_writer_flush(WavWriter* writer) {
    if (!writer) return Status::invalid_argument;
    return writer->writer.flush();
}

Status wav_writer_set_rf64_threshold(WavWriter* writer, uint64_t data_bytes) {
    if (!writer) return Status::invalid_argument;
    writer->writer.set_rf64_threshold(data_bytes);
    return Status::ok;
}

int64_t wav_writer_frames(const WavWriter* writer) { return writer ? writer->writer.frames_written() : -1; }

Status wav_writer_close(WavWriter* writer) {
    if (!writer) return Status::invalid_argument;
    const Status status = writer->writer.close();
    const int saved = errno;
    delete writer;
    errno = saved;
    return status;
}

}  // namespace sigkit
