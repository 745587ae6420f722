# SPDX-License-Identifier: MIT
#
# Release checks, included by this directory's CMakeLists.txt: the man pages
# (lint, coverage of the exported functions, prototypes, the installed pages,
# and the overview's example program built and run), the version agreeing
# everywhere it appears, and the symbol versions as the dynamic loader applies
# them.
set(skiplist_man_dir "${PROJECT_SOURCE_DIR}/man")
# A test this build cannot run says "not built: <why>" or "not run: <why>",
# and ctest reports it skipped.
set(skiplist_skip_regex "^not (built|run): ")

find_program(SKIPLIST_MANDOC NAMES mandoc)
find_program(SKIPLIST_GROFF NAMES groff)
set(lint_tools "")
if(SKIPLIST_MANDOC)
  list(APPEND lint_tools "-DMANDOC=${SKIPLIST_MANDOC}")
elseif(SKIPLIST_GROFF)
  list(APPEND lint_tools "-DGROFF=${SKIPLIST_GROFF}")
endif()
add_test(NAME man_lint
         COMMAND ${CMAKE_COMMAND} -DMAN_DIR=${skiplist_man_dir} ${lint_tools}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/man_lint.cmake)
set_tests_properties(man_lint PROPERTIES LABELS "package;man"
                     SKIP_REGULAR_EXPRESSION "${skiplist_skip_regex}")

# The example programs of the overview and of the pages whose EXAMPLES
# section opens with a whole program, taken from the page at build time,
# compiled as C99 with the project's warnings and run; each output must be the
# one its page shows.  The overview's test is man_example, the others
# man_example_<page>.
foreach(page skiplist skiplist_erase skiplist_erase_range skiplist_rank skiplist_defer)
  if(page STREQUAL "skiplist")
    set(example man_example)
  else()
    set(example man_example_${page})
  endif()
  set(example_c "${CMAKE_CURRENT_BINARY_DIR}/${example}.c")
  set(example_out "${CMAKE_CURRENT_BINARY_DIR}/${example}.out")
  add_custom_command(OUTPUT "${example_c}" "${example_out}"
                     COMMAND ${CMAKE_COMMAND} -DPAGE=${skiplist_man_dir}/${page}.3
                             -DPROGRAM=${example_c} -DOUTPUT=${example_out}
                             -P ${CMAKE_CURRENT_SOURCE_DIR}/extract_man_example.cmake
                     DEPENDS ${skiplist_man_dir}/${page}.3
                             ${CMAKE_CURRENT_SOURCE_DIR}/extract_man_example.cmake
                     COMMENT "Taking the example program out of ${page}(3)")
  add_executable(${example} "${example_c}")
  set_target_properties(${example} PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON
                        C_EXTENSIONS OFF)
  target_link_libraries(${example} PRIVATE skiplist::skiplist skiplist_warnings)
  add_test(NAME ${example}
           COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${example}> -DEXPECTED=${example_out}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/run_man_example.cmake)
  set_tests_properties(${example} PROPERTIES LABELS "package;man")
endforeach()

# Where an installation puts the CMake package and skiplist.pc, relative to
# its prefix.  A test may install only where `--prefix` moves everything.
if(DEFINED SKIPLIST_INSTALL_CMAKEDIR)
  set(release_cmakedir "${SKIPLIST_INSTALL_CMAKEDIR}")
else()
  set(release_cmakedir "${CMAKE_INSTALL_LIBDIR}/cmake/skiplist")
endif()
if(DEFINED SKIPLIST_INSTALL_PKGCONFIGDIR)
  set(release_pkgconfigdir "${SKIPLIST_INSTALL_PKGCONFIGDIR}")
else()
  set(release_pkgconfigdir "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
set(release_absolute_dirs ${CMAKE_INSTALL_LIBDIR} ${CMAKE_INSTALL_INCLUDEDIR}
    ${CMAKE_INSTALL_MANDIR} ${release_cmakedir} ${release_pkgconfigdir})
list(FILTER release_absolute_dirs INCLUDE REGEX "^/")

set(release_prefix "")
if(NOT SKIPLIST_INSTALL)
  set(release_no_install "SKIPLIST_INSTALL is off")
elseif(CMAKE_CROSSCOMPILING)
  set(release_no_install "a cross build cannot run what it installs")
elseif(release_absolute_dirs)
  set(release_no_install "absolute install destinations: ${release_absolute_dirs}")
else()
  # One installation into a scratch prefix serves every test that reads one.
  set(release_prefix "${CMAKE_CURRENT_BINARY_DIR}/release/prefix")
  add_test(NAME release_install
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} -DPREFIX=${release_prefix}
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/install_prefix.cmake)
  set_tests_properties(release_install PROPERTIES LABELS package
                       FIXTURES_SETUP skiplist_release_prefix)
