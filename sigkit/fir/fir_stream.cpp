#include "sigkit/fir/fir_stream.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "sigkit/core/internal/stream_calls.hpp"
#include "sigkit/fir/internal/convolution.hpp"

namespace sigkit {

namespace {

// Frames filtered per engine call: blocks of any length go through in
// pieces of this size, so the working space does not grow with them.
constexpr int64_t piece_frames = 4096;

// The most frames one call takes: their samples must stay countable.
constexpr int64_t max_call_frames = std::numeric_limits<int64_t>::max() / fir_stream_max_channels;

}  // namespace

namespace internal {

struct FirStreamState {
    int32_t order = 0;
    int32_t channels = 0;
    FilterDelay delay = FilterDelay::compensated;
    int64_t latency = 0;             // order / 2
    int64_t history = 0;             // samples of history held per channel: min(order, frames seen)
    int64_t to_drop = 0;             // causal outputs still to drop: the lead-in, when compensated
    bool ended = false;              // flushed, not yet reset
    double* coefficients = nullptr;  // order + 1
    // Per channel, `order + piece_frames` doubles: the history ends at
    // index order, the current piece follows it.
    double* lines = nullptr;
    double* filtered = nullptr;  // piece_frames: one channel's output of the current piece

    FirStreamState() = default;
    FirStreamState(const FirStreamState&) = delete;
    FirStreamState& operator=(const FirStreamState&) = delete;
    ~FirStreamState() {
        std::free(coefficients);
        std::free(lines);
        std::free(filtered);
    }
    int64_t line_length() const { return int64_t{order} + piece_frames; }
    int64_t held_doubles() const { return int64_t{order} + 1 + line_length() * channels + piece_frames; }

    void start() {
        history = 0;
        to_drop = delay == FilterDelay::compensated ? latency : 0;
        ended = false;
    }

