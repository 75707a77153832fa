# Installs the static library, its public headers and a CMake package, so an
# outside project can find_package(sigkit CONFIG REQUIRED) and link
# sigkit::sigkit.
include(CMakePackageConfigHelpers)

set(SIGKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/sigkit)

install(TARGETS sigkit
  EXPORT sigkitTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(DIRECTORY ${PROJECT_SOURCE_DIR}/sigkit/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sigkit
  FILES_MATCHING PATTERN "*.hpp"
  PATTERN "internal" EXCLUDE)

install(FILES ${PROJECT_BINARY_DIR}/generated/sigkit/version.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/sigkit)

install(EXPORT sigkitTargets
  NAMESPACE sigkit::
  DESTINATION ${SIGKIT_CMAKE_DIR})

configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/sigkitConfig.cmake.in
  ${PROJECT_BINARY_DIR}/sigkitConfig.cmake
  INSTALL_DESTINATION ${SIGKIT_CMAKE_DIR})

write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/sigkitConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)

install(FILES
  ${PROJECT_BINARY_DIR}/sigkitConfig.cmake
  ${PROJECT_BINARY_DIR}/sigkitConfigVersion.cmake
  DESTINATION ${SIGKIT_CMAKE_DIR})

# pkg-config. The prefix is found from where the .pc file lies, so the
# installed tree can be moved and `cmake --install --prefix` works.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(SIGKIT_PC_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(SIGKIT_PC_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
file(RELATIVE_PATH SIGKIT_PC_UP "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
string(REGEX REPLACE "/$" "" SIGKIT_PC_UP "${SIGKIT_PC_UP}")
set(SIGKIT_PC_PREFIX "\${pcfiledir}/${SIGKIT_PC_UP}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/sigkit.pc.in ${PROJECT_BINARY_DIR}/sigkit.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/sigkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
