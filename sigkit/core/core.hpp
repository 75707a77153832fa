#pragma once
// What every part of sigkit stands on: the signal records and their holder,
// the status vocabulary, the array allocator, the CPU dispatch and the
// delay mode of the stateful filters; channel changes of a signal and the
// position-keyed dither the writers add; the metadata record (tags,
// markers, loops) that readers fill and writers take.

#include "sigkit/core/allocation.hpp"
#include "sigkit/core/byte_reader.hpp"
#include "sigkit/core/channels.hpp"
#include "sigkit/core/cpu.hpp"
#include "sigkit/core/delay.hpp"
#include "sigkit/core/dither.hpp"
#include "sigkit/core/metadata.hpp"
#include "sigkit/core/signal.hpp"
#include "sigkit/core/signal_holder.hpp"
#include "sigkit/core/status.hpp"
