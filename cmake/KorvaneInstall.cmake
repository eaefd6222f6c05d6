# Install rules: the static library; the public headers with the generated codec headers they include; the
# CMake package korvane_client (find_package(korvane_client CONFIG), target korvane::client); a pkg-config file.
include(CMakePackageConfigHelpers)

set(KORVANE_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/korvane_client" CACHE STRING
    "Where the CMake package files of korvane_client are installed, relative to the prefix")

install(TARGETS korvane_client EXPORT korvane_clientTargets ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
  FILES_MATCHING PATTERN "*.h")
# The codec headers exist from configure time on (the generator writes them all when it checks the
# definitions).
install(DIRECTORY "${KORVANE_GENERATED_INCLUDE_DIR}/korvane/client/protocol/codec"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/korvane/client/protocol"
  FILES_MATCHING PATTERN "*.h")

install(EXPORT korvane_clientTargets
  NAMESPACE korvane::
  FILE korvane_clientTargets.cmake
  DESTINATION "${KORVANE_INSTALL_CMAKEDIR}")
configure_package_config_file("${PROJECT_SOURCE_DIR}/cmake/korvane_clientConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/korvane_clientConfig.cmake"
  INSTALL_DESTINATION "${KORVANE_INSTALL_CMAKEDIR}")
# The version file also refuses a package built for another pointer size (an i386 build for an x86-64 app).
write_basic_package_version_file("${PROJECT_BINARY_DIR}/korvane_clientConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/korvane_clientConfig.cmake" "${PROJECT_BINARY_DIR}/korvane_clientConfigVersion.cmake"
  DESTINATION "${KORVANE_INSTALL_CMAKEDIR}")

# The pkg-config file finds the prefix from its own place, so `cmake --install --prefix` may move it anywhere.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(KORVANE_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH _korvane_pc_up "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" _korvane_pc_up "${_korvane_pc_up}")
  set(KORVANE_PC_PREFIX "\${pcfiledir}/${_korvane_pc_up}")
endif()
# Boost headers outside the compiler's default paths travel in the flags.
set(KORVANE_PC_BOOST_CFLAGS "")
foreach(_dir IN LISTS Boost_INCLUDE_DIRS)
  if(NOT _dir IN_LIST CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
    string(APPEND KORVANE_PC_BOOST_CFLAGS " -I${_dir}")
  endif()
endforeach()
configure_file("${PROJECT_SOURCE_DIR}/cmake/korvane_client.pc.in" "${PROJECT_BINARY_DIR}/korvane_client.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/korvane_client.pc" DESTINATION "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
