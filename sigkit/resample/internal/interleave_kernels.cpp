/*
 * Copies doubles between interleaved frames and separate arrays one sample at a time, and picks
 * which set of such functions a kernel path gets. The functions that split frames also OR together
 * a carry word for each sample and test its sign once at the end, so a bad sample changes the
 * result returned but never cuts the copy short. The AVX2 set hands its leftover samples to these
 * same loops, so they must accept any count, including 0, for which the splitting functions report
 * finite.
 */
#include "sigkit/resample/internal/interleave_kernels.hpp"

#include "sigkit/resample/internal/finite_bits.hpp"
#include "sigkit/resample/internal/output_stores.hpp"

namespace sigkit::internal {

namespace {

// Reads nothing past from[(n - 1) * stride]: with stride 3 and n = 4 it takes elements 0, 3, 6 and
// 9. The AVX2 gather relies on this for its last samples and for strides other than 1, 2 and 4.
bool gather_plain(const double* from, int64_t stride, int64_t n, double* to) {
    uint64_t carry = 0;
    for (int64_t i = 0; i < n; ++i) {
        to[i] = from[i * stride];
        carry |= not_finite_carry(to[i]);
    }
    return carries_finite(carry);
}

bool deinterleave2_plain(const double* from, int64_t count, double* a, double* b) {
    uint64_t carry = 0;
    for (int64_t i = 0; i < count; ++i) {
        a[i] = from[2 * i];
        b[i] = from[2 * i + 1];
        carry |= not_finite_carry(a[i]) | not_finite_carry(b[i]);
    }
    return carries_finite(carry);
}

bool deinterleave4_plain(const double* from, int64_t count, double* a, double* b, double* c, double* d) {
    uint64_t carry = 0;
    for (int64_t i = 0; i < count; ++i) {
        a[i] = from[4 * i];
        b[i] = from[4 * i + 1];
        c[i] = from[4 * i + 2];
        d[i] = from[4 * i + 3];
        carry |= not_finite_carry(a[i]) | not_finite_carry(b[i]) | not_finite_carry(c[i]) | not_finite_carry(d[i]);
    }
    return carries_finite(carry);
}

bool deinterleave6_plain(const double* from, int64_t count, double* const* to) {
    uint64_t carry = 0;
    for (int64_t i = 0; i < count; ++i) {
        for (int j = 0; j < 6; ++j) {
            to[j][i] = from[6 * i + j];
            carry |= not_finite_carry(to[j][i]);
        }
    }
    return carries_finite(carry);
}

void interleave2_plain(const double* a, const double* b, int64_t count, double* out, bool far) {
    // One test of out serves the whole loop, because each pair advances 16 bytes and so keeps a
    // 16-byte alignment.
    if (far && streams_at(out)) {
        for (int64_t i = 0; i < count; ++i) stream_pair(out + 2 * i, a[i], b[i]);
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        out[2 * i] = a[i];
        out[2 * i + 1] = b[i];
    }
}

void interleave4_plain(const double* a, const double* b, const double* c, const double* d, int64_t count, double* out,
                       bool far) {
    if (far && streams_at(out)) {
        for (int64_t i = 0; i < count; ++i) {
            // A frame goes out as two pairs, ab then cd, 16 bytes apart.
            stream_pair(out + 4 * i, a[i], b[i]);
            stream_pair(out + 4 * i + 2, c[i], d[i]);
        }
        return;
    }
    for (int64_t i = 0; i < count; ++i) {
        out[4 * i] = a[i];
        out[4 * i + 1] = b[i];
        out[4 * i + 2] = c[i];
        out[4 * i + 3] = d[i];
    }
}

}  // namespace

const InterleaveKernels& plain_interleave_kernels() {
    // Filled by position, so the order here must match the fields of InterleaveKernels.
    static const InterleaveKernels kernels{gather_plain,      deinterleave2_plain, deinterleave4_plain,
                                           deinterleave6_plain, interleave2_plain,   interleave4_plain};
    return kernels;
}

const InterleaveKernels& interleave_kernels(KernelPath path) {
    // The avx512 path shares the AVX2 set. Both the CPU check and the null check must pass, else
    // the plain loops serve.
    if ((path == KernelPath::avx2 || path == KernelPath::avx512) && kernel_path_supported(KernelPath::avx2)) {
        if (const InterleaveKernels* avx2 = avx2_interleave_kernels()) return *avx2;
    }
    return plain_interleave_kernels();
}

}  // namespace sigkit::internal
