#pragma once
// The 44-byte linear PCM layout shared by the 8- and 16-bit readers and
// writers: RIFF, a 16-byte "fmt " chunk, then "data".

#include <cstdint>
#include <cstdlib>

#include "sigkit/wav/encoding.hpp"
#include "sigkit/wav/internal/riff_io.hpp"
#include "sigkit/wav/internal/encoding_table.hpp"
#include "sigkit/core/signal.hpp"
#include "sigkit/core/status.hpp"

namespace sigkit::internal {

constexpr std::size_t linear_pcm_header_size = 44;

/// Header values computed from a record, before anything is written.
struct LinearPcmHeader {
    int32_t sample_rate;
    int32_t bits_per_sample;
    int32_t channels;
    uint32_t data_size;  ///< sample data bytes, without any pad byte
    int32_t byte_rate;
    int32_t block_align;
};

/// Computes the header of `count` frames of `channels` samples of `width`
/// bytes. Returns too_large when the data size or byte rate does not fit the
/// signed 32-bit fields, so every file written reads back whole.
Status plan_linear_pcm(int32_t sample_rate, int32_t bits_per_sample, int32_t count,
                          int32_t channels, int32_t width, LinearPcmHeader* header);

/// Writes the 44 header bytes.
void put_linear_pcm_header(FileWriter& out, const LinearPcmHeader& header);

/// Checks a record handed to a writer: a non-negative count and, when the
/// count is positive, every array present.
inline Status check_record(int32_t count, const double* a, const double* b = nullptr,
                              bool needs_b = false) {
    if (count < 0) return Status::invalid_signal;
    if (count > 0 && (!a || (needs_b && !b))) return Status::invalid_signal;
    return Status::ok;
}

/// What a linear PCM reader found: the two header values it keeps, the
/// number of complete frames it read and their raw bytes.
struct LinearPcmData {
    bool header_read = false;  ///< false: the record must be left empty
    int32_t sample_rate = 0;
    int32_t bits_per_sample = 0;
    int32_t frames = 0;
    ByteBuffer bytes;
};

/// Opens `path`, finds the header (classic_layout.hpp), and reads the frames
/// that the data size announces (all the file holds for a streaming size),
/// limited to the complete frames the file really holds and to what a
/// signed 32-bit count can hold. `encoding` is pcm_u8 or pcm_s16.
Status read_linear_pcm(const char* path, SampleEncoding encoding, int32_t channels, LinearPcmData* out);

inline void clear_record(MonoSignal* s) { *s = MonoSignal{0, 0, 0, nullptr}; }
inline void clear_record(StereoSignal* s) { *s = StereoSignal{0, 0, 0, nullptr, nullptr}; }

/// A zero-filled array of `count` doubles; null only when count > 0 and the
/// allocation failed.
inline double* allocate_samples(int32_t count) {
    return static_cast<double*>(std::calloc(count > 0 ? static_cast<std::size_t>(count) : 1, sizeof(double)));
}

/// Shared body of the linear PCM mono readers.
Status read_linear_pcm_mono(MonoSignal* signal, const char* path, SampleEncoding encoding);

/// Shared body of the linear PCM stereo readers: frames of left then right.
Status read_linear_pcm_stereo(StereoSignal* signal, const char* path, SampleEncoding encoding);

/// Shared body of the linear PCM mono writers. An odd data size gets the
/// zero pad byte, which no size field counts.
Status write_linear_pcm_mono(const MonoSignal* signal, const char* path, SampleEncoding encoding);

/// Shared body of the linear PCM stereo writers: frames of left then right.
Status write_linear_pcm_stereo(const StereoSignal* signal, const char* path, SampleEncoding encoding);

}  // namespace sigkit::internal
