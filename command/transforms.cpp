#include "transforms.hpp"

#include <algorithm>
#include <vector>

#include "filter_design.hpp"

namespace sigkit_command {

namespace {

class Convert final : public Transform {
public:
    explicit Convert(int32_t rate) : rate_(rate) {}
    int32_t output_rate() const override { return rate_; }
    bool process(const double* samples, int64_t frames, FrameSink& sink) override {
        return sink.put(samples, frames);
    }
    bool finish(FrameSink&) override { return true; }

private:
    int32_t rate_;
};

class Filter final : public Transform {
public:
    Filter(sigkit::FirStream* stream, int32_t rate, int32_t channels, int32_t order)
        : stream_(stream), rate_(rate), channels_(channels), to_drop_(order / 2), tail_(order / 2),
          output_(static_cast<std::size_t>(block_frames(channels) * channels)) {}
    ~Filter() override { sigkit::fir_stream_destroy(stream_); }
    int32_t output_rate() const override { return rate_; }

    bool process(const double* samples, int64_t frames, FrameSink& sink) override {
        const int64_t block = block_frames(channels_);
        for (int64_t done = 0; done < frames; done += block) {
            const int64_t n = std::min(block, frames - done);
            if (!filter(samples + done * channels_, n, sink)) return false;
        }
        return true;
    }

    bool finish(FrameSink& sink) override {
        // The J/2 frames after the input are zeros, which carry the last
        // outputs out of the filter.
        const int64_t block = block_frames(channels_);
        const std::vector<double> zeros(static_cast<std::size_t>(std::min(block, std::max<int64_t>(tail_, 1)) * channels_));
        while (tail_ > 0) {
            const int64_t n = std::min<int64_t>(tail_, static_cast<int64_t>(zeros.size()) / channels_);
            if (!filter(zeros.data(), n, sink)) return false;
            tail_ -= n;
        }
        return true;
    }

private:
    bool filter(const double* samples, int64_t frames, FrameSink& sink) {
        // Valid arguments, so the stream cannot fail here.
        (void)sigkit::fir_stream_process(stream_, samples, output_.data(), frames);
        const int64_t dropped = std::min(to_drop_, frames);
        to_drop_ -= dropped;
        return dropped == frames || sink.put(output_.data() + dropped * channels_, frames - dropped);
    }

    sigkit::FirStream* stream_;
    int32_t rate_;
    int32_t channels_;
    int64_t to_drop_;  ///< outputs of the filter's delay still to drop
    int64_t tail_;     ///< zero frames still to feed at the end
    std::vector<double> output_;
};

class Resample final : public Transform {
public:
    Resample(sigkit::Resampler* resampler, int32_t output_rate, int32_t channels)
        : resampler_(resampler), rate_(output_rate), channels_(channels) {
        const sigkit::ResamplerInfo info = sigkit::resampler_info(resampler);
        // Input pieces whose output stays near one block.
        piece_ = std::max<int64_t>(1, block_frames(channels) * info.down / info.up);
    }
    ~Resample() override { sigkit::resampler_destroy(resampler_); }
    int32_t output_rate() const override { return rate_; }

    bool process(const double* samples, int64_t frames, FrameSink& sink) override {
        for (int64_t done = 0; done < frames; done += piece_) {
            const int64_t n = std::min(piece_, frames - done);
            const int64_t out = sigkit::resampler_output_frames(resampler_, n);
            room_for(out);
            int64_t made = 0;
            const sigkit::ResampleStatus st =
                sigkit::resampler_process(resampler_, samples + done * channels_, n, output_.data(), out, &made);
            if (!succeeded(st) || !sink.put(output_.data(), made)) return false;
        }
        return true;
    }

    bool finish(FrameSink& sink) override {
        const int64_t out = sigkit::resampler_flush_frames(resampler_);
        room_for(out);
        int64_t made = 0;
        return succeeded(sigkit::resampler_flush(resampler_, output_.data(), out, &made)) &&
               sink.put(output_.data(), made);
    }

private:
    bool succeeded(sigkit::ResampleStatus st) {
        if (st == sigkit::ResampleStatus::ok) return true;
        failure_ = std::string("cannot resample it: ") + sigkit::resample_status_message(st);
        return false;
    }

    void room_for(int64_t frames) {
        const auto wanted = static_cast<std::size_t>(std::max<int64_t>(frames, 1) * channels_);
        if (output_.size() < wanted) output_.resize(wanted);
    }

    sigkit::Resampler* resampler_;
    int32_t rate_;
    int32_t channels_;
    int64_t piece_ = 1;
    std::vector<double> output_;
};

}  // namespace

int64_t block_frames(int32_t channels) { return std::max<int64_t>(1, (int64_t{1} << 16) / std::max(channels, 1)); }

std::unique_ptr<Transform> make_transform(const Settings& settings, int32_t rate, int32_t channels,
                                          std::string* error) {
    switch (settings.operation) {
        case Operation::convert: return std::make_unique<Convert>(rate);
        case Operation::filter: {
            std::vector<double> h;
            if (!design_filter(settings.filter, rate, &h, error)) return nullptr;
            const auto order = static_cast<int32_t>(h.size() - 1);
            sigkit::FirStream* stream = nullptr;
            const sigkit::FirStatus st = sigkit::fir_stream_create(h.data(), order, channels, &stream);
            if (st != sigkit::FirStatus::ok) {
                *error = std::string("cannot filter it: ") + sigkit::fir_status_message(st);
                return nullptr;
            }
            return std::make_unique<Filter>(stream, rate, channels, order);
        }
        case Operation::resample: {
            sigkit::Resampler* resampler = nullptr;
            const sigkit::ResampleStatus st =
                sigkit::resampler_create(rate, settings.resample.rate, channels, settings.resample.quality,
                                         sigkit::ResampleDelay::compensated, &resampler);
            if (st != sigkit::ResampleStatus::ok) {
                *error = std::string("cannot resample it: ") + sigkit::resample_status_message(st);
                return nullptr;
            }
            return std::make_unique<Resample>(resampler, settings.resample.rate, channels);
        }
    }
    *error = "unknown operation";
    return nullptr;
}

}  // namespace sigkit_command
