// sigkit's resampler against libsoxr and libsamplerate on four conversions
// of 60 s of stereo: 44.1 kHz -> 48 kHz, 48 kHz -> 44.1 kHz,
// 96 kHz -> 44.1 kHz and 8 kHz -> 44.1 kHz (with --all-pairs: every pair of
// 8, 16, 22.05, 44.1, 48, 96 and 192 kHz, 42 of them).
//
//   sigkit high       vs  libsoxr SOXR_HQ    (doubles in and out, one thread)
//   sigkit very_high  vs  libsoxr SOXR_VHQ   (doubles in and out, one thread)
//   libsamplerate SRC_SINC_BEST_QUALITY for reference (floats: it has no
//   double interface)
//
// Each side is timed the ways a user calls it:
//   sigkit_Q          steady state: the Resampler and the output buffer made
//                     once; an iteration resets it, converts the whole 60 s
//                     in one process call and flushes;
//   sigkit_high_one_stage  the same with the preset's figures given as an
//                     explicit design, which runs in one stage (direct
//                     sums): what the stages gain;
//   sigkit_Q_call     the first call: sigkit::resample() of the whole
//                     signal, which makes the resampler and allocates (and
//                     here frees) the fresh output array, pages included;
//   soxr_R            soxr_oneshot on the whole signal (its filter made in
//                     the call), one thread;
//   soxr_R_blocks     a soxr_t made once; an iteration clears it, passes
//                     the signal in blocks of 4096 frames and flushes. (One
//                     soxr_process call on the whole 60 s, as this program
//                     once did, is two to three times slower: the library
//                     takes a whole call's input into its own buffer first.)
//   src_best          libsamplerate, steady state. Before timing, the program measures each converter's worst spur
// the same way for all: sine tones through the conversion with the known
// tone fitted out of the output (sine and cosine of the exact output times,
// least squares, windows of 512 frames away from the ends); what remains,
// relative to the input, is the alias or image energy. Tones: across the
// pass band up to 0.91 of the lower Nyquist frequency fN; going down, in
// the stop band from fN up; going up, in the transition band just below
// the input's Nyquist frequency, whose images land just above it.
//
//   bench/resampler_bench [--benchmark_repetitions=N] [--benchmark_filter=REGEX]
//                         [--benchmark_enable_random_interleaving=true]
//
// Three repetitions by default; the summary gives the median and the
// fastest repetition of each. Random interleaving spreads the repetitions
// of all converters over the run, so that a busy spell on a shared machine
// does not fall on one of them alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/resampling_report.hpp"
#include "sigkit/resample/resampler.hpp"
#include "sigkit/core/signal.hpp"
#include "sigkit/resample/whole_signal.hpp"

#ifdef SIGKIT_BENCH_SOXR
#include <soxr.h>
#endif
#ifdef SIGKIT_BENCH_SAMPLERATE
#include <samplerate.h>
#endif

