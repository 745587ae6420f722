# SPDX-License-Identifier: MIT
#
# Install rules: the header(s), the library with its soname links, a CMake
# package (skiplistConfig.cmake exporting skiplist::skiplist and skiplist::cpp),
# a pkg-config file and the man pages.
include(CMakePackageConfigHelpers)

install(FILES include/skiplist.h include/skiplist.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(TARGETS skiplist skiplist_cpp EXPORT skiplistTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(SKIPLIST_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/skiplist)
install(EXPORT skiplistTargets NAMESPACE skiplist:: DESTINATION ${SKIPLIST_CMAKE_DIR})

configure_package_config_file(cmake/skiplistConfig.cmake.in
  ${PROJECT_BINARY_DIR}/skiplistConfig.cmake INSTALL_DESTINATION ${SKIPLIST_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/skiplistConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/skiplistConfig.cmake
              ${PROJECT_BINARY_DIR}/skiplistConfigVersion.cmake
        DESTINATION ${SKIPLIST_CMAKE_DIR})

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
install(CODE "
  configure_file(\"${PROJECT_BINARY_DIR}/skiplist.pc.in\" \"${PROJECT_BINARY_DIR}/skiplist.pc\" @ONLY)
  file(INSTALL \"${PROJECT_BINARY_DIR}/skiplist.pc\"
       DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig\")")

# The reference pages, with a link for each function that shares a page.
include(${PROJECT_SOURCE_DIR}/man/install.cmake)
