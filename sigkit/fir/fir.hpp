#pragma once
// FIR filter design and filtering.

#include "sigkit/fir/design.hpp"
#include "sigkit/fir/filter.hpp"
#include "sigkit/fir/fir_stream.hpp"
#include "sigkit/fir/frequency_response.hpp"
#include "sigkit/fir/kaiser.hpp"
#include "sigkit/fir/window.hpp"
