#include "sigkit/analysis/loudness.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <utility>

#include "sigkit/core/internal/double_double.hpp"
#include "sigkit/fir/kaiser.hpp"

namespace sigkit {

namespace {

constexpr double pi = 3.14159265358979323846;

// The analog prototypes of the two sections (see the header).
constexpr double shelf_centre = 1681.974450955533;
constexpr double shelf_q = 0.7071752369554196;
constexpr double shelf_high_gain = 1.584864701130855;
constexpr double shelf_band_gain = 1.258720930232562;
constexpr double high_pass_centre = 38.13547087602444;
constexpr double high_pass_q = 0.5003270373238773;

constexpr int segments_per_block = 4;       // 400 ms
constexpr int segments_per_short_term = 30;  // 3 s
constexpr int segments_per_short_term_step = 10;  // one short-term block a second
constexpr double absolute_gate_lufs = -70.0;
constexpr double integrated_relative_gate_lu = -10.0;
constexpr double range_relative_gate_lu = -20.0;

// The true-peak interpolator (see the header): 4 phases of a Kaiser-windowed
// sinc, 24 taps each. Phase 0 is the samples themselves, so only phases
// 1 .. 3 are computed.
constexpr int tp_phases = 4;
constexpr int tp_taps = 24;
constexpr double tp_kaiser_beta = 6.0;

// Coefficient i of phase p multiplies sample i of a window of tp_taps
// samples, oldest first, and gives the signal at p / tp_phases of a sample
// after window sample tp_taps / 2 - 1: sinc(t) times the Kaiser window of
// half-width tp_taps / 2 at t = tp_taps / 2 - 1 + p / tp_phases - i. sinc
// is formed in double-double arithmetic without the C library, and the
// product rounded once, so every machine gets the same coefficients.
struct TruePeakFilter {
    double c[tp_phases - 1][tp_taps];  // phases 1 .. 3
};

TruePeakFilter design_true_peak_filter() {
    using internal::DoubleDouble;
    using internal::divide;
    using internal::multiply;
    using internal::pi_dd;
    using internal::sin_cycles;
    constexpr int span = tp_taps * tp_phases;  // the window covers positions -span/2 .. span/2
    double window[span + 1];
    kaiser_window(span + 1, tp_kaiser_beta, window);
    TruePeakFilter f{};
    for (int p = 1; p < tp_phases; ++p) {
        for (int i = 0; i < tp_taps; ++i) {
            // The position in steps of 1 / tp_phases, never 0 or a multiple of tp_phases.
            const int n = tp_phases * (tp_taps / 2 - 1 - i) + p;
            const DoubleDouble cycles{static_cast<double>(n) / (2.0 * tp_phases), 0.0};
            const DoubleDouble sine = sin_cycles(cycles);
            const DoubleDouble angle =
                divide(multiply(pi_dd, DoubleDouble{static_cast<double>(n), 0.0}), static_cast<double>(tp_phases));
            const DoubleDouble value = multiply(divide(sine, angle), DoubleDouble{window[n + span / 2], 0.0});
            f.c[p - 1][i] = value.hi + value.lo;
        }
    }
    return f;
}

const TruePeakFilter& true_peak_filter() {
    static const TruePeakFilter filter = design_true_peak_filter();
    return filter;
}

double loudness_of(double mean_square) { return -0.691 + 10.0 * std::log10(mean_square); }

// A growing array of doubles that reports failure instead of throwing.
struct DoubleArray {
    double* data = nullptr;
    int64_t size = 0;
    int64_t capacity = 0;

