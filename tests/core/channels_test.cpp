#include "sigkit/core/channels.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "sigkit/core/signal_holder.hpp"
#include "tests/support/signals.hpp"

namespace {

using sigkit::ChannelMapping;
using sigkit::ChannelMix;
using sigkit::MultiSignal;
using sigkit::Status;

MultiSignal view(std::vector<double>& samples, int32_t channels) {
    return MultiSignal{44100, 24, channels, static_cast<int64_t>(samples.size()) / channels, samples.data()};
}

// Every mix on a signal whose channels differ, against the definition
// computed here sample by sample: exact doubles.
TEST(Channels, EachMixIsItsDefinition) {
    for (int32_t channels : {1, 2, 3, 6}) {
        std::vector<double> samples = test_support::interleaved_test_signal(500, channels);
        for (double& x : samples) {
            if (!std::isfinite(x)) x = 0.25;  // infinities would make the average NaN
        }
        const MultiSignal in = view(samples, channels);
        const int64_t frames = in.frame_count;

        sigkit::SignalHolder<MultiSignal> mono;
        const ChannelMapping average{ChannelMix::average, 0, 1};
        ASSERT_EQ(sigkit::map_channels(&in, &average, mono.get()), Status::ok);
        ASSERT_EQ(mono->channel_count, 1);
        ASSERT_EQ(mono->frame_count, frames);
        EXPECT_EQ(mono->sample_rate, 44100);
        EXPECT_EQ(mono->bits_per_sample, 24);
        for (int64_t f = 0; f < frames; ++f) {
            double sum = samples[f * channels];
            for (int32_t c = 1; c < channels; ++c) sum += samples[f * channels + c];
            const double expected = sum / channels;
            ASSERT_EQ(std::memcmp(&mono->samples[f], &expected, sizeof expected), 0) << channels << " at " << f;
        }

        for (int32_t k = 0; k < channels; ++k) {
            sigkit::SignalHolder<MultiSignal> picked;
            const ChannelMapping pick{ChannelMix::pick, k, 1};
            ASSERT_EQ(sigkit::map_channels(&in, &pick, picked.get()), Status::ok);
            for (int64_t f = 0; f < frames; ++f) {
                ASSERT_EQ(std::memcmp(&picked->samples[f], &samples[f * channels + k], sizeof(double)), 0);
            }
        }
    }

    // Mono copied to 2 and 5 channels, bit for bit (NaN and -0 included).
    std::vector<double> mono_samples = test_support::full_range_signal();
    const MultiSignal mono_in = view(mono_samples, 1);
    for (int32_t n : {1, 2, 5}) {
        sigkit::SignalHolder<MultiSignal> wide;
        const ChannelMapping duplicate{ChannelMix::duplicate, 0, n};
        ASSERT_EQ(sigkit::map_channels(&mono_in, &duplicate, wide.get()), Status::ok);
        ASSERT_EQ(wide->channel_count, n);
        for (int64_t f = 0; f < mono_in.frame_count; ++f) {
            for (int32_t c = 0; c < n; ++c) {
                ASSERT_EQ(std::memcmp(&wide->samples[f * n + c], &mono_samples[f], sizeof(double)), 0);
            }
        }
    }

    // Stereo in antiphase averages to silence; a full-scale pair stays in range.
    std::vector<double> pair = {0.5, -0.5, 1.0, 1.0, -1.0, -1.0};
    sigkit::SignalHolder<MultiSignal> mixed;
    const ChannelMapping average{ChannelMix::average, 0, 1};
    const MultiSignal pair_in = view(pair, 2);
    ASSERT_EQ(sigkit::map_channels(&pair_in, &average, mixed.get()), Status::ok);
    EXPECT_EQ(std::vector<double>(mixed->samples, mixed->samples + 3), (std::vector<double>{0.0, 1.0, -1.0}));
}

TEST(Channels, RefusedMappings) {
    struct Case {
        ChannelMapping mapping;
        int32_t input_channels;
        Status expected;
    };
    const Case cases[] = {
        {{ChannelMix::pick, 2, 1}, 2, Status::invalid_channel_count},
        {{ChannelMix::pick, -1, 1}, 2, Status::invalid_channel_count},
        {{ChannelMix::duplicate, 0, 2}, 2, Status::invalid_channel_count},
        {{ChannelMix::duplicate, 0, 0}, 1, Status::invalid_channel_count},
        {{ChannelMix::duplicate, 0, 65536}, 1, Status::invalid_channel_count},
        {{ChannelMix::average, 0, 1}, 0, Status::invalid_channel_count},
        {{static_cast<ChannelMix>(7), 0, 1}, 2, Status::invalid_argument},
    };
    for (const Case& c : cases) {
        int32_t out = -5;
        EXPECT_EQ(sigkit::channel_mapping_output(&c.mapping, c.input_channels, &out), c.expected);
        sigkit::ChannelMapper mapper;
        EXPECT_EQ(mapper.create(c.input_channels, &c.mapping), c.expected);
        EXPECT_FALSE(mapper.is_open());
    }
    std::vector<double> samples = {0.1, 0.2};
    MultiSignal in = view(samples, 2);
    sigkit::SignalHolder<MultiSignal> out;
    const ChannelMapping average{ChannelMix::average, 0, 1};
    EXPECT_EQ(sigkit::map_channels(&in, nullptr, out.get()), Status::missing_argument);
    EXPECT_EQ(sigkit::map_channels(nullptr, &average, out.get()), Status::missing_argument);
    EXPECT_EQ(sigkit::map_channels(&in, &average, nullptr), Status::missing_argument);
    EXPECT_EQ(out->samples, nullptr);
    int32_t counted = -5;
    EXPECT_EQ(sigkit::channel_mapping_output(nullptr, 2, &counted), Status::missing_argument);
    EXPECT_EQ(sigkit::channel_mapping_output(&average, 2, nullptr), Status::missing_argument);
    in.samples = nullptr;
    EXPECT_EQ(sigkit::map_channels(&in, &average, out.get()), Status::invalid_signal);
    EXPECT_EQ(out->samples, nullptr);

    sigkit::ChannelMapper empty;
    int64_t written = 0;
    EXPECT_EQ(empty.process(samples.data(), 1, samples.data(), 1, &written), Status::invalid_argument);
}

// The streaming step gives map_channels' doubles for any cut into blocks,
// and refuses a short output without writing.
TEST(Channels, MapperMatchesTheWholeSignal) {
    const int32_t channels = 4;
    std::vector<double> samples = test_support::interleaved_test_signal(3000, channels);
    const MultiSignal in = view(samples, channels);
    for (const ChannelMapping& mapping :
         {ChannelMapping{ChannelMix::average, 0, 1}, ChannelMapping{ChannelMix::pick, 3, 1}}) {
        sigkit::SignalHolder<MultiSignal> whole;
        ASSERT_EQ(sigkit::map_channels(&in, &mapping, whole.get()), Status::ok);
        sigkit::ChannelMapper mapper;
        ASSERT_EQ(mapper.create(channels, &mapping), Status::ok);
        ASSERT_EQ(mapper.output_channels(), 1);
        std::vector<double> out(static_cast<std::size_t>(in.frame_count), 99.0);
        std::mt19937 random(5);
        std::uniform_int_distribution<int64_t> size(0, 700);
        for (int64_t at = 0; at < in.frame_count;) {
            const int64_t n = std::min(size(random), in.frame_count - at);
            int64_t written = -1;
            ASSERT_EQ(mapper.process(samples.data() + at * channels, n, out.data() + at, n, &written), Status::ok);
            ASSERT_EQ(written, n);
            at += n;
        }
        EXPECT_EQ(std::memcmp(out.data(), whole->samples, out.size() * sizeof(double)), 0);

        int64_t written = -1;
        std::vector<double> small(2, 7.0);
        EXPECT_EQ(mapper.process(samples.data(), 3, small.data(), 2, &written), Status::output_too_small);
        EXPECT_EQ(small, (std::vector<double>{7.0, 7.0}));
    }
}

}  // namespace
