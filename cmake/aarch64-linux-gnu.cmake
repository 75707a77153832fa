# Cross-build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; the
# executables are linked statically and run under qemu-aarch64 (also what
# CTest and the test discovery use to run them). GoogleTest is built from
# Debian's sources (libgtest-dev, /usr/src/googletest) for the target.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# pkg-config answers for the target's libraries only, never the host's
# (whose include folders would reach the cross-compiler).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig")
set(SIGKIT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the target")
