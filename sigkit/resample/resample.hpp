#pragma once
// Rational sample-rate conversion: any rate to any rate, bit-exact by
// definition, whole signals or streams.

#include "sigkit/resample/plan.hpp"
#include "sigkit/resample/quality.hpp"
#include "sigkit/resample/resampler.hpp"
#include "sigkit/resample/whole_signal.hpp"