    void release() {
        std::free(data);
        *this = DoubleArray{};
    }
};

// The mean of the values above `gate`, summed in order, and their count
// (0 and 0 without any).
double mean_above(const DoubleArray& values, double gate, int64_t* count) {
    double sum = 0.0;
    int64_t n = 0;
    for (int64_t j = 0; j < values.size; ++j) {
        if (values.data[j] > gate) {
            sum = sum + values.data[j];
            ++n;
        }
    }
    *count = n;
    return n > 0 ? sum / static_cast<double>(n) : 0.0;
}

// The largest of `peak` and the |values| of the interpolated samples of
// phases 1 .. 3 that `window` (tp_taps samples, oldest first) gives. Each
// phase's sum runs in four lanes, lane j taking taps j, j + 4, ... in
// order, and the lanes are added as (0 + 1) + (2 + 3): a fixed order that
// keeps twelve sums in flight instead of three.
double interpolated_peak(const TruePeakFilter& f, const double* window, double peak) {
    constexpr int lanes = 4;
    static_assert(tp_taps % lanes == 0, "the lanes share the taps evenly");
    double acc[tp_phases - 1][lanes] = {};
    for (int i = 0; i < tp_taps; i += lanes) {
        for (int p = 0; p < tp_phases - 1; ++p) {
            for (int j = 0; j < lanes; ++j) acc[p][j] = acc[p][j] + f.c[p][i + j] * window[i + j];
        }
    }
    for (int p = 0; p < tp_phases - 1; ++p) {
        const double a = std::fabs((acc[p][0] + acc[p][1]) + (acc[p][2] + acc[p][3]));
        if (a > peak) peak = a;
    }
    return peak;
}

}  // namespace

struct LoudnessMeter::State {
    int32_t rate = 0;
    int32_t channels = 0;
    double weights[loudness_max_channels] = {};
    Biquad shelf{};
    Biquad high_pass{};
    const TruePeakFilter* interpolator = nullptr;

    // Per channel: shelf x1 x2 y1 y2, high pass x1 x2 y1 y2.
    double filter[loudness_max_channels][8] = {};
    // Per channel, the last tp_taps samples twice over, so that the window
    // history[c][position .. position + tp_taps - 1] always runs oldest to
    // newest.
    double history[loudness_max_channels][2 * tp_taps] = {};
    int32_t position = 0;
    double true_peak[loudness_max_channels] = {};
    double sample_peak[loudness_max_channels] = {};

    double segment_sum[loudness_max_channels] = {};
    int64_t frames = 0;
    int64_t segment = 0;        // index of the segment being filled
    int64_t segment_end = 0;    // its first frame past the end
    bool non_finite = false;

    // The last 30 complete segments' energies and frame counts, a ring.
    double ring_energy[segments_per_short_term] = {};
    int64_t ring_frames[segments_per_short_term] = {};

    DoubleArray blocks;       // mean square of every 400 ms block
    DoubleArray short_terms;  // mean square of every 3 s block

    int64_t boundary(int64_t k) const { return k * rate / 10; }

    void clear_signal() {
        std::memset(filter, 0, sizeof filter);
        std::memset(history, 0, sizeof history);
        position = 0;
        std::memset(true_peak, 0, sizeof true_peak);
        std::memset(sample_peak, 0, sizeof sample_peak);
        std::memset(segment_sum, 0, sizeof segment_sum);
        frames = 0;
        segment = 0;
        segment_end = boundary(1);
        non_finite = false;
        std::memset(ring_energy, 0, sizeof ring_energy);
        std::memset(ring_frames, 0, sizeof ring_frames);
        blocks.size = 0;
        short_terms.size = 0;
    }

