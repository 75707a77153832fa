#include "transforms.hpp"

#include <algorithm>
#include <utility>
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
        : workspace_(workspace), kept_(std::move(kept)), rate_(kept_.rate), channels_(kept_.channels),
          output_(static_cast<std::size_t>(block_frames(channels_) * channels_)) {}
    ~Filter() override {
        kept_.filter.reset();
        workspace_.keep(std::move(kept_));
    }
    int32_t output_rate() const override { return rate_; }

    bool process(const double* samples, int64_t frames, FrameSink& sink) override {
        const int64_t block = block_frames(channels_);
        for (int64_t done = 0; done < frames; done += block) {
            const int64_t n = std::min(block, frames - done);
            int64_t made = 0;
            // Valid arguments and room for every frame, so the stream cannot fail here.
            (void)kept_.filter.process(samples + done * channels_, n, output_.data(), block, &made);
            if (made > 0 && !sink.put(output_.data(), made)) return false;
        }
        return true;
    }

    bool finish(FrameSink& sink) override {
        // The last J/2 frames, which the zeros after the input carry out of
        // the filter.
        const int64_t rest = kept_.filter.flush_frames();
        const auto wanted = static_cast<std::size_t>(rest * channels_);
        if (output_.size() < wanted) output_.resize(wanted);
        int64_t made = 0;
        (void)kept_.filter.flush(output_.data(), rest, &made);
        return made == 0 || sink.put(output_.data(), made);
    }

private:
    Workspace& workspace_;
    Workspace::Kept kept_;
    int32_t rate_;
    int32_t channels_;
    std::vector<double> output_;
};

class Resample final : public Transform {
public:
    Resample(Workspace& workspace, Workspace::Kept kept, int32_t output_rate)
        : workspace_(workspace), kept_(std::move(kept)), resampler_(kept_.resampler), rate_(output_rate),
          channels_(kept_.channels) {
        const sigkit::ResamplerInfo info = resampler_.info();
        // Input pieces whose output stays near one block for each thread.
        piece_ = std::max<int64_t>(1, block_frames(channels_) * resampler_.threads() * info.down / info.up);
    }
    ~Resample() override {
        resampler_.reset();
        workspace_.keep(std::move(kept_));
    }
    int32_t output_rate() const override { return rate_; }

    bool process(const double* samples, int64_t frames, FrameSink& sink) override {
        for (int64_t done = 0; done < frames; done += piece_) {
            const int64_t n = std::min(piece_, frames - done);
            const int64_t out = resampler_.output_frames(n);
            room_for(out);
            int64_t made = 0;
            const sigkit::Status st = resampler_.process(samples + done * channels_, n, output_.data(), out, &made);
            if (!succeeded(st) || !sink.put(output_.data(), made)) return false;
        }
        return true;
    }

    bool finish(FrameSink& sink) override {
        const int64_t out = resampler_.flush_frames();
        room_for(out);
        int64_t made = 0;
        return succeeded(resampler_.flush(output_.data(), out, &made)) &&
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
    sigkit::Resampler& resampler_;  ///< the kept one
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

int64_t state_bytes(const Workspace::Kept& kept) { return kept.resampler.state_bytes() + kept.filter.state_bytes(); }

}  // namespace

Workspace::~Workspace() = default;

Workspace::Kept Workspace::take(int32_t rate, int32_t channels) {
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (it->rate == rate && it->channels == channels) {
            Kept found = std::move(*it);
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
    if (state_bytes(kept) > kept_bytes) return;  // released here
    if (kept_.size() == kept_formats) kept_.erase(kept_.begin());
    kept_.push_back(std::move(kept));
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
                const sigkit::Status st = kept.filter.create(h.data(), static_cast<int32_t>(h.size() - 1), channels,
                                                             sigkit::FilterDelay::compensated);
                if (st != sigkit::Status::ok) {
                    *error = std::string("cannot filter it: ") + sigkit::status_message(st);
                    return nullptr;
                }
            }
            return std::make_unique<Filter>(workspace, std::move(kept));
        }
        case Operation::resample: {
            Workspace::Kept kept = workspace.take(rate, channels);
            if (!kept.resampler) {
                const sigkit::Status st = kept.resampler.create(rate, settings.resample.rate, channels,
                                                                settings.resample.quality,
                                                                sigkit::FilterDelay::compensated);
                if (st != sigkit::Status::ok) {
                    *error = std::string("cannot resample it: ") + sigkit::status_message(st);
                    return nullptr;
                }
            }
            const sigkit::Status st = kept.resampler.set_threads(std::max(1, settings.resample.threads));
            if (st != sigkit::Status::ok) {
                *error = std::string("cannot resample it: ") + sigkit::status_message(st);
                return nullptr;
            }
            return std::make_unique<Resample>(workspace, std::move(kept), settings.resample.rate);
        }
    }
    *error = "unknown operation";
    return nullptr;
}

}  // namespace sigkit_command
