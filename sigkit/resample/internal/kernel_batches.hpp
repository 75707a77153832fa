#pragma once
// How the resampler's x86 kernels cut one call's repeats x channels into
// batches that fit the registers, and which instantiation takes each
// batch. Not installed.
//
// A kernel is a struct whose static member template run<Repeats, Channels>
// computes Repeats x Channels vectors of sums at once. AVX-512 keeps up to
// 8 such vectors (32 registers), AVX2 up to 4 (16 registers, two a vector).

#include <cstdint>

namespace sigkit::internal {

/// Calls batch(r, c, rr, cc) for every batch of at most `most` vectors:
/// cc channels from channel c (as many as fit, a power of two), then rr
/// repeats from repeat r (likewise).
template <class Batch>
void for_each_batch(int32_t repeats, int32_t channels, int32_t most, Batch batch) {
    for (int32_t c = 0; c < channels;) {
        int32_t cc = 1;
        while (cc * 2 <= most && cc * 2 <= channels - c) cc *= 2;
        for (int32_t r = 0; r < repeats;) {
            int32_t rr = 1;
            while (rr * 2 * cc <= most && rr * 2 <= repeats - r) rr *= 2;
            batch(r, c, rr, cc);
            r += rr;
        }
        c += cc;
    }
}

template <class Kernel>
auto pick_avx512(int32_t repeats, int32_t channels) -> decltype(&Kernel::template run<1, 1>) {
    switch (repeats * 16 + channels) {
        case 1 * 16 + 8: return Kernel::template run<1, 8>;
        case 1 * 16 + 4: return Kernel::template run<1, 4>;
        case 2 * 16 + 4: return Kernel::template run<2, 4>;
        case 1 * 16 + 2: return Kernel::template run<1, 2>;
        case 2 * 16 + 2: return Kernel::template run<2, 2>;
        case 4 * 16 + 2: return Kernel::template run<4, 2>;
        case 2 * 16 + 1: return Kernel::template run<2, 1>;
        case 4 * 16 + 1: return Kernel::template run<4, 1>;
        case 8 * 16 + 1: return Kernel::template run<8, 1>;
        default: return Kernel::template run<1, 1>;
    }
}

template <class Kernel>
auto pick_avx2(int32_t repeats, int32_t channels) -> decltype(&Kernel::template run<1, 1>) {
    switch (repeats * 16 + channels) {
        case 1 * 16 + 4: return Kernel::template run<1, 4>;
        case 1 * 16 + 2: return Kernel::template run<1, 2>;
        case 2 * 16 + 2: return Kernel::template run<2, 2>;
        case 2 * 16 + 1: return Kernel::template run<2, 1>;
        case 4 * 16 + 1: return Kernel::template run<4, 1>;
        default: return Kernel::template run<1, 1>;
    }
}

/// The vectors of sums each instruction set keeps at once.
constexpr int32_t avx512_batch_vectors = 8;
constexpr int32_t avx2_batch_vectors = 4;

}  // namespace sigkit::internal