    // Runs frames [0, n) of `in`, all inside the current segment.
    void run(const double* in, int64_t n) {
        const int32_t ch = channels;
        for (int32_t c = 0; c < ch; ++c) {
            double* f = filter[c];
            double sx1 = f[0], sx2 = f[1], sy1 = f[2], sy2 = f[3];
            double hx1 = f[4], hx2 = f[5], hy1 = f[6], hy2 = f[7];
            double sum = segment_sum[c];
            double peak = sample_peak[c];
            double tpeak = true_peak[c];
            double* h = history[c];
            const TruePeakFilter& tp = *interpolator;
            int32_t pos = position;
            for (int64_t i = 0; i < n; ++i) {
                const double x = in[i * ch + c];
                const double s = shelf.b0 * x + shelf.b1 * sx1 + shelf.b2 * sx2 - shelf.a1 * sy1 - shelf.a2 * sy2;
                sx2 = sx1;
                sx1 = x;
                sy2 = sy1;
                sy1 = s;
                const double y = high_pass.b0 * s + high_pass.b1 * hx1 + high_pass.b2 * hx2 - high_pass.a1 * hy1 -
                                 high_pass.a2 * hy2;
                hx2 = hx1;
                hx1 = s;
                hy2 = hy1;
                hy1 = y;
                sum = sum + y * y;

                const double magnitude = std::fabs(x);
                if (magnitude > peak) peak = magnitude;

                h[pos] = x;
                h[pos + tp_taps] = x;
                pos = pos + 1 == tp_taps ? 0 : pos + 1;
                tpeak = interpolated_peak(tp, h + pos, tpeak);  // h[pos ..] runs oldest to newest
            }
            f[0] = sx1;
            f[1] = sx2;
            f[2] = sy1;
            f[3] = sy2;
            f[4] = hx1;
            f[5] = hx2;
            f[6] = hy1;
            f[7] = hy2;
            segment_sum[c] = sum;
            sample_peak[c] = peak;
            true_peak[c] = tpeak;
        }
        position = static_cast<int32_t>((position + n) % tp_taps);
        frames += n;
    }

    // The current segment is complete: its energy joins the ring and the
    // blocks that end with it are recorded. The arrays have room.
    void close_segment() {
        double energy = 0.0;
        for (int32_t c = 0; c < channels; ++c) energy = energy + weights[c] * segment_sum[c];
        if (!std::isfinite(energy)) non_finite = true;
        std::memset(segment_sum, 0, sizeof segment_sum);
        const int slot = static_cast<int>(segment % segments_per_short_term);
        ring_energy[slot] = energy;
        ring_frames[slot] = segment_end - boundary(segment);
        const int64_t complete = segment + 1;
        if (complete >= segments_per_block) blocks.data[blocks.size++] = mean_of_last(segments_per_block);
        if (complete >= segments_per_short_term && complete % segments_per_short_term_step == 0)
            short_terms.data[short_terms.size++] = mean_of_last(segments_per_short_term);
        ++segment;
        segment_end = boundary(segment + 1);
    }

    // The mean square of the last `count` complete segments (the newest is
    // `segment`), summed oldest first.
    double mean_of_last(int count) const {
        double energy = 0.0;
        int64_t n = 0;
        for (int64_t k = segment - count + 1; k <= segment; ++k) {
            const int slot = static_cast<int>(k % segments_per_short_term);
            energy = energy + ring_energy[slot];
            n += ring_frames[slot];
        }
        return energy / static_cast<double>(n);
    }

