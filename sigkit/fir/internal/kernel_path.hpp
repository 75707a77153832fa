#pragma once
// Which instruction set the library's inner loops run on, chosen once at
// run time from what the CPU reports. Shared by the convolution engine and
// the resampler. Not installed.

namespace sigkit::internal {

/// Which arithmetic code runs.
enum class KernelPath {
    reference,  ///< the plain loop, one term at a time
    portable,   ///< plain C++ over blocks of outputs; builds for any CPU
    avx2,       ///< 256-bit vectors, x86-64 with AVX2 (chosen at run time)
    avx512,     ///< 512-bit vectors, x86-64 with AVX-512F (chosen at run time)
};

/// Whether this CPU (and this build) can run `path`.
bool kernel_path_supported(KernelPath path);

/// The path that library and programs use: the widest one this CPU
/// supports, picked once at run time; the reference loop in a build
/// configured with SIGKIT_REFERENCE_KERNELS.
KernelPath default_kernel_path();

/// "reference", "portable", "avx2" or "avx512".
const char* kernel_path_name(KernelPath path);

}  // namespace sigkit::internal
