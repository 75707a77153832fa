#pragma once
// Which instruction set the library's inner loops run on, chosen once at
// run time from what the CPU reports. The one place that asks the CPU: the
// FIR engine, the resampler, the WAV codecs and the programs all take their
// path from here.
//
// No build uses -march. Vector code is compiled per function with GCC's or
// clang's target attribute (where SIGKIT_X86_VECTORS is defined) and is run
// only when cpu_has() says the instructions are there. Every path computes
// the same doubles as the reference loop; a path changes speed only.

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
/// Defined where this compiler builds the x86 vector paths.
#define SIGKIT_X86_VECTORS 1
#endif

namespace sigkit {

/// An instruction-set extension the vector paths use.
enum class CpuFeature {
    ssse3,    ///< byte shuffles (the 24-bit PCM decoder)
    avx2,     ///< 256-bit integer and double vectors
    avx512f,  ///< 512-bit double vectors
};

/// Whether this CPU has `feature` and this build has code for it. Asked
/// once per feature and remembered.
bool cpu_has(CpuFeature feature);

/// Which arithmetic code a kernel runs.
enum class KernelPath {
    reference,  ///< the plain loop of the definition, one term at a time
    portable,   ///< plain C++ over blocks of outputs; builds for any CPU
    avx2,       ///< 256-bit vectors, x86-64 with AVX2 (chosen at run time)
    avx512,     ///< 512-bit vectors, x86-64 with AVX-512F (chosen at run time)
};

/// Whether this CPU (and this build) can run `path`.
bool kernel_path_supported(KernelPath path);

/// The path the library and the programs use: the widest one this CPU
/// supports, picked once at run time; the reference loop in a build
/// configured with SIGKIT_REFERENCE_KERNELS.
KernelPath default_kernel_path();

/// "reference", "portable", "avx2" or "avx512".
const char* kernel_path_name(KernelPath path);

}  // namespace sigkit
