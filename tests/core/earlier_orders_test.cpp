// The earlier argument orders (output first) still compile and give what
// the current orders give: the same statuses, the same bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sigkit/core/signal.hpp"
#include "sigkit/core/signal_holder.hpp"
#include "sigkit/fir/filter.hpp"
#include "sigkit/fir/kaiser.hpp"
#include "sigkit/fir/window.hpp"
#include "tests/support/signals.hpp"

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif

namespace {

using sigkit::MonoSignal;
using sigkit::MultiSignal;
using sigkit::SignalHolder;
using sigkit::Status;
using sigkit::StereoSignal;

bool same_doubles(const double* a, const double* b, int64_t count) {
    return count == 0 || std::memcmp(a, b, static_cast<std::size_t>(count) * sizeof(double)) == 0;
}

bool same_multi(const MultiSignal& a, const MultiSignal& b) {
    return a.sample_rate == b.sample_rate && a.bits_per_sample == b.bits_per_sample &&
           a.channel_count == b.channel_count && a.frame_count == b.frame_count &&
           same_doubles(a.samples, b.samples, a.frame_count * a.channel_count);
}

bool same_mono(const MonoSignal& a, const MonoSignal& b) {
    return a.sample_rate == b.sample_rate && a.bits_per_sample == b.bits_per_sample &&
           a.sample_count == b.sample_count && same_doubles(a.samples, b.samples, a.sample_count);
}

bool same_stereo(const StereoSignal& a, const StereoSignal& b) {
    return a.sample_rate == b.sample_rate && a.bits_per_sample == b.bits_per_sample &&
           a.sample_count == b.sample_count && same_doubles(a.left, b.left, a.sample_count) &&
           same_doubles(a.right, b.right, a.sample_count);
}

// The record conversions in both orders, on a good record and on the
// failures (a channel that does not exist, a missing array).
TEST(EarlierOrders, RecordConversionsGiveTheSameRecords) {
    std::vector<double> samples = test_support::interleaved_test_signal(300, 3);
    const MultiSignal three{48000, 24, 3, 300, samples.data()};
    const MultiSignal broken{48000, 24, 3, 300, nullptr};
    for (const MultiSignal* in : {&three, &broken}) {
        for (int32_t channel : {0, 2, 3}) {
            SignalHolder<MonoSignal> now, before;
            const Status s_now = sigkit::mono_from_multi(in, channel, now.get());
            EXPECT_EQ(sigkit::mono_from_multi(before.get(), in, channel), s_now) << channel;
            EXPECT_TRUE(same_mono(*now, *before)) << channel;
        }
        SignalHolder<StereoSignal> stereo_now, stereo_before;
        const Status s_now = sigkit::stereo_from_multi(in, stereo_now.get());
        EXPECT_EQ(sigkit::stereo_from_multi(stereo_before.get(), in), s_now);
        EXPECT_TRUE(same_stereo(*stereo_now, *stereo_before));
    }

    SignalHolder<MonoSignal> mono;
    ASSERT_EQ(sigkit::mono_from_multi(&three, 1, mono.get()), Status::ok);
    SignalHolder<StereoSignal> stereo;
    ASSERT_EQ(sigkit::stereo_from_multi(&three, stereo.get()), Status::ok);
    SignalHolder<MultiSignal> now, before;
    ASSERT_EQ(sigkit::multi_from_mono(mono.get(), now.get()), Status::ok);
    ASSERT_EQ(sigkit::multi_from_mono(before.get(), mono.get()), Status::ok);
    EXPECT_TRUE(same_multi(*now, *before));
    ASSERT_EQ(sigkit::multi_from_stereo(stereo.get(), now.reset()), Status::ok);
    ASSERT_EQ(sigkit::multi_from_stereo(before.reset(), stereo.get()), Status::ok);
    EXPECT_TRUE(same_multi(*now, *before));

    struct Shape {
        int32_t channels;
        int64_t frames;
    };
    for (const Shape shape : {Shape{2, 5}, Shape{0, 5}, Shape{1, -1}}) {
        const Status s_now = sigkit::allocate_multi_signal(8000, 16, shape.channels, shape.frames, now.reset());
        EXPECT_EQ(sigkit::allocate_multi_signal(before.reset(), 8000, 16, shape.channels, shape.frames), s_now);
        EXPECT_TRUE(same_multi(*now, *before)) << shape.channels << " " << shape.frames;
    }
}

// The windows and the filter in both orders: the same doubles, and the
// lengths that write nothing leave the arrays as they were.
TEST(EarlierOrders, WindowsAndTheFilterGiveTheSameDoubles) {
    for (int32_t length : {-1, 0, 1, 8, 745}) {
        const std::size_t room = 746;
        std::vector<double> now(room, 7.0), before(room, 7.0);
        sigkit::hann_window(length, now.data());
        sigkit::hann_window(before.data(), length);
        EXPECT_TRUE(same_doubles(now.data(), before.data(), room)) << length;
        sigkit::kaiser_window(length, 6.5, now.data());
        sigkit::kaiser_window(before.data(), length, 6.5);
        EXPECT_TRUE(same_doubles(now.data(), before.data(), room)) << length;
    }

    const std::vector<double> x = test_support::interleaved_test_signal(400, 1);
    std::vector<double> h(31);
    sigkit::kaiser_window(31, 8.0, h.data());
    for (int32_t count : {-3, 0, 1, 400}) {
        std::vector<double> now(400, 0.5), before(400, 0.5);
        sigkit::fir_filter(x.data(), count, h.data(), 30, now.data());
        sigkit::fir_filter(x.data(), before.data(), count, h.data(), 30);
        EXPECT_TRUE(same_doubles(now.data(), before.data(), 400)) << count;
    }
}

}  // namespace
