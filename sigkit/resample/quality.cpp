#include "sigkit/resample/quality.hpp"

namespace sigkit {

ResampleFilterSpec resample_quality_spec(ResampleQuality quality) {
    switch (quality) {
        case ResampleQuality::quick: return {0.91, 60.0, 1.0};
        case ResampleQuality::medium: return {0.91, 100.0, 1.0};
        case ResampleQuality::high: return {0.91, 140.0, 1.0};
        case ResampleQuality::very_high: return {0.91, 190.0, 1.0};
    }
    return {0.91, 0.0, 1.0};
}

}  // namespace sigkit
