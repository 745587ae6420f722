# SPDX-License-Identifier: MIT
#
# The version is written once, in skiplist.h; this checks that every place it
# reaches agrees with it: the macros as the compiler sees them (with
# SKIPLIST_VERSION_NUMBER = major * 10000 + minor * 100 + patch), the CMake
# project, the installed package (find_package with EXACT), the installed
# skiplist.pc (pkg-config --modversion), the installed shared library's file
# name and soname link, and the latest release in CHANGELOG.md (or, with
# an [Unreleased] heading, a version after it).
#   cmake -DHEADER=<skiplist.h> -DPROJECT_VERSION=<x.y.z> -DVERSION_PROGRAM=<exe>
#         -DPREFIX=<install prefix> -DLIBDIR=<lib dir in the prefix>
#         -DCMAKEDIR=<package dir in the prefix> -DPKGCONFIGDIR=<.pc dir in the prefix>
#         -DSHARED=<bool>
#         -DSYSTEM_NAME=<CMAKE_SYSTEM_NAME> -DCHANGELOG=<CHANGELOG.md>
#         -DPKG_CONFIG=<pkg-config> -DWORK_DIR=<scratch dir> -DGENERATOR=<generator>
#         -P check_versions.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var HEADER PROJECT_VERSION VERSION_PROGRAM PREFIX LIBDIR CMAKEDIR PKGCONFIGDIR SHARED
            SYSTEM_NAME CHANGELOG PKG_CONFIG WORK_DIR GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_versions: ${var} is not set")
  endif()
endforeach()

set(problems "")
macro(problem text)
  string(APPEND problems "\n  ${text}")
endmacro()

# The header, read as the build reads it.
file(STRINGS "${HEADER}" lines REGEX "^#define SKIPLIST_VERSION_(MAJOR|MINOR|PATCH) ")
foreach(part MAJOR MINOR PATCH)
  if(NOT lines MATCHES "SKIPLIST_VERSION_${part} ([0-9]+)")
    message(FATAL_ERROR "${HEADER} defines no SKIPLIST_VERSION_${part}")
  endif()
  set(${part} ${CMAKE_MATCH_1})
endforeach()
set(version "${MAJOR}.${MINOR}.${PATCH}")
math(EXPR number "${MAJOR} * 10000 + ${MINOR} * 100 + ${PATCH}")
message(STATUS "header: ${version}")

# The macros as a program compiled against the header sees them.
execute_process(COMMAND "${VERSION_PROGRAM}" RESULT_VARIABLE rc OUTPUT_VARIABLE out)
string(STRIP "${out}" out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "${version} ${number}")
  problem("the compiled macros give '${out}' (exit ${rc}), expected '${version} ${number}'")
endif()

if(NOT PROJECT_VERSION STREQUAL version)
  problem("the CMake project is version ${PROJECT_VERSION}")
endif()

# find_package(skiplist <version> EXACT) against the installed package.
set(probe "${WORK_DIR}/find_package")
file(REMOVE_RECURSE "${probe}")
file(WRITE "${probe}/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.25)
project(skiplist_version_probe LANGUAGES NONE)
find_package(skiplist ${version} EXACT REQUIRED CONFIG)
message(STATUS \"found skiplist \${skiplist_VERSION}\")
")
execute_process(COMMAND "${CMAKE_COMMAND}" -S "${probe}" -B "${probe}/build" -G "${GENERATOR}"
                        "-Dskiplist_DIR=${PREFIX}/${CMAKEDIR}"
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "found skiplist ${version}\n")
  problem("find_package(skiplist ${version} EXACT) failed against ${PREFIX}:\n${out}${err}")
endif()

# pkg-config, looking at the installed prefix alone.
set(ENV{PKG_CONFIG_LIBDIR} "${PREFIX}/${PKGCONFIGDIR}")
set(ENV{PKG_CONFIG_PATH} "")
execute_process(COMMAND "${PKG_CONFIG}" --modversion skiplist
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(STRIP "${out}" out)
if(NOT rc EQUAL 0 OR NOT out STREQUAL version)
  problem("pkg-config --modversion skiplist gives '${out}' (exit ${rc}) ${err}")
endif()

# The shared library: libskiplist.so.<version>, reached through the soname.
if(SHARED AND SYSTEM_NAME STREQUAL "Linux")
  set(lib "${PREFIX}/${LIBDIR}/libskiplist.so.${version}")
  set(soname_link "${PREFIX}/${LIBDIR}/libskiplist.so.${MAJOR}")
  if(NOT EXISTS "${lib}" OR IS_SYMLINK "${lib}")
    file(GLOB found "${PREFIX}/${LIBDIR}/libskiplist.so*")
    problem("no library file ${lib}; the prefix has ${found}")
  elseif(NOT IS_SYMLINK "${soname_link}")
    problem("${soname_link} is not a link")
  else()
    file(REAL_PATH "${soname_link}" target)
    file(REAL_PATH "${lib}" lib_real)
    if(NOT target STREQUAL lib_real)
      problem("${soname_link} leads to ${target}, not ${lib}")
    endif()
  endif()
else()
  message(STATUS "no versioned shared library in this build (${SYSTEM_NAME}, shared: ${SHARED})")
endif()

# The changelog's latest release: the first "## [x.y.z] - date" heading.
file(READ "${CHANGELOG}" changelog)
string(REGEX MATCHALL "\n## \\[[^]\n]*\\][^\n]*" headings "${changelog}")
set(latest "")
set(unreleased FALSE)
foreach(heading IN LISTS headings)
  if(heading MATCHES "^\n## \\[Unreleased\\]")
    set(unreleased TRUE)
    continue()
  endif()
  if(heading MATCHES "^\n## \\[([0-9]+\\.[0-9]+\\.[0-9]+)\\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
    set(latest "${CMAKE_MATCH_1}")
  else()
    string(STRIP "${heading}" heading)
    problem("CHANGELOG.md: '${heading}' is not '## [x.y.z] - yyyy-mm-dd'")
  endif()
  break()
endforeach()
# Under an [Unreleased] heading the header may already name the version
# being made, which must come after the latest release.
if(unreleased AND latest AND version VERSION_GREATER latest)
elseif(NOT latest STREQUAL version)
  problem("the latest release in CHANGELOG.md is '${latest}'")
endif()

if(problems)
  message(FATAL_ERROR "the version is ${version} in ${HEADER}, but:${problems}")
endif()
message(STATUS "version ${version} (${number}) everywhere")