endif()

# Without an installation the pages themselves are still checked.
set(man_check_args -DMAN_DIR=${skiplist_man_dir}
    -DEXPORTED=${CMAKE_CURRENT_SOURCE_DIR}/exported_symbols.txt
    -DHEADER=${PROJECT_SOURCE_DIR}/include/skiplist.h)
if(release_prefix)
  list(APPEND man_check_args -DMAN3=${release_prefix}/${CMAKE_INSTALL_MANDIR}/man3)
endif()
add_test(NAME man_pages
         COMMAND ${CMAKE_COMMAND} ${man_check_args}
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/check_man_pages.cmake)
set_tests_properties(man_pages PROPERTIES LABELS "package;man")
if(release_prefix)
  set_tests_properties(man_pages PROPERTIES FIXTURES_REQUIRED skiplist_release_prefix)
endif()

# The version: the header's macros, the project, the installed package and
# skiplist.pc, the library's file name and the changelog's latest release.
if(release_prefix)
  add_executable(version_macros version_macros.c)
  target_link_libraries(version_macros PRIVATE skiplist::skiplist skiplist_warnings)
  find_program(SKIPLIST_PKG_CONFIG NAMES pkg-config pkgconf)
  add_test(NAME versions_agree
           COMMAND ${CMAKE_COMMAND} -DHEADER=${PROJECT_SOURCE_DIR}/include/skiplist.h
                   -DPROJECT_VERSION=${PROJECT_VERSION}
                   -DVERSION_PROGRAM=$<TARGET_FILE:version_macros>
                   -DPREFIX=${release_prefix} -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
                   -DCMAKEDIR=${release_cmakedir} -DPKGCONFIGDIR=${release_pkgconfigdir}
                   -DSHARED=${SKIPLIST_SHARED} -DSYSTEM_NAME=${CMAKE_SYSTEM_NAME}
                   -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
                   -DPKG_CONFIG=${SKIPLIST_PKG_CONFIG}
                   -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/release
                   "-DGENERATOR=${CMAKE_GENERATOR}"
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/check_versions.cmake)
  set_tests_properties(versions_agree PROPERTIES FIXTURES_REQUIRED skiplist_release_prefix)
else()
  add_test(NAME versions_agree COMMAND ${CMAKE_COMMAND} -E echo "not built: ${release_no_install}")
endif()
set_tests_properties(versions_agree PROPERTIES LABELS package
                     SKIP_REGULAR_EXPRESSION "${skiplist_skip_regex}")

# The stand-in 1.0 library: this build's objects, linked with the 1.0 version
# script, under the same file and soname in a directory of its own.  The
# programs carry no run path, so LD_LIBRARY_PATH alone picks the library.
if(SKIPLIST_SHARED AND CMAKE_SYSTEM_NAME STREQUAL "Linux"
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(v1_0_map "${CMAKE_CURRENT_SOURCE_DIR}/skiplist_1_0.map")
  add_library(skiplist_1_0_standin SHARED $<TARGET_OBJECTS:skiplist_objects>)
  set_target_properties(skiplist_1_0_standin PROPERTIES
    OUTPUT_NAME skiplist
    VERSION 1.0.0
    SOVERSION 1
    LINKER_LANGUAGE CXX
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/skiplist-1.0"
    LINK_DEPENDS "${v1_0_map}")
  target_link_options(skiplist_1_0_standin PRIVATE "LINKER:--version-script=${v1_0_map}"
                      "LINKER:--no-undefined")

  add_executable(seek_user seek_user.c)
  add_executable(plain_1_0_user consumer/consumer.c)
  foreach(program seek_user plain_1_0_user)
    set_target_properties(${program} PROPERTIES SKIP_BUILD_RPATH ON C_STANDARD 11
                          C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
    target_link_libraries(${program} PRIVATE skiplist::skiplist skiplist_warnings)
  endforeach()
  add_test(NAME symbol_version_loader
           COMMAND ${CMAKE_COMMAND} -DSEEK_PROGRAM=$<TARGET_FILE:seek_user>
                   -DPLAIN_PROGRAM=$<TARGET_FILE:plain_1_0_user>
                   -DLIB_DIR=$<TARGET_FILE_DIR:skiplist>
                   -DLIB_1_0_DIR=$<TARGET_FILE_DIR:skiplist_1_0_standin>
                   -P ${CMAKE_CURRENT_SOURCE_DIR}/loader_check.cmake)
else()
  add_test(NAME symbol_version_loader
           COMMAND ${CMAKE_COMMAND} -E echo "not built: symbol versions are tested on Linux shared builds")
endif()
set_tests_properties(symbol_version_loader PROPERTIES LABELS package
                     SKIP_REGULAR_EXPRESSION "${skiplist_skip_regex}")
