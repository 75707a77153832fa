#pragma once
// The rounding mode the resampler's arithmetic needs. Not installed.

#include <cfenv>

namespace sigkit::internal {

// Sets round-to-nearest for the lifetime of the object and restores the
// caller's mode afterwards.
class RoundToNearest {
public:
    RoundToNearest() : saved_(std::fegetround()) {
        if (saved_ != FE_TONEAREST) std::fesetround(FE_TONEAREST);
    }
    ~RoundToNearest() {
        if (saved_ != FE_TONEAREST) std::fesetround(saved_);
    }
    RoundToNearest(const RoundToNearest&) = delete;
    RoundToNearest& operator=(const RoundToNearest&) = delete;

private:
    int saved_;
};

}  // namespace sigkit::internal
