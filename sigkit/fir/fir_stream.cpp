#include "sigkit/fir/fir_stream.hpp"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "sigkit/fir/internal/convolution.hpp"

namespace sigkit {

namespace {

// Frames filtered per engine call: blocks of any length go through in
// pieces of this size, so the working space does not grow with them.
constexpr int64_t piece_frames = 4096;

}  // namespace

struct FirStream {
    int32_t order = 0;
    int32_t channels = 0;
    int64_t history = 0;           // samples of history held per channel: min(order, frames seen)
    double* coefficients = nullptr;  // order + 1
    // Per channel, `order + piece_frames` doubles: the history ends at
    // index order, the current piece follows it.
    double* lines = nullptr;
    double* filtered = nullptr;  // piece_frames: one channel's output of the current piece

    ~FirStream() {
        std::free(coefficients);
        std::free(lines);
        std::free(filtered);
    }
    int64_t line_length() const { return int64_t{order} + piece_frames; }
};

Status fir_stream_create(const double* coefficients, int32_t order, int32_t channel_count, FirStream** stream) {
    if (stream == nullptr) return Status::missing_argument;
    *stream = nullptr;
    if (coefficients == nullptr) return Status::missing_argument;
    // The history and a piece must stay countable by the engine's 32-bit counts.
    if (order < 0 || order > std::numeric_limits<int32_t>::max() - piece_frames) return Status::invalid_order;
    if (channel_count < 1 || channel_count > fir_stream_max_channels) return Status::invalid_channel_count;

    FirStream* s = new (std::nothrow) FirStream;
    if (s == nullptr) return Status::out_of_memory;
    s->order = order;
    s->channels = channel_count;
    const auto line_bytes = static_cast<std::size_t>(s->line_length()) * sizeof(double);
    s->coefficients = static_cast<double*>(std::malloc((static_cast<std::size_t>(order) + 1) * sizeof(double)));
    s->lines = static_cast<double*>(std::malloc(line_bytes * static_cast<std::size_t>(channel_count)));
    s->filtered = static_cast<double*>(std::malloc(piece_frames * sizeof(double)));
    if (s->coefficients == nullptr || s->lines == nullptr || s->filtered == nullptr) {
        delete s;
        return Status::out_of_memory;
    }
    std::memcpy(s->coefficients, coefficients, (static_cast<std::size_t>(order) + 1) * sizeof(double));
    *stream = s;
    return Status::ok;
}

Status fir_stream_process(FirStream* stream, const double* input, double* output, int64_t frame_count) {
    if (stream == nullptr) return Status::missing_argument;
    if (frame_count < 0 || frame_count > std::numeric_limits<int64_t>::max() / fir_stream_max_channels) {
        return Status::invalid_frame_count;
    }
    if (frame_count == 0) return Status::ok;
    if (input == nullptr || output == nullptr) return Status::missing_argument;

    FirStream& s = *stream;
    const int64_t channels = s.channels;
    for (int64_t done = 0; done < frame_count;) {
        const int64_t n = frame_count - done < piece_frames ? frame_count - done : piece_frames;
        const double* in = input + done * channels;
        double* out = output + done * channels;
        for (int64_t c = 0; c < channels; ++c) {
            double* line = s.lines + c * s.line_length();
            double* piece = line + s.order;
            for (int64_t i = 0; i < n; ++i) piece[i] = in[i * channels + c];
            // Output i of the piece is fir_filter's output at the stream's
            // sample (seen + i): it reads the history and the piece, and
            // the index test of the engine leaves out exactly the terms
            // before the stream's first sample, as fir_filter does.
            std::memset(s.filtered, 0, static_cast<std::size_t>(n) * sizeof(double));
            internal::strided_convolution(sigkit::default_kernel_path(), internal::ZeroSkip::automatic,
                                          piece - s.history, static_cast<int32_t>(s.history + n), s.filtered,
                                          static_cast<int32_t>(n), s.coefficients, s.order, 1,
                                          static_cast<int32_t>(s.history));
            for (int64_t i = 0; i < n; ++i) out[i * channels + c] = s.filtered[i];
            // The last `order` samples seen become the history.
            const int64_t kept = s.history + n < s.order ? s.history + n : s.order;
            std::memmove(piece - kept, piece + n - kept, static_cast<std::size_t>(kept) * sizeof(double));
        }
        s.history = s.history + n < s.order ? s.history + n : s.order;
        done += n;
    }
    return Status::ok;
}

void fir_stream_reset(FirStream* stream) {
    if (stream != nullptr) stream->history = 0;
}

void fir_stream_destroy(FirStream* stream) { delete stream; }

}  // namespace sigkit
