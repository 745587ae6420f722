# SPDX-License-Identifier: MIT
#
# Installs the built library into a scratch prefix and builds and runs the
# consumer programs (C, and C++ through skiplist::cpp) four ways:
# find_package against the prefix, find_package against the build tree,
# pkg-config against the prefix (linked and run as the README says), and
# add_subdirectory of the source tree.
#   cmake -DBUILD_DIR=<skiplist build> -DSOURCE_DIR=<skiplist source>
#         -DWORK_DIR=<scratch dir> -DC_COMPILER=<cc> -DCXX_COMPILER=<c++>
#         -DC_FLAGS=<flags> -DCXX_FLAGS=<flags> -DLINK_FLAGS=<flags>
#         -DGENERATOR=<generator> -DLIBRARY=<library file name>
#         -DLIBDIR=<dir> -DINCLUDEDIR=<dir> -DCMAKEDIR=<dir> -DPKGCONFIGDIR=<dir>
#         [-DWARNINGS_AS_ERRORS=ON]
#         -P consume.cmake
# The four directories are the install destinations relative to the prefix.
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR C_COMPILER CXX_COMPILER GENERATOR LIBRARY
            LIBDIR INCLUDEDIR CMAKEDIR PKGCONFIGDIR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "consume: ${var} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/run_command.cmake)

# Runs the two consumer programs of a CMake build directory.
function(run_consumers dir how)
  foreach(program consumer consumer_cpp)
    run(${dir}/${program})
    string(STRIP "${last_output}" said)
    message(STATUS "${how}: ${said}")
  endforeach()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(consumer_src ${SOURCE_DIR}/tests/package/consumer)
set(flags -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${LINK_FLAGS}")

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(f ${INCLUDEDIR}/skiplist.h ${INCLUDEDIR}/skiplist.hpp ${LIBDIR}/${LIBRARY}
          ${INCLUDEDIR}/skiplist/compare.hpp ${INCLUDEDIR}/skiplist/errors.hpp
          ${INCLUDEDIR}/skiplist/list.hpp ${INCLUDEDIR}/skiplist/ranked_list.hpp
          ${INCLUDEDIR}/skiplist/readers.hpp
          ${PKGCONFIGDIR}/skiplist.pc ${CMAKEDIR}/skiplistConfig.cmake
          ${CMAKEDIR}/skiplistConfigVersion.cmake ${CMAKEDIR}/skiplistTargets.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "install did not produce ${f}")
  endif()
endforeach()

# 1. find_package(skiplist) against the prefix.  CMake looks in lib64/ under a
#    prefix only on platforms that use it, so a package put anywhere but
#    lib/cmake or share/cmake is named outright.
set(find_hint -DCMAKE_PREFIX_PATH=${prefix})
if(NOT CMAKEDIR MATCHES "^(lib|share)/cmake/skiplist$")
  list(APPEND find_hint -Dskiplist_DIR=${prefix}/${CMAKEDIR})
endif()
run(${CMAKE_COMMAND} -S ${consumer_src} -B ${WORK_DIR}/find_package ${flags} ${find_hint})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/find_package)
run_consumers(${WORK_DIR}/find_package "find_package, installed")

# 2. find_package(skiplist) against the build tree, nothing installed
run(${CMAKE_COMMAND} -S ${consumer_src} -B ${WORK_DIR}/build_tree ${flags}
    -Dskiplist_DIR=${BUILD_DIR})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build_tree)
run_consumers(${WORK_DIR}/build_tree "find_package, build tree")

# 3. pkg-config, the README's two ways for a prefix the loader does not
#    search: an rpath to the package's libdir, or LD_LIBRARY_PATH at run time.
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/${PKGCONFIGDIR})
run(${PKG_CONFIG} --cflags --libs skiplist)
string(STRIP "${last_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run(${PKG_CONFIG} --variable=libdir skiplist)
string(STRIP "${last_output}" pc_libdir)
if(NOT pc_libdir STREQUAL "${prefix}/${LIBDIR}")
  message(FATAL_ERROR "skiplist.pc gives libdir ${pc_libdir}, expected ${prefix}/${LIBDIR}")
endif()
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS} ${LINK_FLAGS}")
set(warnings -Wall -Wextra -Wpedantic)
if(WARNINGS_AS_ERRORS)
  list(APPEND warnings -Werror)
endif()
set(cc ${C_COMPILER} -std=c11 ${warnings} ${c_flags} ${consumer_src}/consumer.c ${pc_flags})
run(${cc} -Wl,-rpath,${pc_libdir} -o ${WORK_DIR}/pkgconfig_rpath)
run(${WORK_DIR}/pkgconfig_rpath)
string(STRIP "${last_output}" said)
message(STATUS "pkg-config, rpath: ${said}")
run(${cc} -o ${WORK_DIR}/pkgconfig_plain)
run(${CMAKE_COMMAND} -E env LD_LIBRARY_PATH=${pc_libdir} ${WORK_DIR}/pkgconfig_plain)
string(STRIP "${last_output}" said)
message(STATUS "pkg-config, LD_LIBRARY_PATH: ${said}")

# 4. add_subdirectory of the source tree
run(${CMAKE_COMMAND} -S ${consumer_src} -B ${WORK_DIR}/subdirectory ${flags}
    -DSKIPLIST_SOURCE_DIR=${SOURCE_DIR})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/subdirectory)
run_consumers(${WORK_DIR}/subdirectory "add_subdirectory")
