# Looks for what each optional part needs and settles its switch (see
# cmake/SigkitParts.cmake). Only the parts whose switch is not OFF are
# looked for. The Debian package names here are the ones .ci/setup
# installs; the test setup_packages keeps the two in step.

# GoogleTest for the tests: the installed one, or (cross-builds, see
# cmake/aarch64-linux-gnu.cmake) built here from SIGKIT_GTEST_SOURCE.
if(NOT SIGKIT_BUILD_TESTS STREQUAL "OFF")
  if(SIGKIT_GTEST_SOURCE AND EXISTS "${SIGKIT_GTEST_SOURCE}/CMakeLists.txt")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory("${SIGKIT_GTEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
    set(GTest_FOUND TRUE)
  else()
    find_package(GTest QUIET)
  endif()
endif()
sigkit_resolve_part(SIGKIT_BUILD_TESTS tests "tests (GoogleTest)" FOUND "${GTest_FOUND}"
                    WHY "GoogleTest" PACKAGES libgtest-dev)

# The sigkit command: CLI11 parses its arguments, nlohmann/json writes its JSON.
if(NOT SIGKIT_BUILD_COMMAND STREQUAL "OFF")
  find_package(CLI11 CONFIG QUIET)
  find_package(nlohmann_json 3 CONFIG QUIET)
endif()
if(CLI11_FOUND AND nlohmann_json_FOUND)
  set(sigkit_found TRUE)
else()
  set(sigkit_found FALSE)
endif()
sigkit_resolve_part(SIGKIT_BUILD_COMMAND command "the sigkit command" FOUND ${sigkit_found}
                    WHY "CLI11 and nlohmann/json" PACKAGES libcli11-dev nlohmann-json3-dev)

# The Python module: an interpreter with its headers, pybind11 and NumPy.
# Debian's /usr/bin/python3 when it exists (its packages are the ones
# installed), unless Python3_EXECUTABLE names another interpreter.
set(sigkit_found FALSE)
if(NOT SIGKIT_BUILD_PYTHON STREQUAL "OFF")
  if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
    set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The Python interpreter the module is built for")
  endif()
  find_package(Python3 QUIET COMPONENTS Interpreter Development.Module)
  if(Python3_FOUND)
    find_package(pybind11 CONFIG QUIET)
    if(NOT DEFINED CACHE{SIGKIT_PYTHON_HAS_numpy})
      execute_process(COMMAND ${Python3_EXECUTABLE} -c "import numpy"
        RESULT_VARIABLE sigkit_numpy_missing OUTPUT_QUIET ERROR_QUIET)
      if(sigkit_numpy_missing)
        set(SIGKIT_PYTHON_HAS_numpy OFF CACHE INTERNAL "")
      else()
        set(SIGKIT_PYTHON_HAS_numpy ON CACHE INTERNAL "")
      endif()
    endif()
    if(pybind11_FOUND AND SIGKIT_PYTHON_HAS_numpy)
      set(sigkit_found TRUE)
    endif()
  endif()
endif()
sigkit_resolve_part(SIGKIT_BUILD_PYTHON python "the Python module" FOUND ${sigkit_found}
                    WHY "Python 3 with its headers, pybind11 and NumPy (for ${Python3_EXECUTABLE})"
                    PACKAGES pybind11-dev python3-dev python3-numpy)

# The benchmarks: Google Benchmark, and the programs' shared code.
set(sigkit_found FALSE)
if(NOT SIGKIT_BUILD_BENCHMARKS STREQUAL "OFF")
  find_package(benchmark QUIET)
  if(benchmark_FOUND AND SIGKIT_BUILD_PROGRAMS)
    set(sigkit_found TRUE)
  endif()
endif()
sigkit_resolve_part(SIGKIT_BUILD_BENCHMARKS benchmarks "benchmarks (Google Benchmark)" FOUND ${sigkit_found}
                    WHY "Google Benchmark (and SIGKIT_BUILD_PROGRAMS)" PACKAGES libbenchmark-dev)

# Format libraries (decoders that other formats' readers are built on) are
# settled here the same way, one switch each, so that a missing library
# leaves its format out and shows in the summary.

# FLAC: libFLAC reads and writes it (sigkit/audio/). Without it the format
# reports format_not_built and everything else works.
sigkit_part_switch(SIGKIT_WITH_FLAC AUTO "Read and write FLAC with libFLAC")
set(sigkit_found FALSE)
if(NOT SIGKIT_WITH_FLAC STREQUAL "OFF")
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(FLAC QUIET flac)
  endif()
  if(FLAC_FOUND)
    set(sigkit_found TRUE)
  endif()
endif()
sigkit_resolve_part(SIGKIT_WITH_FLAC flac "FLAC files (libFLAC)" FOUND ${sigkit_found}
                    WHY "libFLAC" PACKAGES libflac-dev)

# The lossy formats, read only: libmpg123 (MP3), libvorbisfile (Ogg
# Vorbis) and libopusfile (Opus), each found through pkg-config and each
# optional like FLAC.
foreach(lossy IN ITEMS "SIGKIT_WITH_MPG123;MPG123;libmpg123;mp3;MP3 files (libmpg123);libmpg123;libmpg123-dev"
                       "SIGKIT_WITH_VORBISFILE;VORBISFILE;vorbisfile;ogg_vorbis;Ogg Vorbis files (libvorbisfile);libvorbisfile;libvorbis-dev"
                       "SIGKIT_WITH_OPUSFILE;OPUSFILE;opusfile;opus;Opus files (libopusfile);libopusfile;libopusfile-dev")
  list(GET lossy 0 switch)
  list(GET lossy 1 prefix)
  list(GET lossy 2 module)
  list(GET lossy 3 name)
  list(GET lossy 4 label)
  list(GET lossy 5 library)
  list(GET lossy 6 package)
  sigkit_part_switch(${switch} AUTO "Read ${name} with ${library}")
  set(sigkit_found FALSE)
  if(NOT ${switch} STREQUAL "OFF")
    find_package(PkgConfig QUIET)
    if(PKG_CONFIG_FOUND)
      pkg_check_modules(${prefix} QUIET ${module})
    endif()
    if(${prefix}_FOUND)
      set(sigkit_found TRUE)
    endif()
  endif()
  sigkit_resolve_part(${switch} ${name} "${label}" FOUND ${sigkit_found} WHY "${library}" PACKAGES ${package})
endforeach()

# Parts without a switch report themselves where they are configured: the
# interop tests (tests/interop), the benchmarks' peers (bench/), the Python
# tests' modules (tests/python).
unset(sigkit_found)