namespace {

constexpr int channels = 2;
constexpr int seconds = 60;

struct Conversion {
    const char* name;
    int32_t from, to;
};

const Conversion table_pairs[] = {
    {"44k1_to_48k", 44100, 48000},
    {"48k_to_44k1", 48000, 44100},
    {"96k_to_44k1", 96000, 44100},
    {"8k_to_44k1", 8000, 44100},
};

// Every ordered pair of the common rates (--all-pairs).
std::vector<Conversion> all_pairs() {
    static const std::pair<int32_t, const char*> rates[] = {{8000, "8k"},    {16000, "16k"}, {22050, "22k05"},
                                                            {44100, "44k1"}, {48000, "48k"}, {96000, "96k"},
                                                            {192000, "192k"}};
    static std::vector<std::string> names;
    std::vector<Conversion> list;
    names.reserve(49);
    for (const auto& from : rates) {
        for (const auto& to : rates) {
            if (from.first == to.first) continue;
            names.push_back(std::string(from.second) + "_to_" + to.second);
        }
    }
    std::size_t i = 0;
    for (const auto& from : rates) {
        for (const auto& to : rates) {
            if (from.first == to.first) continue;
            list.push_back({names[i++].c_str(), from.first, to.first});
        }
    }
    return list;
}

// A converter of interleaved stereo (or mono) doubles, made once: convert()
// resets it and converts a whole signal, flush included.
class Converter {
public:
    virtual ~Converter() = default;
    virtual bool ok() const = 0;
    // Returns the number of output frames written.
    virtual int64_t convert(const double* in, int64_t frames, double* out, int64_t capacity) = 0;
    // The same as timed: a converter that allocates its own output may
    // leave `out` alone here.
    virtual int64_t timed(const double* in, int64_t frames, double* out, int64_t capacity) {
        return convert(in, frames, out, capacity);
    }
};

class SigkitConverter : public Converter {
public:
    // `one_stage`: the preset's figures as an explicit design, which always
    // runs in one stage (the definition before stages), for comparison.
    SigkitConverter(int32_t from, int32_t to, int ch, sigkit::ResampleQuality q, bool one_stage = false) {
        const sigkit::ResampleFilterSpec figures = sigkit::resample_quality_spec(q);
        if (one_stage) {
            (void)r_.create(from, to, ch, &figures, sigkit::FilterDelay::compensated);
        } else {
            (void)r_.create(from, to, ch, q, sigkit::FilterDelay::compensated);
        }
    }
    bool ok() const override { return r_.is_open(); }
    int64_t convert(const double* in, int64_t frames, double* out, int64_t capacity) override {
        r_.reset();
        int64_t processed = 0, flushed = 0;
        const int ch = r_.info().channel_count;
        if (r_.process(in, frames, out, capacity, &processed) != sigkit::Status::ok) return -1;
        if (r_.flush(out + processed * ch, capacity - processed, &flushed) != sigkit::Status::ok) return -1;
        return processed + flushed;
    }

private:
    sigkit::Resampler r_;
};

// sigkit::resample() of the whole signal: the resampler made and the output
// allocated in the call.
class SigkitOneCall : public Converter {
public:
    SigkitOneCall(int32_t from, int32_t to, int ch, sigkit::ResampleQuality q) : from_(from), to_(to), ch_(ch), q_(q) {}
    bool ok() const override { return true; }
    int64_t convert(const double* in, int64_t frames, double* out, int64_t capacity) override {
        return run(in, frames, out, capacity);
    }
    int64_t timed(const double* in, int64_t frames, double*, int64_t) override {
        return run(in, frames, nullptr, 0);
    }

private:
    int64_t run(const double* in, int64_t frames, double* out, int64_t capacity) {
        const sigkit::MultiSignal input{from_, 64, ch_, frames, const_cast<double*>(in)};
        sigkit::MultiSignal output{};
        if (sigkit::resample(&input, to_, q_, &output) != sigkit::Status::ok) return -1;
        const int64_t n = output.frame_count;
        if (out != nullptr) std::copy(output.samples, output.samples + std::min(n, capacity) * ch_, out);
        benchmark::DoNotOptimize(output.samples);
        sigkit::release(&output);
        return n;
    }
    int32_t from_, to_, ch_;
    sigkit::ResampleQuality q_;
};

#ifdef SIGKIT_BENCH_SOXR
// soxr_oneshot: the whole signal in one call, one thread.
class SoxrOneShot : public Converter {
public:
    SoxrOneShot(int32_t from, int32_t to, int ch, unsigned long recipe)
        : from_(from), to_(to), ch_(ch), recipe_(recipe) {}
    bool ok() const override { return true; }
    int64_t convert(const double* in, int64_t frames, double* out, int64_t capacity) override {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(recipe_, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        std::size_t used = 0, done = 0;
        if (soxr_oneshot(from_, to_, static_cast<unsigned>(ch_), in, static_cast<std::size_t>(frames), &used, out,
                         static_cast<std::size_t>(capacity), &done, &io, &quality, &runtime)) {
            return -1;
        }
        return static_cast<int64_t>(done);
    }

private:
    int32_t from_, to_, ch_;
    unsigned long recipe_;
};
#endif

#ifdef SIGKIT_BENCH_SOXR
class SoxrConverter : public Converter {
public:
    SoxrConverter(int32_t from, int32_t to, int ch, unsigned long recipe) : channels_(ch), from_(from), to_(to) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(recipe, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        soxr_error_t error = nullptr;
        s_ = soxr_create(from, to, static_cast<unsigned>(ch), &error, &io, &quality, &runtime);
        if (error) s_ = nullptr;
    }
    ~SoxrConverter() override { soxr_delete(s_); }
    bool ok() const override { return s_ != nullptr; }
    // Clears the stream, passes the signal in blocks of 4096 frames and
    // flushes (until the library has nothing more to give).
    int64_t convert(const double* in, int64_t frames, double* out, int64_t capacity) override {
        soxr_clear(s_);
        std::size_t total = 0;
        const std::size_t block = 4096;
        const std::size_t room = static_cast<std::size_t>(capacity);
        for (int64_t taken = 0; taken < frames;) {
            const std::size_t n = std::min<std::size_t>(block, static_cast<std::size_t>(frames - taken));
            std::size_t used = 0, done = 0;
            if (soxr_process(s_, in + taken * channels_, n, &used, out + total * channels_, room - total, &done)) {
                return -1;
            }
            taken += static_cast<int64_t>(used);
            total += done;
            if (used == 0 && done == 0) return -1;
        }
        for (;;) {
            std::size_t done = 0;
            if (soxr_process(s_, nullptr, 0, nullptr, out + total * channels_, room - total, &done)) return -1;
            total += done;
            if (done == 0 || total >= room) break;
        }
        const int64_t expected = sigkit::resampled_frame_count(frames, from_, to_);
        return std::min<int64_t>(static_cast<int64_t>(total), expected);
    }

private:
    soxr_t s_ = nullptr;
    int channels_;
    int32_t from_, to_;
};
#endif

#ifdef SIGKIT_BENCH_SAMPLERATE
// libsamplerate works on floats: the input is converted once, outside the
// timing, and the output kept as floats (copied back for the measurements).
class SamplerateConverter : public Converter {
public:
    SamplerateConverter(int32_t from, int32_t to, int ch) : ratio_(static_cast<double>(to) / from), channels_(ch) {
        int error = 0;
        s_ = src_new(SRC_SINC_BEST_QUALITY, ch, &error);
    }
    ~SamplerateConverter() override { src_delete(s_); }
    bool ok() const override { return s_ != nullptr; }
    void prepare(const double* in, int64_t frames, int64_t capacity) {
        in_.assign(in, in + frames * channels_);
        out_.assign(static_cast<std::size_t>(capacity * channels_), 0.0f);
    }
    int64_t convert_prepared() {
        src_reset(s_);
        SRC_DATA d{};
        d.data_in = in_.data();
        d.data_out = out_.data();
        d.input_frames = static_cast<long>(in_.size() / channels_);
        d.output_frames = static_cast<long>(out_.size() / channels_);
        d.end_of_input = 1;
        d.src_ratio = ratio_;
        int64_t total = 0;
        for (;;) {
            if (src_process(s_, &d) != 0) return -1;
            total += d.output_frames_gen;
            if (d.output_frames_gen == 0) break;
            d.data_in += d.input_frames_used * channels_;
            d.input_frames -= d.input_frames_used;
            d.data_out += d.output_frames_gen * channels_;
            d.output_frames -= d.output_frames_gen;
        }
        return total;
    }
    int64_t convert(const double* in, int64_t frames, double* out, int64_t capacity) override {
        prepare(in, frames, capacity);
        const int64_t n = convert_prepared();
        for (int64_t i = 0; i < n * channels_; ++i) out[i] = out_[i];
        return n;
    }

private:
    SRC_STATE* s_ = nullptr;
    double ratio_;
    int channels_;
    std::vector<float> in_, out_;
};
#endif

struct Entry {
    std::string name;
    std::function<std::unique_ptr<Converter>(int32_t from, int32_t to, int ch)> make;
};

std::vector<Entry> entries() {
    std::vector<Entry> list = {
        {"sigkit_high", [](int32_t f, int32_t t, int c) -> std::unique_ptr<Converter> {
             return std::make_unique<SigkitConverter>(f, t, c, sigkit::ResampleQuality::high);
         }},
        {"sigkit_very_high", [](int32_t f, int32_t t, int c) -> std::unique_ptr<Converter> {
             return std::make_unique<SigkitConverter>(f, t, c, sigkit::ResampleQuality::very_high);
         }},
        {"sigkit_high_one_stage", [](int32_t f, int32_t t, int c) -> std::unique_ptr<Converter> {
             return std::make_unique<SigkitConverter>(f, t, c, sigkit::ResampleQuality::high, true);
         }},
        {"sigkit_high_call", [](int32_t f, int32_t t, int c) -> std::unique_ptr<Converter> {
             return std::make_unique<SigkitOneCall>(f, t, c, sigkit::ResampleQuality::high);
         }},
        {"sigkit_very_high_call", [](int32_t f, int32_t t, int c) -> std::unique_ptr<Converter> {
             return std::make_unique<SigkitOneCall>(f, t, c, sigkit::ResampleQuality::very_high);
         }},
    };
#ifdef SIGKIT_BENCH_SOXR
    list.push_back({"soxr_hq", [](int32_t f, int32_t t, int c) -> std::unique_ptr<Converter> {
                        return std::make_unique<SoxrOneShot>(f, t, c, SOXR_HQ);
                    }});
    list.push_back({"soxr_hq_blocks", [](int32_t f, int32_t t, int c) -> std::unique_ptr<Converter> {
                        return std::make_unique<SoxrConverter>(f, t, c, SOXR_HQ);
                    }});
    list.push_back({"soxr_vhq", [](int32_t f, int32_t t, int c) -> std::unique_ptr<Converter> {
                        return std::make_unique<SoxrOneShot>(f, t, c, SOXR_VHQ);
                    }});
    list.push_back({"soxr_vhq_blocks", [](int32_t f, int32_t t, int c) -> std::unique_ptr<Converter> {
                        return std::make_unique<SoxrConverter>(f, t, c, SOXR_VHQ);
                    }});
#endif
#ifdef SIGKIT_BENCH_SAMPLERATE
    list.push_back({"src_best", [](int32_t f, int32_t t, int c) -> std::unique_ptr<Converter> {
                        return std::make_unique<SamplerateConverter>(f, t, c);
                    }});
#endif
    return list;
}

// ---- measured attenuation ----

constexpr long double two_pi = 6.283185307179586476925286766559L;

// The worst (highest) spur, in dB relative to the input, over the tones.
double worst_spur_db(Converter& converter, const Conversion& c) {
    const double lower_nyquist = 0.5 * std::min(c.from, c.to);
    std::vector<double> tones, relative;  // in Hz
    for (double f : {0.013, 0.4, 0.77, 0.91}) tones.push_back(f * lower_nyquist);
    if (c.to < c.from) {
        const double top = 0.995 * 0.5 * c.from;  // below the input's Nyquist frequency
        for (double f : {1.002, 1.004, 1.006, 1.02}) tones.push_back(f * lower_nyquist);
        tones.push_back((lower_nyquist + top) / 2);
        tones.push_back(top);
    } else {
        for (double f : {0.93, 0.95, 0.98, 0.994, 0.996, 0.998}) tones.push_back(f * lower_nyquist);
    }
    double worst = -400.0;
    const int64_t frames = 20000 + 20 * std::max(c.from, c.to) / std::min(c.from, c.to) * 100;
    for (double hz : tones) {
        const long double cycles_per_frame = static_cast<long double>(hz) / c.from;
        std::vector<double> x(static_cast<std::size_t>(frames));
        for (int64_t n = 0; n < frames; ++n) {
            long double cycles = cycles_per_frame * n;
            cycles -= std::floor(cycles);
            x[n] = static_cast<double>(std::sin(two_pi * cycles));
        }
        const int64_t capacity = sigkit::resampled_frame_count(frames, c.from, c.to) + 1024;
        std::vector<double> y(static_cast<std::size_t>(capacity));
        const int64_t count = converter.convert(x.data(), frames, y.data(), capacity);
        if (count <= 0) return 0.0;
        const long double step = static_cast<long double>(c.from) / c.to;
        const int64_t window = 512, margin = count / 8;
        long double residual = 0, input_power = 0;
        const bool in_stop_band = hz >= lower_nyquist && c.to < c.from;
        for (int64_t begin = margin; begin + window <= count - margin; begin += window) {
            long double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
            std::vector<long double> s(window), co(window);
            for (int64_t i = 0; i < window; ++i) {
                long double cycles = cycles_per_frame * ((begin + i) * step);
                cycles -= std::floor(cycles);
                s[i] = std::sin(two_pi * cycles);
                co[i] = std::cos(two_pi * cycles);
                ss += s[i] * s[i];
                sc += s[i] * co[i];
                cc += co[i] * co[i];
                ys += y[begin + i] * s[i];
                yc += y[begin + i] * co[i];
            }
            const long double det = ss * cc - sc * sc;
            // In the stop band going down nothing is to be kept: the whole
            // output is alias.
            const long double a = in_stop_band ? 0 : (ys * cc - yc * sc) / det;
            const long double b = in_stop_band ? 0 : (yc * ss - ys * sc) / det;
            for (int64_t i = 0; i < window; ++i) {
                const long double e = y[begin + i] - (a * s[i] + b * co[i]);
                residual += e * e;
            }
            input_power += window * 0.5L;
        }
        worst = std::max(worst, 10.0 * std::log10(static_cast<double>(residual / input_power)));
    }
    return worst;
}

// ---- timing ----

struct Workload {
    std::vector<double> input, output;
    int64_t frames = 0, capacity = 0;
};

const Workload& workload(const Conversion& c) {
    static std::map<std::string, Workload> loads;
    Workload& w = loads[c.name];
    if (w.frames == 0) {
        w.frames = int64_t{seconds} * c.from;
        w.input.resize(static_cast<std::size_t>(w.frames * channels));
        // Music-like content: a few tones per channel below 0.4 of the lower
        // Nyquist frequency, and a little noise.
        uint64_t seed = 12345;
        for (int64_t n = 0; n < w.frames; ++n) {
            for (int ch = 0; ch < channels; ++ch) {
                seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
                const double noise = static_cast<double>(seed >> 11) * 0x1p-53 - 0.5;
                const double t = static_cast<double>(n) / c.from;
                w.input[n * channels + ch] = 0.3 * std::sin(6.283185307179586 * (220.0 + 110 * ch) * t) +
                                             0.2 * std::sin(6.283185307179586 * 1234.5 * t) + 0.01 * noise;
            }
        }
        w.capacity = sigkit::resampled_frame_count(w.frames, c.from, c.to) + 4096;
        w.output.resize(static_cast<std::size_t>(w.capacity * channels));
    }
    return w;
}

void time_conversion(benchmark::State& state, const Conversion& c, const Entry& e) {
    const Workload& w = workload(c);
    std::unique_ptr<Converter> converter = e.make(c.from, c.to, channels);
    if (!converter->ok()) {
        state.SkipWithError("cannot make the converter");
        return;
    }
    std::vector<double> out = w.output;
#ifdef SIGKIT_BENCH_SAMPLERATE
    auto* src = dynamic_cast<SamplerateConverter*>(converter.get());
    if (src != nullptr) src->prepare(w.input.data(), w.frames, w.capacity);
#endif
    for (auto _ : state) {
        int64_t n = 0;
#ifdef SIGKIT_BENCH_SAMPLERATE
        if (src != nullptr) {
            n = src->convert_prepared();
        } else
#endif
        {
            n = converter->timed(w.input.data(), w.frames, out.data(), w.capacity);
        }
        if (n <= 0) {
            state.SkipWithError("conversion failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<Entry> list = entries();
    std::vector<char*> args(argv, argv + argc);
    std::vector<Conversion> conversions(std::begin(table_pairs), std::end(table_pairs));
    bool measure_spurs = true;
    for (auto it = args.begin() + 1; it != args.end();) {
        const std::string arg = *it;
        if (arg == "--all-pairs") {
            conversions = all_pairs();
        } else if (arg == "--no-spurs") {
            measure_spurs = false;
        } else {
            ++it;
            continue;
        }
        it = args.erase(it);
    }
    std::string repetitions = "--benchmark_repetitions=3", aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions.data(), aggregates.data()});
    int arg_count = static_cast<int>(args.size());
    benchmark::Initialize(&arg_count, args.data());
    if (benchmark::ReportUnrecognizedArguments(arg_count, args.data())) return 1;

    std::map<std::string, double> spurs;
    for (const Conversion& c : conversions) {
        for (const Entry& e : list) {
            std::unique_ptr<Converter> mono = e.make(c.from, c.to, 1);
            if (measure_spurs) spurs[std::string(c.name) + "/" + e.name] = mono->ok() ? worst_spur_db(*mono, c) : 0.0;
            add_minimum(benchmark::RegisterBenchmark((std::string(c.name) + "/" + e.name).c_str(),
                                                     [c, &e](benchmark::State& s) { time_conversion(s, c, e); })
                            ->Unit(benchmark::kMillisecond)
                            ->UseRealTime()
                            ->MinTime(0.5));
        }
    }
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n60 s of stereo, time of a whole conversion (steady state: median and fastest repetition), and the\n"
                "worst spur measured:\n");
    std::printf("  %-14s %-18s %12s %12s %14s\n", "conversion", "converter", "median", "fastest", "worst spur");
    for (const Conversion& c : conversions) {
        for (const Entry& e : list) {
            const std::string key = std::string(c.name) + "/" + e.name;
            if (!reporter.medians().count(key)) continue;
            const double fastest = reporter.minima().count(key) ? reporter.minima().at(key) : 0.0;
            std::printf("  %-14s %-18s %9.1f ms %9.1f ms %11.1f dB\n", c.name, e.name.c_str(), reporter.medians().at(key),
                        fastest, spurs[key]);
        }
    }
    benchmark::Shutdown();
    return 0;
}
