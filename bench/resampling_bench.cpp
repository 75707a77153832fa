// Times the plain loops against the routines the library and the programs
// use, on the programs' own data, in one binary and one run, and prints the
// ratio of the medians; and, where libsoxr was found at build time, the
// same two rate conversions done by libsoxr for comparison.
//
//   bench/resampling_bench [--benchmark_repetitions=N] [--benchmark_filter=REGEX]
//
// Each benchmark runs five times by default and reports its median.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unistd.h>
#include <string>
#include <vector>

#include "programs/common/resampling.hpp"
#include "programs/common/sweep.hpp"
#include "sigkit/fir/filter.hpp"
#include "sigkit/fir/internal/convolution.hpp"
#include "sigkit/fir/internal/convolution.hpp"

#ifdef SIGKIT_BENCH_SOXR
#include <soxr.h>
#endif

namespace {

using sigkit::MonoSignal;
using sigkit::internal::KernelPath;
using sigkit::internal::ZeroSkip;

constexpr int32_t high_count = 384000;
constexpr int32_t low_count = 16000;
constexpr int32_t ratio = 24;

// The programs' data: the swept test signal, the 745-tap filter, the 8 kHz
// signal and the zero-stuffed 192 kHz signal.
struct Data {
    std::vector<double> test = std::vector<double>(high_count), frequencies = std::vector<double>(high_count);
    std::vector<double> low = std::vector<double>(low_count), stuffed = std::vector<double>(high_count);
    sweep::ResamplingFilter filter{};

