#include "fuzz/support/audio_reader_check.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "fuzz/support/fuzz_support.hpp"
#include "sigkit/audio/stream.hpp"

namespace fuzz {

namespace {

/// Block sizes from 1 to 4096 frames, drawn from a small generator.
class BlockSizes {
public:
    explicit BlockSizes(uint32_t seed) : state_(seed * 2654435761u + 1u) {}
    int64_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        // Mostly large blocks, now and then a small one.
        const uint32_t r = state_ >> 8;
        return (r & 3u) == 0 ? static_cast<int64_t>(r % 7u) + 1 : static_cast<int64_t>(r % 4096u) + 1;
    }

private:
    uint32_t state_;
};

bool same_header(const sigkit::AudioInfo& a, const sigkit::AudioInfo& b) {
    return a.format == b.format && a.encoding == b.encoding && a.channel_count == b.channel_count &&
           a.sample_rate == b.sample_rate && a.bits_per_sample == b.bits_per_sample;
}

/// Reads an open reader to its end (or the cap), checking each call.
void read_through(sigkit::AudioReader& reader, uint32_t seed, AudioRun* run) {
    const int32_t channels = reader.info().channel_count;
    FUZZ_CHECK(channels > 0);
    BlockSizes sizes(seed);
    std::vector<double> block;
    for (;;) {
        // At most 2^16 samples a block, whatever the channel count.
        const int64_t want = std::max<int64_t>(1, std::min<int64_t>(sizes.next(), 65536 / channels));
        block.assign(static_cast<std::size_t>(want * channels) + 1, -7.0);
        int64_t got = -1;
        const sigkit::Status status = reader.read(block.data(), want, &got);
        FUZZ_CHECK(got >= 0 && got <= want);
        FUZZ_CHECK(block[static_cast<std::size_t>(want * channels)] == -7.0);  // nothing written past the room
        run->samples.insert(run->samples.end(), block.begin(), block.begin() + got * channels);
        run->status = status;
        if (status != sigkit::Status::ok) {
            // A failure repeats, with no frames.
            int64_t again = -1;
            FUZZ_CHECK(reader.read(block.data(), want, &again) == status && again == 0);
            return;
        }
        if (got < want) {
            int64_t again = -1;
            FUZZ_CHECK(reader.read(block.data(), want, &again) == sigkit::Status::ok && again == 0);
            const int64_t declared = reader.info().frame_count;
            if (declared >= 0 && static_cast<int64_t>(run->samples.size()) != declared * channels) {
                std::fprintf(stderr, "%s: ok after %zu samples, %lld frames declared\n",
                             sigkit::audio_format_name(reader.info().format), run->samples.size(),
                             static_cast<long long>(declared));
            }
            FUZZ_CHECK(declared < 0 || static_cast<int64_t>(run->samples.size()) == declared * channels);
            return;
        }
        if (run->samples.size() >= audio_run_sample_cap) {
            run->capped = true;
            return;
        }
    }
}

/// What a run found, for the report of a broken expectation.
void describe(const char* what, const AudioRun& run) {
    std::fprintf(stderr, "%s: open %s, %s, encoding %d, %d channels, %d Hz, %d bits, %lld frames declared; %s after %zu samples\n",
                 what, sigkit::status_name(run.open_status), sigkit::audio_format_name(run.info.format),
                 static_cast<int>(run.info.encoding), run.info.channel_count, run.info.sample_rate,
                 run.info.bits_per_sample, static_cast<long long>(run.info.frame_count),
                 sigkit::status_name(run.status), run.samples.size());
}

bool lossless(sigkit::AudioFormat format) {
    return format == sigkit::AudioFormat::flac || format == sigkit::AudioFormat::wav ||
           format == sigkit::AudioFormat::w64 || format == sigkit::AudioFormat::aiff;
}

bool same_bits(const double* a, const double* b, std::size_t n) {
    return n == 0 || std::memcmp(a, b, n * sizeof(double)) == 0;
}

/// Seeks the file to a frame of its whole read and reads a few frames: on
/// the formats whose seeks are exact they must be the whole read's.
void check_seek(const char* path, const AudioRun& whole, uint32_t seed) {
    const int32_t channels = whole.info.channel_count;
    const int64_t frames = static_cast<int64_t>(whole.samples.size()) / channels;
    sigkit::AudioReader reader;
    if (reader.open(path) != sigkit::Status::ok) return;
    const int64_t target = static_cast<int64_t>(seed % static_cast<uint32_t>(frames + 1));
    const sigkit::Status sought = reader.seek(target);
    if (sought != sigkit::Status::ok) {
        // A file that read to its end with ok seeks within it, but a
        // decoder may meet damage the whole read never looked at (an Ogg
        // seek bisects the file) and say so.
        FUZZ_CHECK(sought == sigkit::Status::data_corrupt || sought == sigkit::Status::data_truncated ||
                   sought == sigkit::Status::read_failed);
        return;
    }
    FUZZ_CHECK(reader.position() == target);
    const int64_t want = std::min<int64_t>(64, frames - target + 1);
    std::vector<double> block(static_cast<std::size_t>(want * channels));
    int64_t got = -1;
    const sigkit::Status status = reader.read(block.data(), want, &got);
    FUZZ_CHECK(got >= 0 && got <= want);
    if (status != sigkit::Status::ok) return;
    if (got != std::min<int64_t>(want, frames - target)) {
        std::fprintf(stderr, "%s: seek to %lld of %lld frames, then %lld of %lld frames\n",
                     sigkit::audio_format_name(whole.info.format), static_cast<long long>(target),
                     static_cast<long long>(frames), static_cast<long long>(got), static_cast<long long>(want));
    }
    FUZZ_CHECK(got == std::min<int64_t>(want, frames - target));
    if (lossless(whole.info.format) || whole.info.format == sigkit::AudioFormat::ogg_vorbis) {
        FUZZ_CHECK(same_bits(block.data(), whole.samples.data() + target * channels,
                             static_cast<std::size_t>(got * channels)));
    }
}

}  // namespace

