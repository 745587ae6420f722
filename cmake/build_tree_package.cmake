# SPDX-License-Identifier: MIT
#
# The build directory as a CMake package: skiplistConfig.cmake and its
# version file at the top of the build tree, and the targets exported from
# the build tree, so `-Dskiplist_DIR=<build dir>` (or the build directory in
# CMAKE_PREFIX_PATH) lets another project find_package(skiplist) and link
# what was just built, without installing it.
include(CMakePackageConfigHelpers)

export(TARGETS skiplist skiplist_cpp NAMESPACE skiplist::
       FILE ${PROJECT_BINARY_DIR}/skiplistTargets.cmake)
configure_package_config_file(cmake/skiplistConfig.cmake.in
  ${PROJECT_BINARY_DIR}/skiplistConfig.cmake
  INSTALL_DESTINATION ${PROJECT_BINARY_DIR} INSTALL_PREFIX ${PROJECT_BINARY_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/skiplistConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
