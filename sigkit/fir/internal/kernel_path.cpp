#include "sigkit/fir/internal/kernel_path.hpp"

#include "sigkit/fir/internal/block_kernels.hpp"

namespace sigkit::internal {

namespace {

// Each vector path needs both the code in this build (block_kernels_x86.cpp
// compiles it only for x86 with GCC or clang) and the instructions on this
// CPU. No build uses -march, so this check is the only thing that keeps an
// AVX instruction from reaching a CPU without it.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
bool cpu_has_avx512f() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}
#else
bool cpu_has_avx2() { return false; }
bool cpu_has_avx512f() { return false; }
#endif

}  // namespace

bool kernel_path_supported(KernelPath path) {
    switch (path) {
        case KernelPath::reference:
        case KernelPath::portable:
            return true;
        case KernelPath::avx2: {
            static const bool supported = avx2_kernels() != nullptr && cpu_has_avx2();
            return supported;
        }
        case KernelPath::avx512: {
            static const bool supported = avx512_kernels() != nullptr && cpu_has_avx512f();
            return supported;
        }
    }
    return false;
}

KernelPath default_kernel_path() {
#ifdef SIGKIT_REFERENCE_KERNELS
    return KernelPath::reference;
#else
    static const KernelPath best = kernel_path_supported(KernelPath::avx512) ? KernelPath::avx512
                                   : kernel_path_supported(KernelPath::avx2) ? KernelPath::avx2
                                                                             : KernelPath::portable;
    return best;
#endif
}

const char* kernel_path_name(KernelPath path) {
    switch (path) {
        case KernelPath::reference: return "reference";
        case KernelPath::portable: return "portable";
        case KernelPath::avx2: return "avx2";
        case KernelPath::avx512: return "avx512";
    }
    return "unknown";
}

}  // namespace sigkit::internal