    // Runs `frames` interleaved frames of `input` (null: zero frames)
    // through the causal filter and writes its outputs, less the ones
    // still to drop, to `output`; returns how many it wrote. Output frame
    // o of a piece is written after the piece's samples of its channel
    // have been copied into the line, and o never passes the input frame
    // it belongs to, so `output` may be `input`.
    int64_t filter(const double* input, int64_t frames, double* output) {
        const int64_t channels64 = channels;
        int64_t written = 0;
        for (int64_t done = 0; done < frames;) {
            const int64_t n = std::min(frames - done, piece_frames);
            const int64_t skip = std::min(to_drop, n);
            const double* in = input == nullptr ? nullptr : input + done * channels64;
            double* out = output + written * channels64;
            for (int64_t c = 0; c < channels64; ++c) {
                double* line = lines + c * line_length();
                double* piece = line + order;
                if (in == nullptr) {
                    std::fill(piece, piece + n, 0.0);
                } else {
                    for (int64_t i = 0; i < n; ++i) piece[i] = in[i * channels64 + c];
                }
                // Output i of the piece is fir_filter's output at the
                // stream's sample (seen + i): it reads the history and the
                // piece, and the index test of the engine leaves out
                // exactly the terms before the stream's first sample, as
                // fir_filter does.
                std::memset(filtered, 0, static_cast<std::size_t>(n) * sizeof(double));
                internal::strided_convolution(sigkit::default_kernel_path(), internal::ZeroSkip::automatic,
                                              piece - history, static_cast<int32_t>(history + n), filtered,
                                              static_cast<int32_t>(n), coefficients, order, 1,
                                              static_cast<int32_t>(history));
                for (int64_t i = skip; i < n; ++i) out[(i - skip) * channels64 + c] = filtered[i];
                // The last `order` samples seen become the history.
                const int64_t kept = std::min<int64_t>(history + n, order);
                std::memmove(piece - kept, piece + n - kept, static_cast<std::size_t>(kept) * sizeof(double));
            }
            history = std::min<int64_t>(history + n, order);
            to_drop -= skip;
            written += n - skip;
            done += n;
        }
        return written;
    }
};

}  // namespace internal

FirStream::FirStream() noexcept = default;
FirStream::~FirStream() = default;
FirStream::FirStream(FirStream&& other) noexcept = default;
FirStream& FirStream::operator=(FirStream&& other) noexcept = default;

Status FirStream::create(const double* coefficients, int32_t order, int32_t channel_count, FilterDelay delay) {
    state_.reset();
    if (coefficients == nullptr) return Status::missing_argument;
    // The history and a piece must stay countable by the engine's 32-bit counts.
    if (order < 0 || order > std::numeric_limits<int32_t>::max() - piece_frames) return Status::invalid_order;
    if (channel_count < 1 || channel_count > fir_stream_max_channels) return Status::invalid_channel_count;
    if (delay != FilterDelay::compensated && delay != FilterDelay::uncompensated) return Status::invalid_argument;

    std::unique_ptr<internal::FirStreamState> s(new (std::nothrow) internal::FirStreamState);
    if (!s) return Status::out_of_memory;
    s->order = order;
    s->channels = channel_count;
    s->delay = delay;
    s->latency = order / 2;
    const auto line_bytes = static_cast<std::size_t>(s->line_length()) * sizeof(double);
    s->coefficients = static_cast<double*>(std::malloc((static_cast<std::size_t>(order) + 1) * sizeof(double)));
    s->lines = static_cast<double*>(std::malloc(line_bytes * static_cast<std::size_t>(channel_count)));
    s->filtered = static_cast<double*>(std::malloc(piece_frames * sizeof(double)));
    if (s->coefficients == nullptr || s->lines == nullptr || s->filtered == nullptr) return Status::out_of_memory;
    std::memcpy(s->coefficients, coefficients, (static_cast<std::size_t>(order) + 1) * sizeof(double));
    s->start();
    state_ = std::move(s);
    return Status::ok;
}

int64_t FirStream::output_frames(int64_t input_frames) const {
    if (!state_ || input_frames < 0 || input_frames > max_call_frames) return -1;
    if (state_->ended) return 0;
    return input_frames - std::min(state_->to_drop, input_frames);
}

Status FirStream::process(const double* input, int64_t input_frames, double* output, int64_t output_capacity,
                          int64_t* written) {
    Status status = internal::stream_call_start(is_open(), state_ && state_->ended, written);
    if (status != Status::ok) return status;
    if (input_frames < 0 || input_frames > max_call_frames) return Status::invalid_frame_count;
    if (input_frames == 0) return Status::ok;
    if (input == nullptr) return Status::missing_argument;
    status = internal::output_room(output_frames(input_frames), output, output_capacity);
    if (status != Status::ok) return status;
    *written = state_->filter(input, input_frames, output);
    return Status::ok;
}

int64_t FirStream::flush_frames() const {
    if (!state_ || state_->ended) return 0;
    return state_->latency - state_->to_drop;
}

Status FirStream::flush(double* output, int64_t output_capacity, int64_t* written) {
    Status status = internal::stream_call_start(is_open(), state_ && state_->ended, written);
    if (status == Status::ok) status = internal::output_room(flush_frames(), output, output_capacity);
    if (status != Status::ok) return status;
    // The zero frames that carry the last outputs out of the filter.
    *written = state_->filter(nullptr, state_->latency, output);
    state_->ended = true;
    return Status::ok;
}

void FirStream::reset() {
    if (state_) state_->start();
}

int64_t FirStream::latency() const { return state_ ? state_->latency : 0; }

FirStreamInfo FirStream::info() const {
    if (!state_) return FirStreamInfo{0, 0, 0, FilterDelay::compensated, 0};
    return FirStreamInfo{state_->order, state_->channels, state_->latency, state_->delay, state_bytes()};
}

int64_t FirStream::state_bytes() const {
    return state_ ? state_->held_doubles() * int64_t{sizeof(double)} : 0;
}

}  // namespace sigkit
