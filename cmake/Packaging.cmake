# What `cmake --install` puts under the prefix besides the programs: the CMake package,
# and the Debian package CPack makes of it all.
include(CMakePackageConfigHelpers)
set(VORN_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vorn)
install(EXPORT vornTargets NAMESPACE vorn:: DESTINATION ${VORN_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vornConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vornConfig.cmake
  INSTALL_DESTINATION ${VORN_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vornConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/vornConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/vornConfigVersion.cmake
  ${CMAKE_CURRENT_LIST_DIR}/vornModules.cmake
  DESTINATION ${VORN_CMAKE_DIR})

# A game that builds vorn inside its own tree makes its own packages.
if(NOT CMAKE_SOURCE_DIR STREQUAL PROJECT_SOURCE_DIR)
  return()
endif()
set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VENDOR "vorn")
set(CPACK_PACKAGE_CONTACT "vorn developers <vorn@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Compiler and tools for vorn game scripts")
set(CPACK_PACKAGE_DESCRIPTION
  "vorn compiles game scripts into modules for the game's runtime; vornkit gathers the
tools around it. Includes the compiler library with its header and a CMake package.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The run-time libraries the programs link are found by dpkg-shlibdeps; the library's
# users also need libsodium's headers and pkg-config data.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsodium-dev, pkg-config")
include(CPack)
