# Compiler settings shared by the library, the programs and the tests.
#
# sigkit_exact_math: every build must compute the same doubles, so the
# compiler may not fuse a multiply and an add into one rounding step
# (contraction) nor reorder floating-point sums.
add_library(sigkit_exact_math INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(sigkit_exact_math INTERFACE -ffp-contract=off -fno-fast-math)
elseif(MSVC)
  target_compile_options(sigkit_exact_math INTERFACE /fp:precise /fp:contract-)
endif()

# sigkit_warnings: warnings on for our own code.
add_library(sigkit_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(sigkit_warnings INTERFACE -Wall -Wextra -Wpedantic)
elseif(MSVC)
  target_compile_options(sigkit_warnings INTERFACE /W4)
endif()
