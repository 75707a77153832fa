#include "sigkit/wav/wav_file.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#if defined(__linux__)
#include <stdlib.h>  // posix_memalign
#include <sys/mman.h>
#endif

#include "sigkit/core/allocation.hpp"
#include "sigkit/wav/internal/seam.hpp"

namespace sigkit {

namespace {

/// Doubles of the first array on a stream whose length is not known; it
/// doubles from there. Counted in samples, not frames, so that a header's
/// channel count cannot make the first step large.
constexpr int64_t pipe_first_samples = int64_t{1} << 16;

}  // namespace

Status read_wav(MultiSignal* signal, const char* path) {
    if (!signal) return Status::invalid_signal;
    *signal = MultiSignal{0, 0, 0, 0, nullptr};
    if (!path) return Status::missing_argument;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return Status::open_failed;
    internal::StreamReader reader(file, true);
    Status status = reader.open();
    if (status != Status::ok) return status;
    const WavInfo& info = reader.info();
    if (info.encoding == SampleEncoding::unsupported) return Status::unsupported_encoding;
    const std::size_t channels = static_cast<std::size_t>(info.channel_count);

    double* samples = nullptr;
    int64_t frames = 0;
    if (reader.seekable()) {
        // The frame count is limited by the file's length: an allocation the
        // bytes present justify.
        const uint64_t count = static_cast<uint64_t>(info.frame_count);
        if (count > SIZE_MAX / sizeof(double) / channels) return Status::out_of_memory;
        samples = allocate_doubles(static_cast<int64_t>(count) * channels, ArrayFill::uninitialised);
        if (!samples) return Status::out_of_memory;
        status = reader.read(samples, info.frame_count, &frames);
        // Also when not one complete frame is there.
        if (status == Status::ok && info.truncated) status = Status::data_truncated;
    } else {
        // A pipe: the array grows with what arrives.
        int64_t capacity = 0;
        for (;;) {
            if (frames == capacity) {
                const int64_t first = pipe_first_samples / static_cast<int64_t>(channels);
                const int64_t next = capacity == 0 ? (first > 0 ? first : 1) : capacity * 2;
                if (static_cast<uint64_t>(next) > SIZE_MAX / sizeof(double) / channels) {
                    std::free(samples);
                    return Status::out_of_memory;
                }
                void* grown = std::realloc(samples, static_cast<std::size_t>(next) * channels * sizeof(double));
                if (!grown) {
                    std::free(samples);
                    return Status::out_of_memory;
                }
                samples = static_cast<double*>(grown);
                capacity = next;
            }
            int64_t got = 0;
            status = reader.read(samples + static_cast<std::size_t>(frames) * channels, capacity - frames, &got);
            frames += got;
            if (status != Status::ok || frames < capacity) break;
        }
    }
    if (status != Status::ok && status != Status::data_truncated && status != Status::read_failed) {
        std::free(samples);
        return status;
    }
    if (!reader.seekable() && frames > 0) {
        // Give back what the last doubling did not fill.
        void* fitted = std::realloc(samples, static_cast<std::size_t>(frames) * channels * sizeof(double));
        if (fitted) samples = static_cast<double*>(fitted);
    }
    *signal = MultiSignal{info.sample_rate, info.bits_per_sample, info.channel_count, frames, samples};
    return status;
}

Status internal::write_wav_with_options(const MultiSignal* signal, const char* path, SampleEncoding encoding,
                                        const WavWriterOptions& options) {
    if (!path) return Status::missing_argument;
    if (!signal || signal->frame_count < 0 || (signal->frame_count > 0 && !signal->samples)) {
        return Status::invalid_signal;
    }
    // Every check comes before the file is touched.
    Status format_status = internal::StreamWriter::check_format(encoding, signal->sample_rate, signal->channel_count);
    if (format_status == Status::ok) {
        format_status = internal::StreamWriter::check_length(encoding, signal->channel_count, signal->frame_count,
                                                             options.container);
    }
    if (format_status != Status::ok) return format_status;
    if (options.container != WavContainer::riff && options.container != WavContainer::w64) {
        return Status::invalid_argument;
    }
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return Status::open_failed;
    internal::StreamWriter writer(file, true);
    if (options.dither == Dither::tpdf) writer.set_dither(options.dither_seed);
    Status status = writer.open(encoding, signal->sample_rate, signal->channel_count, options.rf64_threshold,
                                options.container);
    // The final sizes go in first: a write that fails halfway leaves a file
    // that reads as short, not one that passes for complete.
    if (status == Status::ok) status = writer.announce_length(signal->frame_count);
    if (status == Status::ok) status = writer.write(signal->samples, signal->frame_count);
    const Status closed = writer.close();
    return status != Status::ok ? status : closed;
}

Status write_wav(const MultiSignal* signal, const char* path, SampleEncoding encoding) {
    return internal::write_wav_with_options(signal, path, encoding, WavWriterOptions{});
}

}  // namespace sigkit
