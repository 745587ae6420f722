# SPDX-License-Identifier: MIT
#
# Install rules: the header(s), the library with its soname links, a CMake
# package (skiplistConfig.cmake exporting skiplist::skiplist and skiplist::cpp),
# a pkg-config file and the man pages.  Every destination is a cache variable:
# the GNUInstallDirs ones (CMAKE_INSTALL_LIBDIR, CMAKE_INSTALL_MANDIR, ...) and
# the two below, which follow CMAKE_INSTALL_LIBDIR unless set.  Each file
# belongs to one of two components, which the packages follow (see
# cmake/package.cmake): Runtime, the shared library and its soname link, and
# Development, everything a program is built with.
include(CMakePackageConfigHelpers)
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME Development)

set(SKIPLIST_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/skiplist" CACHE STRING
    "Where the CMake package files go (relative to the prefix, or absolute)")
set(SKIPLIST_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig" CACHE STRING
    "Where skiplist.pc goes (relative to the prefix, or absolute)")

install(FILES include/skiplist.h include/skiplist.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# The parts of skiplist.hpp, which it includes from the directory beside it.
install(FILES include/skiplist/compare.hpp include/skiplist/errors.hpp include/skiplist/list.hpp
              include/skiplist/ranked_list.hpp include/skiplist/readers.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/skiplist)

install(TARGETS skiplist skiplist_cpp EXPORT skiplistTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT skiplistTargets NAMESPACE skiplist:: DESTINATION ${SKIPLIST_INSTALL_CMAKEDIR})

# Generated apart from the build tree's own skiplistConfig.cmake, which sits
# at the top of the build directory.
set(skiplist_install_config_dir ${PROJECT_BINARY_DIR}/install-config)
configure_package_config_file(cmake/skiplistConfig.cmake.in
  ${skiplist_install_config_dir}/skiplistConfig.cmake
  INSTALL_DESTINATION ${SKIPLIST_INSTALL_CMAKEDIR})
write_basic_package_version_file(${skiplist_install_config_dir}/skiplistConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${skiplist_install_config_dir}/skiplistConfig.cmake
              ${skiplist_install_config_dir}/skiplistConfigVersion.cmake
        DESTINATION ${SKIPLIST_INSTALL_CMAKEDIR})

# pkg-config wants paths relative to its prefix unless they are absolute.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(SKIPLIST_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(SKIPLIST_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
# The library needs nothing but the C library, so a static build adds no
# private libraries; it only tells the header not to expect a DLL.
set(SKIPLIST_PC_CFLAGS_EXTRA "")
if(NOT SKIPLIST_SHARED)
  set(SKIPLIST_PC_CFLAGS_EXTRA " -DSKIPLIST_STATIC")
endif()
# The prefix is filled in when installing, so `cmake --install --prefix DIR`
# yields a .pc file that points into DIR.
set(SKIPLIST_PC_PREFIX "@CMAKE_INSTALL_PREFIX@")
configure_file(cmake/skiplist.pc.in ${PROJECT_BINARY_DIR}/skiplist.pc.in @ONLY)
if(IS_ABSOLUTE "${SKIPLIST_INSTALL_PKGCONFIGDIR}")
  set(skiplist_pc_destination "${SKIPLIST_INSTALL_PKGCONFIGDIR}")
else()
  set(skiplist_pc_destination "\${CMAKE_INSTALL_PREFIX}/${SKIPLIST_INSTALL_PKGCONFIGDIR}")
endif()
install(CODE "
  configure_file(\"${PROJECT_BINARY_DIR}/skiplist.pc.in\" \"${PROJECT_BINARY_DIR}/skiplist.pc\" @ONLY)
  file(INSTALL \"${PROJECT_BINARY_DIR}/skiplist.pc\" DESTINATION \"${skiplist_pc_destination}\")")

# The reference pages, with a link for each function that shares a page.
include(${PROJECT_SOURCE_DIR}/man/install.cmake)

# The packages, made by cpack from these rules; a project that embeds
# skiplist packages itself.
if(PROJECT_IS_TOP_LEVEL)
  include(${PROJECT_SOURCE_DIR}/cmake/package.cmake)
endif()