    int64_t bytes() const {
        return static_cast<int64_t>(sizeof(State)) +
               static_cast<int64_t>(sizeof(double)) * (blocks.capacity + short_terms.capacity);
    }
};

Status k_weighting(int32_t sample_rate, Biquad* shelf, Biquad* high_pass) {
    if (!shelf || !high_pass) return Status::missing_argument;
    if (sample_rate < loudness_min_rate) return Status::invalid_rate;
    const double rate = static_cast<double>(sample_rate);
    {
        const double k = std::tan(pi * shelf_centre / rate);
        const double kq = k / shelf_q;
        const double k2 = k * k;
        const double a0 = 1.0 + kq + k2;
        shelf->b0 = (shelf_high_gain + shelf_band_gain * kq + k2) / a0;
        shelf->b1 = 2.0 * (k2 - shelf_high_gain) / a0;
        shelf->b2 = (shelf_high_gain - shelf_band_gain * kq + k2) / a0;
        shelf->a1 = 2.0 * (k2 - 1.0) / a0;
        shelf->a2 = (1.0 - kq + k2) / a0;
    }
    {
        const double k = std::tan(pi * high_pass_centre / rate);
        const double kq = k / high_pass_q;
        const double k2 = k * k;
        const double a0 = 1.0 + kq + k2;
        high_pass->b0 = 1.0;
        high_pass->b1 = -2.0;
        high_pass->b2 = 1.0;
        high_pass->a1 = 2.0 * (k2 - 1.0) / a0;
        high_pass->a2 = (1.0 - kq + k2) / a0;
    }
    return Status::ok;
}

Status loudness_channel_weights(int32_t channel_count, double* weights) {
    if (!weights) return Status::missing_argument;
    static constexpr double table[loudness_max_channels][loudness_max_channels] = {
        {1.0},
        {1.0, 1.0},
        {1.0, 1.0, 1.0},
        {1.0, 1.0, 1.41, 1.41},
        {1.0, 1.0, 1.0, 1.41, 1.41},
        {1.0, 1.0, 1.0, 0.0, 1.41, 1.41},
        {1.0, 1.0, 1.0, 0.0, 1.0, 1.41, 1.41},
        {1.0, 1.0, 1.0, 0.0, 1.0, 1.0, 1.41, 1.41},
    };
    if (channel_count < 1 || channel_count > loudness_max_channels) return Status::invalid_channel_count;
    for (int32_t c = 0; c < channel_count; ++c) weights[c] = table[channel_count - 1][c];
    return Status::ok;
}

LoudnessMeter::~LoudnessMeter() {
    if (state_) {
        state_->blocks.release();
        state_->short_terms.release();
        delete state_;
    }
}

LoudnessMeter::LoudnessMeter(LoudnessMeter&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

LoudnessMeter& LoudnessMeter::operator=(LoudnessMeter&& other) noexcept {
    if (this != &other) {
        LoudnessMeter gone(std::move(*this));
        state_ = std::exchange(other.state_, nullptr);
    }
    return *this;
}

Status LoudnessMeter::create(int32_t sample_rate, int32_t channel_count, const double* weights) {
    { LoudnessMeter gone(std::move(*this)); }
    if (sample_rate < loudness_min_rate) return Status::invalid_rate;
    if (channel_count < 1 || channel_count > loudness_max_channels) return Status::invalid_channel_count;
    double chosen[loudness_max_channels] = {};
    if (weights) {
        for (int32_t c = 0; c < channel_count; ++c) {
            if (!std::isfinite(weights[c]) || weights[c] < 0.0) return Status::invalid_argument;
            chosen[c] = weights[c];
        }
    } else if (Status st = loudness_channel_weights(channel_count, chosen); st != Status::ok) {
        return st;
    }
    State* state = new (std::nothrow) State;
    if (!state) return Status::out_of_memory;
    state->rate = sample_rate;
    state->channels = channel_count;
    state->interpolator = &true_peak_filter();
    std::memcpy(state->weights, chosen, sizeof chosen);
    if (Status st = k_weighting(sample_rate, &state->shelf, &state->high_pass); st != Status::ok) {
        delete state;
        return st;
    }
    state->clear_signal();
    state_ = state;
    return Status::ok;
}

Status LoudnessMeter::add(const double* frames, int64_t frame_count) {
    if (!state_) return Status::invalid_argument;
    if (frame_count < 0) return Status::invalid_frame_count;
    if (frame_count == 0) return Status::ok;
    if (!frames) return Status::missing_argument;
    State& s = *state_;
    if (frame_count > std::numeric_limits<int64_t>::max() / 16 / s.channels - s.frames)
        return Status::invalid_frame_count;
    // Room for every block this call completes, made before any frame is
    // taken, so that a failure leaves the meter as it was.
    const int64_t end = s.frames + frame_count;
    const int64_t new_segments = end * 10 / s.rate - s.segment + 1;
    for (DoubleArray* array : {&s.blocks, &s.short_terms}) {
        while (array->capacity - array->size < new_segments) {
            const int64_t grown = std::max<int64_t>(array->capacity < 1024 ? 1024 : array->capacity * 2,
                                                    array->size + new_segments);
            void* moved = std::realloc(array->data, static_cast<std::size_t>(grown) * sizeof(double));
            if (!moved) return Status::out_of_memory;
            array->data = static_cast<double*>(moved);
            array->capacity = grown;
        }
    }
    const double* in = frames;
    int64_t left = frame_count;
    while (left > 0) {
        const int64_t n = std::min(left, s.segment_end - s.frames);
        s.run(in, n);
        in += n * s.channels;
        left -= n;
        if (s.frames == s.segment_end) s.close_segment();
    }
    return Status::ok;
}

Status LoudnessMeter::result(Loudness* out) const {
    if (!state_) return Status::invalid_argument;
    if (!out) return Status::missing_argument;
    const State& s = *state_;
    Loudness r{};
    r.channel_count = s.channels;
    r.frame_count = s.frames;

    bool non_finite = s.non_finite;
    for (int32_t c = 0; c < s.channels; ++c) {
        if (!std::isfinite(s.segment_sum[c])) non_finite = true;
    }

    // Integrated loudness.
    const double absolute_gate = std::pow(10.0, (absolute_gate_lufs + 0.691) / 10.0);
    double integrated = -std::numeric_limits<double>::infinity();
    int64_t n = 0;
    const double block_mean = mean_above(s.blocks, absolute_gate, &n);
    if (n > 0) {
        const double gate =
            std::max(block_mean * std::pow(10.0, integrated_relative_gate_lu / 10.0), absolute_gate);
        int64_t m = 0;
        const double gated = mean_above(s.blocks, gate, &m);
        if (m > 0) integrated = loudness_of(gated);
    }

    // Loudness range.
    double range = 0.0;
    {
        const double short_term_mean = mean_above(s.short_terms, absolute_gate, &n);
        if (n > 0) {
            const double gate =
                std::max(short_term_mean * std::pow(10.0, range_relative_gate_lu / 10.0), absolute_gate);
            double* kept = static_cast<double*>(std::malloc(static_cast<std::size_t>(n) * sizeof(double)));
            if (!kept) return Status::out_of_memory;
            int64_t m = 0;
            for (int64_t j = 0; j < s.short_terms.size; ++j) {
                if (s.short_terms.data[j] > gate) kept[m++] = s.short_terms.data[j];
            }
            if (m >= 2) {
                std::sort(kept, kept + m);
                const auto at = [&](double p) {
                    return kept[static_cast<int64_t>(std::floor(static_cast<double>(m - 1) * p + 0.5))];
                };
                range = loudness_of(at(0.95)) - loudness_of(at(0.10));
            }
            std::free(kept);
        }
    }
    if (non_finite) {
        integrated = std::numeric_limits<double>::quiet_NaN();
        range = std::numeric_limits<double>::quiet_NaN();
    }
    r.integrated_lufs = integrated;
    r.range_lu = range;

    // Peaks, with the interpolated samples that reach past the last frame:
    // the history runs on with silence, on a copy.
    for (int32_t c = 0; c < s.channels; ++c) {
        double tpeak = std::max(s.true_peak[c], s.sample_peak[c]);
        double h[2 * tp_taps];
        std::memcpy(h, s.history[c], sizeof h);
        int32_t pos = s.position;
        for (int tail = 0; tail < tp_taps - 1 && s.frames > 0; ++tail) {
            h[pos] = 0.0;
            h[pos + tp_taps] = 0.0;
            pos = pos + 1 == tp_taps ? 0 : pos + 1;
            tpeak = interpolated_peak(*s.interpolator, h + pos, tpeak);
        }
        r.channel_true_peak[c] = tpeak;
        r.true_peak = std::max(r.true_peak, tpeak);
        r.sample_peak = std::max(r.sample_peak, s.sample_peak[c]);
    }
    r.true_peak_dbtp = 20.0 * std::log10(r.true_peak);
    *out = r;
    return Status::ok;
}

void LoudnessMeter::reset() {
    if (state_) state_->clear_signal();
}

int64_t LoudnessMeter::frames() const { return state_ ? state_->frames : 0; }

int64_t LoudnessMeter::state_bytes() const { return state_ ? state_->bytes() : 0; }

Status measure_loudness(const MultiSignal* signal, Loudness* out) {
    if (!signal || !out) return Status::missing_argument;
    if (signal->frame_count < 0 || signal->channel_count < 1 || (signal->frame_count > 0 && !signal->samples))
        return Status::invalid_signal;
    LoudnessMeter meter;
    if (Status st = meter.create(signal->sample_rate, signal->channel_count); st != Status::ok) return st;
    if (Status st = meter.add(signal->samples, signal->frame_count); st != Status::ok) return st;
    return meter.result(out);
}

}  // namespace sigkit
