#include "sigkit/core/cpu.hpp"

namespace sigkit {

namespace {

#ifdef SIGKIT_X86_VECTORS
bool ask_cpu(CpuFeature feature) {
    __builtin_cpu_init();
    switch (feature) {
        case CpuFeature::ssse3: return __builtin_cpu_supports("ssse3");
        case CpuFeature::avx2: return __builtin_cpu_supports("avx2");
        case CpuFeature::avx512f: return __builtin_cpu_supports("avx512f");
    }
    return false;
}
#else
bool ask_cpu(CpuFeature) { return false; }
#endif

}  // namespace

bool cpu_has(CpuFeature feature) {
    switch (feature) {
        case CpuFeature::ssse3: {
            static const bool has = ask_cpu(CpuFeature::ssse3);
            return has;
        }
        case CpuFeature::avx2: {
            static const bool has = ask_cpu(CpuFeature::avx2);
            return has;
        }
        case CpuFeature::avx512f: {
            static const bool has = ask_cpu(CpuFeature::avx512f);
            return has;
        }
    }
    return false;
}

bool kernel_path_supported(KernelPath path) {
    switch (path) {
        case KernelPath::reference:
        case KernelPath::portable: return true;
        case KernelPath::avx2: return cpu_has(CpuFeature::avx2);
        case KernelPath::avx512: return cpu_has(CpuFeature::avx512f);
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

}  // namespace sigkit