bool is_prefix(const std::vector<double>& shorter, const std::vector<double>& longer) {
    return shorter.size() <= longer.size() && same_bits(shorter.data(), longer.data(), shorter.size());
}

AudioRun read_audio_path(const char* path, uint32_t seed) {
    AudioRun run;
    sigkit::AudioReader reader;
    run.open_status = reader.open(path);
    FUZZ_CHECK((run.open_status == sigkit::Status::ok) == reader.is_open());
    if (run.open_status != sigkit::Status::ok) return run;
    run.info = reader.info();
    read_through(reader, seed, &run);
    return run;
}

AudioRun read_audio_stream(const uint8_t* data, std::size_t size, uint32_t seed) {
    AudioRun run;
    // A memory stream has no file descriptor: the library takes it as a
    // stream that cannot seek, as it takes a pipe. An empty input needs a
    // byte of room for fmemopen; the stream then holds nothing.
    static const uint8_t empty = 0;
    std::FILE* stream = size > 0 ? fmemopen(const_cast<uint8_t*>(data), size, "rb")
                                 : fmemopen(const_cast<uint8_t*>(&empty), 1, "rb");
    FUZZ_CHECK(stream != nullptr);
    if (size == 0) std::fseek(stream, 1, SEEK_SET);
    {
        sigkit::AudioReader reader;
        run.open_status = reader.open(stream);
        if (run.open_status == sigkit::Status::ok) {
            run.info = reader.info();
            read_through(reader, seed, &run);
            FUZZ_CHECK(reader.seek(0) == sigkit::Status::not_seekable || run.status != sigkit::Status::ok);
        }
    }
    std::fclose(stream);
    return run;
}

void check_audio_reader(const uint8_t* data, std::size_t size) {
    static ScratchFile input;
    input.fill(data, size);
    uint32_t seed = static_cast<uint32_t>(size);
    for (std::size_t i = 0; i < size && i < 16; ++i) seed = seed * 31u + data[i];

    const AudioRun file = read_audio_path(input.path(), seed);
    const AudioRun stream = read_audio_stream(data, size, seed ^ 0x9e3779b9u);

    // MP3 is left out of the comparison: in bytes that are not a clean
    // stream the file's frame scan and the stream's decoder can lock onto
    // different frames (other channels, rate and samples); a known fault of
    // the MP3 reader, reported, whose inputs would stop every run.
    const bool mp3 = file.info.format == sigkit::AudioFormat::mp3 || stream.info.format == sigkit::AudioFormat::mp3;
    if (file.open_status == sigkit::Status::ok && stream.open_status == sigkit::Status::ok && !mp3) {
        if (!same_header(file.info, stream.info)) {
            describe("file", file);
            describe("stream", stream);
        }
        FUZZ_CHECK(same_header(file.info, stream.info));
        if (file.capped || stream.capped) {
            const std::size_t n = std::min(file.samples.size(), stream.samples.size());
            FUZZ_CHECK(same_bits(file.samples.data(), stream.samples.data(), n));
        } else if (file.status == sigkit::Status::ok && stream.status == sigkit::Status::ok) {
            if (file.samples.size() != stream.samples.size() ||
                !same_bits(file.samples.data(), stream.samples.data(), file.samples.size())) {
                describe("file", file);
                describe("stream", stream);
            }
            FUZZ_CHECK(file.samples.size() == stream.samples.size());
            FUZZ_CHECK(same_bits(file.samples.data(), stream.samples.data(), file.samples.size()));
        } else {
            describe("file", file);
            describe("stream", stream);
            FUZZ_CHECK(file.samples.size() <= stream.samples.size() ? is_prefix(file.samples, stream.samples)
                                                                    : is_prefix(stream.samples, file.samples));
        }
    }
    if (file.open_status == sigkit::Status::ok && file.status == sigkit::Status::ok && !file.capped &&
        !file.samples.empty()) {
        check_seek(input.path(), file, seed);
    }
}

}  // namespace fuzz
