#pragma once
// What every part of sigkit stands on: the signal records and their holder,
// the status vocabulary, the array allocator and the CPU dispatch.

#include "sigkit/core/allocation.hpp"
#include "sigkit/core/cpu.hpp"
#include "sigkit/core/signal.hpp"
#include "sigkit/core/signal_holder.hpp"
#include "sigkit/core/status.hpp"
