#include "sigkit/audio/audio_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sigkit/audio/internal/backend.hpp"
#include "sigkit/audio/internal/source.hpp"
#include "sigkit/wav/info.hpp"
#include "sigkit/wav/wav_file.hpp"

namespace sigkit {

namespace {

/// Whether the file at `path` goes to the WAV code: a WAV file, or bytes of
/// no format sigkit knows (the WAV code says what is wrong with them).
Status goes_to_wav(const char* path, bool* wav) {
    AudioFormat format = AudioFormat::wav;
    bool known = false;
    const Status status = internal::format_of_path(path, &format, &known);
    *wav = !known || format == AudioFormat::wav;
    return status;
}

/// Frames the whole-file reader asks for at a time: 16384, fewer in files
/// of so many channels that a block would pass 1 MiB (a header's channel
/// count must not make the first allocation large).
int64_t read_block_frames(int64_t channels) {
    const int64_t fit = (int64_t{1} << 20) / static_cast<int64_t>(sizeof(double)) / channels;
    return fit < 1 ? 1 : fit < 16384 ? fit : 16384;
}

}  // namespace

Status probe_audio_format(const char* path, AudioFormat* format, bool* known) {
    if (path == nullptr || format == nullptr || known == nullptr) return Status::missing_argument;
    return internal::format_of_path(path, format, known);
}

Status probe_audio(AudioInfo* info, const char* path) {
    if (info == nullptr || path == nullptr || *path == '\0') return Status::missing_argument;
    *info = AudioInfo{};
    bool wav = false;
    const Status looked = goes_to_wav(path, &wav);
    if (looked != Status::ok) return looked;
    if (wav) {
        WavInfo probed;
        const Status status = probe_wav(&probed, path);
        if (status == Status::ok) internal::audio_info_from_wav(info, probed);
        return status;
    }
    AudioReader reader;
    const Status status = reader.open(path);
    if (status == Status::ok) *info = reader.info();
    return status;
}

Status read_audio(MultiSignal* signal, const char* path) {
    if (signal == nullptr || path == nullptr || *path == '\0') return Status::missing_argument;
    *signal = MultiSignal{};
    bool wav = false;
    const Status looked = goes_to_wav(path, &wav);
    if (looked != Status::ok) return looked;
    if (wav) return read_wav(signal, path);

    AudioReader reader;
    const Status opened = reader.open(path);
    if (opened != Status::ok) return opened;
    const AudioInfo& info = reader.info();
    const int64_t channels = info.channel_count;
    const int64_t block = read_block_frames(channels);
    // The array doubles as the frames come, from one block's worth: a
    // header's count is never trusted for an allocation.
    double* samples = nullptr;
    int64_t capacity = 0;
    int64_t frames = 0;
    Status status = Status::ok;
    for (;;) {
        if (frames + block > capacity) {
            const int64_t wanted = capacity == 0 ? block : capacity * 2;
            if (wanted > INT64_MAX / channels / static_cast<int64_t>(sizeof(double))) {
                status = Status::too_large;
                break;
            }
            auto* grown = static_cast<double*>(
                std::realloc(samples, static_cast<std::size_t>(wanted * channels) * sizeof(double)));
            if (grown == nullptr) {
                std::free(samples);
                return Status::out_of_memory;
            }
            samples = grown;
            capacity = wanted;
        }
        int64_t got = 0;
        status = reader.read(samples + frames * channels, block, &got);
        frames += got;
        if (status != Status::ok || got < block) break;
    }
    if (status == Status::unsupported_encoding || status == Status::out_of_memory) {
        std::free(samples);
        return status;
    }
    if (frames == 0) {
        std::free(samples);
        samples = nullptr;
    } else if (frames < capacity) {
        auto* fitted =
            static_cast<double*>(std::realloc(samples, static_cast<std::size_t>(frames * channels) * sizeof(double)));
        if (fitted != nullptr) samples = fitted;
    }
    signal->sample_rate = info.sample_rate;
    signal->bits_per_sample = info.bits_per_sample;
    signal->channel_count = info.channel_count;
    signal->frame_count = frames;
    signal->samples = samples;
    return status;
}

Status write_audio(const MultiSignal* signal, const char* path, AudioFormat format, SampleEncoding encoding,
                   const AudioWriteOptions& options) {
    // Plain WAV goes through write_wav (its bytes); metadata, dither or an
    // RF64 threshold need the streaming writer, which takes them.
    if (format == AudioFormat::wav && options.wav.rf64_threshold == WavWriterOptions().rf64_threshold &&
        options.dither == Dither::none && options.wav.metadata == nullptr) {
        return write_wav(signal, path, encoding);
    }
    if (signal == nullptr) return Status::invalid_signal;
    if (path == nullptr || *path == '\0') return Status::missing_argument;
    if (signal->frame_count < 0 || signal->channel_count < 1 || (signal->samples == nullptr && signal->frame_count > 0)) {
        return Status::invalid_signal;
    }
    AudioWriter writer;
    const Status opened =
        writer.open(path, format, encoding, signal->sample_rate, signal->channel_count, options);
    if (opened != Status::ok) return opened;
    const Status wrote = writer.write(signal->samples, signal->frame_count);
    const Status closed = writer.close();
    return wrote != Status::ok ? wrote : closed;
}

}  // namespace sigkit
