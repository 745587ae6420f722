# SPDX-License-Identifier: MIT
#
# Installs the built library into a scratch prefix and builds and runs the
# consumer programs (C, and C++ through skiplist::cpp) three ways: find_package against the prefix, pkg-config
# against the prefix, and add_subdirectory of the source tree.
#   cmake -DBUILD_DIR=<skiplist build> -DSOURCE_DIR=<skiplist source>
#         -DWORK_DIR=<scratch dir> -DC_COMPILER=<cc> -DCXX_COMPILER=<c++>
#         -DC_FLAGS=<flags> -DLINK_FLAGS=<flags> -DGENERATOR=<generator>
#         -P consume.cmake
foreach(var BUILD_DIR SOURCE_DIR WORK_DIR C_COMPILER CXX_COMPILER GENERATOR)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "consume: ${var} is not set")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
set(consumer_src ${SOURCE_DIR}/tests/package/consumer)
set(flags -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    "-DCMAKE_C_FLAGS=${C_FLAGS}" "-DCMAKE_CXX_FLAGS=${C_FLAGS}"
    "-DCMAKE_EXE_LINKER_FLAGS=${LINK_FLAGS}" "-DCMAKE_SHARED_LINKER_FLAGS=${LINK_FLAGS}")

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(f include/skiplist.h include/skiplist.hpp lib/pkgconfig/skiplist.pc lib/cmake/skiplist/skiplistConfig.cmake
          lib/cmake/skiplist/skiplistConfigVersion.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "install did not produce ${f}")
  endif()
endforeach()

# 1. find_package(skiplist)
run(${CMAKE_COMMAND} -S ${consumer_src} -B ${WORK_DIR}/find_package ${flags}
    -DCMAKE_PREFIX_PATH=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/find_package)
run(${WORK_DIR}/find_package/consumer)
message(STATUS "find_package: ${last_output}")
run(${WORK_DIR}/find_package/consumer_cpp)
message(STATUS "find_package: ${last_output}")

# 2. pkg-config
find_program(PKG_CONFIG NAMES pkg-config pkgconf REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(${PKG_CONFIG} --cflags --libs skiplist)
string(STRIP "${last_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(c_flags UNIX_COMMAND "${C_FLAGS} ${LINK_FLAGS}")
run(${C_COMPILER} -std=c11 -Wall -Wextra -Wpedantic -Werror ${c_flags}
    ${consumer_src}/consumer.c ${pc_flags} -Wl,-rpath,${prefix}/lib -o ${WORK_DIR}/pkgconfig_consumer)
run(${WORK_DIR}/pkgconfig_consumer)
message(STATUS "pkg-config: ${last_output}")

# 3. add_subdirectory of the source tree
run(${CMAKE_COMMAND} -S ${consumer_src} -B ${WORK_DIR}/subdirectory ${flags}
    -DSKIPLIST_SOURCE_DIR=${SOURCE_DIR})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/subdirectory)
run(${WORK_DIR}/subdirectory/consumer)
message(STATUS "add_subdirectory: ${last_output}")
run(${WORK_DIR}/subdirectory/consumer_cpp)
message(STATUS "add_subdirectory: ${last_output}")
