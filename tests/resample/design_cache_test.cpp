// Designs kept for the next resampler of the same ratio and filter: what
// comes back is the design itself, bit for bit, from any thread.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "sigkit/resample/quality.hpp"
#include "sigkit/resample/resampler.hpp"

namespace {

using sigkit::FilterDelay;
using sigkit::ResampleQuality;
using sigkit::Status;

std::vector<double> coefficients_of(const sigkit::Resampler& r) {
    const sigkit::ResamplerStage s = r.stage(0);
    return std::vector<double>(s.coefficients, s.coefficients + s.tap_count);
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// Rates no other test uses, so the first resampler here designs its filter
// and the second one takes the kept copy.
TEST(DesignCache, TheKeptCopyIsTheDesignAndOutlivesItsMaker) {
    const sigkit::ResampleFilterSpec figures{0.83, 97.0, 0.75};
    for (bool preset : {true, false}) {
        SCOPED_TRACE(preset ? "preset" : "explicit figures");
        auto make = [&](sigkit::Resampler* r) {
            return preset ? r->create(7, 5, 1, ResampleQuality::high, FilterDelay::compensated)
                          : r->create(7, 5, 1, &figures, FilterDelay::compensated);
        };
        std::vector<double> designed;
        {
            sigkit::Resampler first;
            ASSERT_EQ(make(&first), Status::ok);
            designed = coefficients_of(first);
        }
        sigkit::Resampler second, third;
        ASSERT_EQ(make(&second), Status::ok);
        ASSERT_EQ(make(&third), Status::ok);
        EXPECT_TRUE(same_bits(coefficients_of(second), designed));
        EXPECT_NE(second.stage(0).coefficients, third.stage(0).coefficients);  // each its own copy
    }
}

// Filters that differ in one argument are never taken for one another,
// and threads making the same and different designs at once all get the
// design they asked for.
TEST(DesignCache, ThreadsGetTheirOwnDesigns) {
    struct Case {
        int32_t from, to;
        double attenuation_db;
    };
    const Case cases[] = {{11, 13, 120.0}, {11, 13, 121.0}, {13, 11, 120.0}, {11, 26, 120.0}};
    std::vector<std::vector<double>> expected;
    for (const Case& c : cases) {
        const sigkit::ResampleFilterSpec figures{0.9, c.attenuation_db, 1.0};
        sigkit::Resampler r;
        ASSERT_EQ(r.create(c.from, c.to, 1, &figures, FilterDelay::compensated), Status::ok);
        expected.push_back(coefficients_of(r));
    }
    EXPECT_FALSE(same_bits(expected[0], expected[1]));
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const std::size_t i = static_cast<std::size_t>(t + round) % 4;
                const sigkit::ResampleFilterSpec figures{0.9, cases[i].attenuation_db, 1.0};
                sigkit::Resampler r;
                if (r.create(cases[i].from, cases[i].to, 1, &figures, FilterDelay::compensated) != Status::ok ||
                    !same_bits(coefficients_of(r), expected[i])) {
                    ++mismatches[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

}  // namespace
