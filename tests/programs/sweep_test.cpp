#include "programs/common/sweep.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace {

struct Sweep {
    std::vector<double> samples, frequencies;
    Sweep() : samples(384000), frequencies(384000) {
        sigkit::MonoSignal signal{192000, 16, 384000, samples.data()};
        sweep::generate_sweep(&signal, frequencies.data(), 500.0, 3500.0);
    }
};

const Sweep& programs_sweep() {
    static const Sweep sweep;
    return sweep;
}

TEST(GenerateSweep, FrequencyTable) {
    const auto& f = programs_sweep().frequencies;
    EXPECT_EQ(f[0], 500.0);
    EXPECT_EQ(f[383999], 3500.0);
    EXPECT_EQ(f[1], 3000.0 / 383999.0 + 500.0);
    EXPECT_EQ(f[383], (3000.0 * 383) / 383999.0 + 500.0);
}

TEST(GenerateSweep, FirstCyclesAndLastSample) {
    const auto& s = programs_sweep().samples;
    EXPECT_EQ(s[0], 1.0);
    EXPECT_EQ(s[1], 1.0 - 2.0 / 384);
    EXPECT_EQ(s[383], 1.0 - 766.0 / 384);
    EXPECT_EQ(s[384], 1.0);
    EXPECT_EQ(s[385], 1.0 - 2.0 / 381);
    EXPECT_EQ(s[383999], 1.0 - 94.0 / 54);
    for (double x : s) ASSERT_GT(x, -1.0);
}

// The staircase of periods, recovered from the samples alone: a cycle starts
// at every +1.0 and its period is 2 / (first step down).
TEST(GenerateSweep, StaircaseOfPeriods) {
    const auto& s = programs_sweep().samples;
    std::vector<int32_t> starts;
    for (int32_t j = 0; j < 384000; ++j) {
        if (s[j] == 1.0) starts.push_back(j);
    }
    ASSERT_EQ(starts.size(), 4024u);
    const int32_t expected_starts[] = {0, 384, 765, 1144, 1521, 1896, 2268, 2638};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(starts[i], expected_starts[i]) << i;
    EXPECT_EQ(starts.back(), 383952);

    auto period_at = [&](int32_t j) {
        std::size_t c = 0;
        while (c + 1 < starts.size() && starts[c + 1] <= j) ++c;
        return c + 1 < starts.size() ? starts[c + 1] - starts[c] : -1;
    };
    EXPECT_EQ(period_at(96000), 153);
    EXPECT_EQ(period_at(192000), 96);
    EXPECT_EQ(period_at(288000), 69);

    std::set<int32_t> periods;
    int32_t cycles_of_54 = 0;
    for (std::size_t c = 0; c + 1 < starts.size(); ++c) {
        const int32_t p = starts[c + 1] - starts[c];
        periods.insert(p);
        if (p == 54) ++cycles_of_54;
    }
    // The last cycle, cut after 48 samples, has period 54 too.
    EXPECT_EQ(s[383952 + 1], 1.0 - 2.0 / 54);
    EXPECT_EQ(cycles_of_54 + 1, 21);
    EXPECT_EQ(periods.size(), 299u);
    EXPECT_EQ(*periods.begin(), 54);
    EXPECT_EQ(*periods.rbegin(), 384);
    EXPECT_EQ(starts[starts.size() - 21], 382872);
}

// Every path gives the one-sample-at-a-time loop's doubles, for the
// programs' sweep and for sweeps whose periods reach one sample, whose last
// cycle is cut short, or whose top frequency is the sample rate itself.
TEST(GenerateSweep, EveryPathGivesTheReferenceDoubles) {
    struct Case {
        const char* what;
        int32_t rate, count;
        double start, end;
    };
    const Case cases[] = {{"the programs' sweep", 192000, 384000, 500.0, 3500.0},
                          {"falling sweep, odd length", 44100, 99999, 3000.0, 20.0},
                          {"up to the sample rate", 8000, 4001, 100.0, 8000.0},
                          {"constant period of one sample", 1000, 37, 1000.0, 1000.0},
                          {"two samples", 8000, 2, 440.0, 880.0},
                          {"cycle cut short", 48000, 1003, 1000.0, 1000.0}};
    for (const Case& c : cases) {
        std::vector<double> expected(c.count), expected_f(c.count);
        sigkit::MonoSignal reference{c.rate, 16, c.count, expected.data()};
        sweep::generate_sweep_reference(&reference, expected_f.data(), c.start, c.end);
        for (auto path : {sigkit::KernelPath::portable, sigkit::KernelPath::avx2, sigkit::KernelPath::avx512}) {
            if (!sigkit::kernel_path_supported(path)) continue;
            SCOPED_TRACE(testing::Message() << c.what << " on " << sigkit::kernel_path_name(path));
            std::vector<double> samples(c.count), f(c.count);
            sigkit::MonoSignal signal{c.rate, 16, c.count, samples.data()};
            sweep::generate_sweep_on(path, &signal, f.data(), c.start, c.end);
            EXPECT_EQ(std::memcmp(samples.data(), expected.data(), samples.size() * sizeof(double)), 0);
            EXPECT_EQ(std::memcmp(f.data(), expected_f.data(), f.size() * sizeof(double)), 0);
        }
    }
}

TEST(GenerateSweep, RefusesInputsWithoutAWholePeriod) {
    struct Case {
        const char* what;
        int32_t count;
        double start, end;
    };
    const Case cases[] = {{"one sample", 1, 500, 500},
                          {"zero frequency", 4, 0, 500},
                          {"negative frequency", 4, 500, -1},
                          {"above the sample rate", 4, 500, 9000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> samples(4, 7.0), f(4, 7.0);
        sigkit::MonoSignal signal{8000, 16, c.count, samples.data()};
        sweep::generate_sweep(&signal, f.data(), c.start, c.end);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(samples[i], 7.0);
    }
}

}  // namespace
