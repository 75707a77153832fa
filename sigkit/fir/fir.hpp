#pragma once
// FIR filter design and filtering.

#include "sigkit/fir/design.hpp"
#include "sigkit/fir/filter.hpp"
#include "sigkit/fir/window.hpp"