    Data() {
        MonoSignal test_signal{192000, 16, high_count, test.data()};
        sweep::generate_sweep(&test_signal, frequencies.data(), 500.0, 3500.0);
        filter = sweep::design_resampling_filter(ratio);
        MonoSignal low_signal{8000, 16, low_count, low.data()};
        sweep::convolve_centered(&test_signal, &low_signal, filter.coefficients, filter.order, ratio);
        MonoSignal stuffed_signal{192000, 16, high_count, stuffed.data()};
        sweep::insert_zeros(&low_signal, &stuffed_signal, ratio);
    }
    ~Data() {
        std::free(filter.coefficients);
        std::free(filter.window);
    }
};

const Data& data() {
    static const Data d;
    return d;
}

MonoSignal signal_of(const std::vector<double>& samples, int32_t rate) {
    return MonoSignal{rate, 16, static_cast<int32_t>(samples.size()), const_cast<double*>(samples.data())};
}

// Runs `convolve` once per iteration into a zero-filled output; the zeroing
// is not timed.
template <typename Convolve>
void time_into_zeros(benchmark::State& state, std::vector<double>& out, Convolve convolve) {
    for (auto _ : state) {
        state.PauseTiming();
        std::memset(out.data(), 0, out.size() * sizeof(double));
        state.ResumeTiming();
        convolve();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// What a benchmark runs: the plain loop, the routine the library and the
// programs call (on the default path), or the engine forced onto a path
// (KernelPath values).
constexpr int plain_loop = -1;
constexpr int public_routine = -2;

// ---- decimation: 384,000 samples -> 16,000, step 24 ----

void decimate(benchmark::State& state, int path) {
    const Data& d = data();
    std::vector<double> out(low_count);
    MonoSignal in = signal_of(d.test, 192000), low = signal_of(out, 8000);
    time_into_zeros(state, out, [&] {
        if (path == plain_loop) {
            sweep::convolve_centered_reference(&in, &low, d.filter.coefficients, d.filter.order, ratio);
        } else if (path == public_routine) {
            sweep::convolve_centered(&in, &low, d.filter.coefficients, d.filter.order, ratio);
        } else {
            sweep::convolve_centered_with(static_cast<KernelPath>(path), ZeroSkip::automatic, &in, &low,
                                          d.filter.coefficients, d.filter.order, ratio);
        }
    });
}

// ---- interpolation filtering: the zero-stuffed 384,000 samples, step 1 ----

void interpolate(benchmark::State& state, int path) {
    const Data& d = data();
    std::vector<double> out(high_count);
    MonoSignal in = signal_of(d.stuffed, 192000), high = signal_of(out, 192000);
    time_into_zeros(state, out, [&] {
        if (path == plain_loop) {
            sweep::convolve_centered_reference(&in, &high, d.filter.coefficients, d.filter.order, 1);
        } else if (path == public_routine) {
            sweep::convolve_centered(&in, &high, d.filter.coefficients, d.filter.order, 1);
        } else {
            sweep::convolve_centered_with(static_cast<KernelPath>(path), ZeroSkip::automatic, &in, &high,
                                          d.filter.coefficients, d.filter.order, 1);
        }
    });
}

// ---- fir_filter: the dense 384,000-sample test signal, 745 taps ----

void fir_dense(benchmark::State& state, int path) {
    const Data& d = data();
    std::vector<double> out(high_count);
    time_into_zeros(state, out, [&] {
        if (path == plain_loop) {
            sigkit::internal::fir_filter_reference(d.test.data(), out.data(), high_count, d.filter.coefficients,
                                                   d.filter.order);
        } else if (path == public_routine) {
            sigkit::fir_filter(d.test.data(), out.data(), high_count, d.filter.coefficients, d.filter.order);
        } else {
            sigkit::internal::fir_filter_with(static_cast<KernelPath>(path), ZeroSkip::automatic, d.test.data(),
                                              out.data(), high_count, d.filter.coefficients, d.filter.order);
        }
    });
}

// ---- whole conversions, as a library user would call them ----
// Ours: design the filter, zero the arrays, convolve (and for going up,
// insert the zeros first), free the filter; all timed, as libsoxr's one
// call designs its filter and converts.

void convert_down_sigkit(benchmark::State& state) {
    const Data& d = data();
    std::vector<double> out(low_count);
    MonoSignal in = signal_of(d.test, 192000), low = signal_of(out, 8000);
    for (auto _ : state) {
        sweep::ResamplingFilter f = sweep::design_resampling_filter(ratio);
        std::memset(out.data(), 0, out.size() * sizeof(double));
        sweep::convolve_centered(&in, &low, f.coefficients, f.order, ratio);
        std::free(f.coefficients);
        std::free(f.window);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void convert_up_sigkit(benchmark::State& state) {
    const Data& d = data();
    std::vector<double> stuffed(high_count), out(high_count);
    MonoSignal low = signal_of(d.low, 8000), stuffed_signal = signal_of(stuffed, 192000),
               high = signal_of(out, 192000);
    for (auto _ : state) {
        sweep::ResamplingFilter f = sweep::design_resampling_filter(ratio);
        std::memset(stuffed.data(), 0, stuffed.size() * sizeof(double));
        sweep::insert_zeros(&low, &stuffed_signal, ratio);
        std::memset(out.data(), 0, out.size() * sizeof(double));
        sweep::convolve_centered(&stuffed_signal, &high, f.coefficients, f.order, 1);
        std::free(f.coefficients);
        std::free(f.window);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

#ifdef SIGKIT_BENCH_SOXR
// libsoxr's one-shot conversion, high quality, one thread, doubles in and out.
void convert_soxr(benchmark::State& state, double from, double to, const std::vector<double>* input,
                  std::size_t out_count) {
    std::vector<double> out(out_count);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    for (auto _ : state) {
        std::size_t done_in = 0, done_out = 0;
        const soxr_error_t error = soxr_oneshot(from, to, 1, input->data(), input->size(), &done_in, out.data(),
                                                out.size(), &done_out, &io, &quality, &runtime);
        if (error) {
            state.SkipWithError(error);
            break;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
#endif

// Collects the median of each benchmark (or its single result without
// repetitions) while printing as usual.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that saved output stays plain text.
    MedianReporter() : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.run_name.function_name;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                medians_[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Iteration && !medians_.count(name)) {
                medians_[name] = run.GetAdjustedRealTime();
            }
        }
    }
    const std::map<std::string, double>& medians() const { return medians_; }

private:
    std::map<std::string, double> medians_;
};

void print_ratio(const MedianReporter& reporter, const char* what, const std::string& slow, const std::string& fast,
                 const char* note) {
    const auto& m = reporter.medians();
    if (!m.count(slow) || !m.count(fast)) return;
    std::printf("  %-34s %10.3f ms %10.3f ms %9.1fx  %s\n", what, m.at(slow), m.at(fast), m.at(slow) / m.at(fast),
                note);
}

}  // namespace

int main(int argc, char** argv) {
    const KernelPath paths[] = {KernelPath::portable, KernelPath::avx2, KernelPath::avx512};
    auto add = [](const std::string& name, auto fn) {
        return benchmark::RegisterBenchmark(name.c_str(), fn)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    struct Family {
        const char* name;
        void (*fn)(benchmark::State&, int);
    };
    for (const Family family : {Family{"decimate_step24", decimate}, Family{"interpolate_step1", interpolate},
                                Family{"fir_filter_dense", fir_dense}}) {
        const std::string base = family.name;
        auto fn = family.fn;
        add(base + "/reference", [fn](benchmark::State& s) { fn(s, plain_loop); });
        add(base + "/fast", [fn](benchmark::State& s) { fn(s, public_routine); });
        for (KernelPath path : paths) {
            if (!sigkit::internal::kernel_path_supported(path)) continue;
            add(base + "/" + sigkit::internal::kernel_path_name(path),
                [fn, path](benchmark::State& s) { fn(s, static_cast<int>(path)); });
        }
    }
    add("convert_192k_to_8k/sigkit", convert_down_sigkit);
    add("convert_8k_to_192k/sigkit", convert_up_sigkit);
#ifdef SIGKIT_BENCH_SOXR
    add("convert_192k_to_8k/soxr_hq", [](benchmark::State& s) {
        convert_soxr(s, 192000, 8000, &data().test, low_count);
    });
    add("convert_8k_to_192k/soxr_hq", [](benchmark::State& s) {
        convert_soxr(s, 8000, 192000, &data().low, high_count);
    });
#endif

    // Five repetitions and their aggregates unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    std::string repetitions = "--benchmark_repetitions=5", aggregates = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions.data(), aggregates.data()});
    int arg_count = static_cast<int>(args.size());
    benchmark::Initialize(&arg_count, args.data());
    if (benchmark::ReportUnrecognizedArguments(arg_count, args.data())) return 1;
    std::printf("fast = the routines the library and programs call; default path here: %s\n",
                sigkit::internal::kernel_path_name(sigkit::internal::default_kernel_path()));
    data();  // build the inputs before any timing
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nMedian times, plain loop vs fast (same binary, same data):\n");
    std::printf("  %-34s %13s %13s %10s\n", "", "plain loop", "fast", "ratio");
    print_ratio(reporter, "decimation, step 24", "decimate_step24/reference", "decimate_step24/fast", "(target 40x)");
    print_ratio(reporter, "interpolation, step 1, zero-stuffed", "interpolate_step1/reference",
                "interpolate_step1/fast", "(target 400x)");
    print_ratio(reporter, "fir_filter, 384,000 x 745, dense", "fir_filter_dense/reference", "fir_filter_dense/fast",
                "(target 50x)");
#ifdef SIGKIT_BENCH_SOXR
    std::printf("\nWhole conversions, libsoxr (HQ, one thread) vs sigkit (filter design included in both):\n");
    std::printf("  %-34s %13s %13s %10s\n", "", "libsoxr", "sigkit", "soxr/ours");
    print_ratio(reporter, "192 kHz -> 8 kHz", "convert_192k_to_8k/soxr_hq", "convert_192k_to_8k/sigkit", "");
    print_ratio(reporter, "8 kHz -> 192 kHz", "convert_8k_to_192k/soxr_hq", "convert_8k_to_192k/sigkit", "");
#endif
    benchmark::Shutdown();
    return 0;
}
