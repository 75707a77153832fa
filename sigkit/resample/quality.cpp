#include "sigkit/resample/quality.hpp"

#include "sigkit/core/internal/name_table.hpp"

namespace sigkit {

namespace {

constexpr internal::Named<ResampleQuality> quality_names[] = {
    {ResampleQuality::quick, "quick"},
    {ResampleQuality::medium, "medium"},
    {ResampleQuality::high, "high"},
    {ResampleQuality::very_high, "very_high"},
};

}  // namespace

const char* resample_quality_name(ResampleQuality quality) {
    return internal::name_in(quality_names, quality, "unknown");
}

bool parse_resample_quality(const char* name, ResampleQuality* quality) {
    return internal::parse_in(quality_names, name, quality);
}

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
