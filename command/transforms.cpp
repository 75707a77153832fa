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
    Filter(Workspace& workspace, Workspace::Kept kept)
        : workspace_(workspace), kept_(kept), stream_(kept.filter), rate_(kept.rate), channels_(kept.channels),
          to_drop_(kept.filter_order / 2), tail_(kept.filter_order / 2),
          output_(static_cast<std::size_t>(block_frames(channels_) * channels_)) {}
    ~Filter() override {
        sigkit::fir_stream_reset(stream_);
        workspace_.keep(kept_);
    }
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

    Workspace& workspace_;
    Workspace::Kept kept_;
    sigkit::FirStream* stream_;
    int32_t rate_;
    int32_t channels_;
    int64_t to_drop_;  ///< outputs of the filter's delay still to drop
    int64_t tail_;     ///< zero frames still to feed at the end
    std::vector<double> output_;
};

class Resample final : public Transform {
public:
    Resample(Workspace& workspace, Workspace::Kept kept, int32_t output_rate)
        : workspace_(workspace), kept_(kept), resampler_(kept.resampler), rate_(output_rate),
          channels_(kept.channels) {
        const sigkit::ResamplerInfo info = sigkit::resampler_info(resampler_);
        // Input pieces whose output stays near one block.
        piece_ = std::max<int64_t>(1, block_frames(channels_) * info.down / info.up);
    }
    ~Resample() override {
        sigkit::resampler_reset(resampler_);
        workspace_.keep(kept_);
    }
    int32_t output_rate() const override { return rate_; }

    bool process(const double* samples, int64_t frames, FrameSink& sink) override {
        for (int64_t done = 0; done < frames; done += piece_) {
            const int64_t n = std::min(piece_, frames - done);
            const int64_t out = sigkit::resampler_output_frames(resampler_, n);
            room_for(out);
            int64_t made = 0;
            const sigkit::Status st =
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
    bool succeeded(sigkit::Status st) {
        if (st == sigkit::Status::ok) return true;
        failure_ = std::string("cannot resample it: ") + sigkit::status_message(st);
        return false;
    }

    void room_for(int64_t frames) {
        const auto wanted = static_cast<std::size_t>(std::max<int64_t>(frames, 1) * channels_);
        if (output_.size() < wanted) output_.resize(wanted);
    }

    Workspace& workspace_;
    Workspace::Kept kept_;
    sigkit::Resampler* resampler_;
    int32_t rate_;
    int32_t channels_;
    int64_t piece_ = 1;
    std::vector<double> output_;
};

}  // namespace

int64_t block_frames(int32_t channels) { return std::max<int64_t>(1, (int64_t{1} << 16) / std::max(channels, 1)); }

namespace {

// Formats a workspace keeps (a batch seldom has more), and the largest
// state it keeps for one (its filter bank, or a filter's history): larger
// ones are made again for each file rather than held.
constexpr std::size_t kept_formats = 8;
constexpr int64_t kept_bytes = int64_t{16} << 20;

int64_t state_bytes(const Workspace::Kept& kept) {
    const int64_t resampler = kept.resampler ? int64_t{16} * sigkit::resampler_info(kept.resampler).tap_count : 0;
    const int64_t filter = kept.filter ? int64_t{8} * (kept.filter_order + 4097) * kept.channels : 0;
    return resampler + filter;
}

void release(const Workspace::Kept& kept) {
    sigkit::resampler_destroy(kept.resampler);
    sigkit::fir_stream_destroy(kept.filter);
}

}  // namespace

Workspace::~Workspace() {
    for (const Kept& kept : kept_) release(kept);
}

Workspace::Kept Workspace::take(int32_t rate, int32_t channels) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->rate == rate && it->channels == channels) {
            const Kept found = *it;
            kept_.erase(it);
            return found;
        }
    }
    Kept none;
    none.rate = rate;
    none.channels = channels;
    return none;
}

void Workspace::keep(Kept kept) {
    if (state_bytes(kept) > kept_bytes) {
        release(kept);
        return;
    }
    if (kept_.size() == kept_formats) {
        release(kept_.front());
        kept_.erase(kept_.begin());
    }
    kept_.push_back(kept);
}

std::unique_ptr<Transform> make_transform(const Settings& settings, int32_t rate, int32_t channels,
                                          Workspace& workspace, std::string* error) {
    switch (settings.operation) {
        case Operation::convert: return std::make_unique<Convert>(rate);
        case Operation::filter: {
            Workspace::Kept kept = workspace.take(rate, channels);
            if (!kept.filter) {
                std::vector<double> h;
                if (!design_filter(settings.filter, rate, &h, error)) return nullptr;
                kept.filter_order = static_cast<int32_t>(h.size() - 1);
                const sigkit::Status st = sigkit::fir_stream_create(h.data(), kept.filter_order, channels,
                                                                       &kept.filter);
                if (st != sigkit::Status::ok) {
                    *error = std::string("cannot filter it: ") + sigkit::status_message(st);
                    return nullptr;
                }
            }
            return std::make_unique<Filter>(workspace, kept);
        }
        case Operation::resample: {
            Workspace::Kept kept = workspace.take(rate, channels);
            if (!kept.resampler) {
                const sigkit::Status st =
                    sigkit::resampler_create(rate, settings.resample.rate, channels, settings.resample.quality,
                                             sigkit::ResampleDelay::compensated, &kept.resampler);
                if (st != sigkit::Status::ok) {
                    *error = std::string("cannot resample it: ") + sigkit::status_message(st);
                    return nullptr;
                }
            }
            return std::make_unique<Resample>(workspace, kept, settings.resample.rate);
        }
    }
    *error = "unknown operation";
    return nullptr;
}

}  // namespace sigkit_command
