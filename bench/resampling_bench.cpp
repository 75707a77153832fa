// Times the plain loops against the routines the library and the programs
// use, on the programs' own data, in one binary and one run, and prints the
// ratio of the medians; the convolution engine's cost per tap from 100 to
// 20,000 taps on each of its routes; and, where libsoxr was found at build
// time, the programs' two rate conversions done by libsoxr for comparison.
//
//   bench/resampling_bench [--benchmark_repetitions=N] [--benchmark_filter=REGEX]
//
// Each benchmark runs five times by default and reports its median.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/resampling_report.hpp"
#include "programs/common/resampling.hpp"
#include "programs/common/sweep.hpp"
#include "sigkit/fir/filter.hpp"
#include "sigkit/fir/internal/convolution.hpp"
#include "sigkit/resample/internal/seam.hpp"
#include "sigkit/resample/resampler.hpp"

#ifdef SIGKIT_BENCH_SOXR
#include <soxr.h>
#endif

namespace {

using sigkit::MonoSignal;
using sigkit::KernelPath;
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
        if (!sweep::convert_rate(&test_signal, &low_signal, filter)) std::abort();
        for (int32_t n = 0; n < low_count; ++n) stuffed[static_cast<std::size_t>(n) * ratio] = low[n];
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

// Runs `work` once per iteration into a zero-filled output; the zeroing is
// not timed.
template <typename Work>
void time_into_zeros(benchmark::State& state, std::vector<double>& out, Work work) {
    for (auto _ : state) {
        state.PauseTiming();
        std::memset(out.data(), 0, out.size() * sizeof(double));
        state.ResumeTiming();
        work();
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// What a benchmark runs: the plain loop, the routine the library and the
// programs call (on the default path), or a forced path (KernelPath values).
constexpr int plain_loop = -1;
constexpr int public_routine = -2;

KernelPath path_of(int path) {
    if (path == plain_loop) return KernelPath::reference;
    if (path == public_routine) return sigkit::default_kernel_path();
    return static_cast<KernelPath>(path);
}

// ---- the programs' conversions through the resampler, the filter made once ----
// 192 kHz -> 8 kHz (decimation by 24) and 8 kHz -> 192 kHz (interpolation
// by 24); the plain loop is the definition's loop over every tap.

void convert(benchmark::State& state, int path, const std::vector<double>& input, int32_t from, int32_t to) {
    sigkit::Resampler r;
    if (r.create(from, to, 1, data().filter.coefficients, data().filter.order + 1, sigkit::FilterDelay::compensated) !=
        sigkit::Status::ok) {
        state.SkipWithError("cannot make the resampler");
        return;
    }
    sigkit::internal::resampler_use_path(r, path_of(path));
    const auto frames = static_cast<int64_t>(input.size());
    std::vector<double> out(static_cast<std::size_t>(frames * to / from));
    for (auto _ : state) {
        r.reset();
        int64_t processed = 0, flushed = 0;
        (void)r.process(input.data(), frames, out.data(), static_cast<int64_t>(out.size()), &processed);
        (void)r.flush(out.data() + processed, static_cast<int64_t>(out.size()) - processed, &flushed);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void decimate(benchmark::State& state, int path) { convert(state, path, data().test, 192000, 8000); }
void interpolate(benchmark::State& state, int path) { convert(state, path, data().low, 8000, 192000); }

// ---- fir_filter: the dense 384,000-sample test signal, 745 taps ----

void fir_dense(benchmark::State& state, int path) {
    const Data& d = data();
    std::vector<double> out(high_count);
    time_into_zeros(state, out, [&] {
        if (path == plain_loop) {
            sigkit::internal::fir_filter_reference(d.test.data(), out.data(), high_count, d.filter.coefficients,
                                                   d.filter.order);
        } else if (path == public_routine) {
            sigkit::fir_filter(d.test.data(), high_count, d.filter.coefficients, d.filter.order, out.data());
        } else {
            sigkit::internal::fir_filter_with(static_cast<KernelPath>(path), ZeroSkip::automatic, d.test.data(),
                                              out.data(), high_count, d.filter.coefficients, d.filter.order);
        }
    });
}

// ---- the engine's cost per tap, filters of 101 to 20,001 taps ----
// Each route on the default path, on the programs' signals: the sparse
// route on the zero-stuffed 384,000 samples (one in 24 non-zero), the
// dense window blocks on the test signal, the strided blocks at step 24.
// The counter is nanoseconds per term actually computed (non-zero terms
// for the sparse route).

enum class Route { sparse, dense, strided };

void engine_taps(benchmark::State& state, Route route, int32_t taps) {
    const Data& d = data();
    std::vector<double> h(static_cast<std::size_t>(taps));
    for (int32_t m = 0; m < taps; ++m) h[m] = std::cos(0.001 * m) / taps;
    const int32_t step = route == Route::strided ? ratio : 1;
    const std::vector<double>& x = route == Route::sparse ? d.stuffed : d.test;
    std::vector<double> out(static_cast<std::size_t>(high_count / step));
    const ZeroSkip zero_skip = route == Route::sparse ? ZeroSkip::automatic : ZeroSkip::never;
    time_into_zeros(state, out, [&] {
        sigkit::internal::strided_convolution(sigkit::default_kernel_path(), zero_skip, x.data(), high_count,
                                              out.data(), static_cast<int32_t>(out.size()), h.data(), taps - 1, step,
                                              taps / 2);
    });
    const double terms = static_cast<double>(out.size()) * taps / (route == Route::sparse ? ratio : 1);
    state.counters["ns_per_term"] =
        benchmark::Counter(terms * static_cast<double>(state.iterations()) * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ---- whole conversions, as a library user would call them ----
// Ours: design the programs' filter, make a resampler with it, convert,
// release; all timed, as libsoxr's one call designs its filter and
// converts. The two filters differ.

void convert_once_sigkit(benchmark::State& state, const std::vector<double>* input, int32_t from, int32_t to) {
    std::vector<double> out(input->size() * to / from);
    const MonoSignal in{from, 16, static_cast<int32_t>(input->size()), const_cast<double*>(input->data())};
    MonoSignal result{to, 16, static_cast<int32_t>(out.size()), out.data()};
    for (auto _ : state) {
        sweep::ResamplingFilter f = sweep::design_resampling_filter(ratio);
        if (!sweep::convert_rate(&in, &result, f)) state.SkipWithError("conversion failed");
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
        return benchmark::RegisterBenchmark(name.c_str(), fn)->Unit(benchmark::kMillisecond)->UseRealTime();
    };
    struct Family {
        const char* name;
        void (*fn)(benchmark::State&, int);
    };
    for (const Family family : {Family{"decimate_by_24", decimate}, Family{"interpolate_by_24", interpolate},
                                Family{"fir_filter_dense", fir_dense}}) {
        const std::string base = family.name;
        auto fn = family.fn;
        add(base + "/reference", [fn](benchmark::State& s) { fn(s, plain_loop); });
        add(base + "/fast", [fn](benchmark::State& s) { fn(s, public_routine); });
        for (KernelPath path : paths) {
            if (!sigkit::kernel_path_supported(path)) continue;
            add(base + "/" + sigkit::kernel_path_name(path),
                [fn, path](benchmark::State& s) { fn(s, static_cast<int>(path)); });
        }
    }
    for (int32_t taps : {101, 501, 1001, 1711, 1713, 2001, 5001, 10001, 20001}) {
        for (Route route : {Route::sparse, Route::dense, Route::strided}) {
            const char* name = route == Route::sparse ? "sparse" : route == Route::dense ? "dense" : "strided";
            add(std::string("engine_taps/") + name + "/" + std::to_string(taps),
                [route, taps](benchmark::State& s) { engine_taps(s, route, taps); });
        }
    }
    add("convert_192k_to_8k/sigkit", [](benchmark::State& s) { convert_once_sigkit(s, &data().test, 192000, 8000); });
    add("convert_8k_to_192k/sigkit", [](benchmark::State& s) { convert_once_sigkit(s, &data().low, 8000, 192000); });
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
                sigkit::kernel_path_name(sigkit::default_kernel_path()));
    data();  // build the inputs before any timing
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nMedian times, plain loop vs fast (same binary, same data):\n");
    std::printf("  %-34s %13s %13s %10s\n", "", "plain loop", "fast", "ratio");
    print_ratio(reporter, "decimation by 24", "decimate_by_24/reference", "decimate_by_24/fast", "");
    print_ratio(reporter, "interpolation by 24", "interpolate_by_24/reference", "interpolate_by_24/fast", "");
    print_ratio(reporter, "fir_filter, 384,000 x 745, dense", "fir_filter_dense/reference", "fir_filter_dense/fast",
                "");
#ifdef SIGKIT_BENCH_SOXR
    std::printf("\nWhole conversions, libsoxr (HQ, one thread) vs sigkit (filter design included in both):\n");
    std::printf("  %-34s %13s %13s %10s\n", "", "libsoxr", "sigkit", "soxr/ours");
    print_ratio(reporter, "192 kHz -> 8 kHz", "convert_192k_to_8k/soxr_hq", "convert_192k_to_8k/sigkit", "");
    print_ratio(reporter, "8 kHz -> 192 kHz", "convert_8k_to_192k/soxr_hq", "convert_8k_to_192k/sigkit", "");
#endif
    benchmark::Shutdown();
    return 0;
}
