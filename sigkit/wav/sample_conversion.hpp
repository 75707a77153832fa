#pragma once
// The sample conversions moved below the formats, into the codec part;
// this header keeps the old include working.

#include "sigkit/codec/sample_conversion.hpp"
