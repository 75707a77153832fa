# Installs the built project into a scratch prefix, then builds and runs a
# small consumer against it twice: once through find_package(sigkit) and
# once with the flags that pkg-config gives; and runs the installed command.
# Inputs: BUILD_DIR, SOURCE_DIR (the consumer), WORK_DIR, VERSION, CXX and
# CXX_FLAGS, the flags of the build under test (a sanitizer build's library
# needs its runtime in the consumer too), COMMAND_BUILT (the sigkit command
# is part of the build: it must be installed and run).

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "${what} failed (${code}):\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

run("install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")

# 1. CMake package.
run("configure the find_package consumer"
  ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/cmake-consumer"
  -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run("build the find_package consumer" ${CMAKE_COMMAND} --build "${WORK_DIR}/cmake-consumer")
run("run the find_package consumer"
  "${WORK_DIR}/cmake-consumer/consumer" "${WORK_DIR}/cmake.wav" "${VERSION}")
message(STATUS "find_package: ${last_output}")

# 2. pkg-config, found through the installed .pc file alone.
find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB_RECURSE pc_files "${prefix}/*/sigkit.pc")
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
run("pkg-config --modversion" ${PKG_CONFIG} --modversion sigkit)
string(STRIP "${last_output}" pc_version)
if(NOT pc_version STREQUAL VERSION)
  message(FATAL_ERROR "pkg-config says version ${pc_version}, expected ${VERSION}")
endif()
run("pkg-config --cflags --libs" ${PKG_CONFIG} --cflags --libs sigkit)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(build_flags UNIX_COMMAND "${CXX_FLAGS}")
run("compile the pkg-config consumer"
  ${CXX} -std=c++17 ${build_flags} "${SOURCE_DIR}/main.cpp" -o "${WORK_DIR}/pc-consumer" ${flags})
run("run the pkg-config consumer" "${WORK_DIR}/pc-consumer" "${WORK_DIR}/pc.wav" "${VERSION}")
message(STATUS "pkg-config: ${last_output}")

# 3. The sigkit command, installed into bin/ when it is built.
if(COMMAND_BUILT)
  run("run the installed sigkit command" "${prefix}/bin/sigkit" --version)
  string(STRIP "${last_output}" command_version)
  if(NOT command_version STREQUAL "sigkit ${VERSION}")
    message(FATAL_ERROR "bin/sigkit --version says '${command_version}', expected 'sigkit ${VERSION}'")
  endif()
  message(STATUS "command: ${command_version}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
