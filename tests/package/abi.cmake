# SPDX-License-Identifier: MIT
#
# The ABI checks, included by this directory's CMakeLists.txt (see
# abi/check_abi.cmake and docs/abi.md):
#   abi_compat  this build's library against every released baseline;
#   abi_faults  deliberately broken copies of the sources, each of which the
#               check must refuse with its own message.
set(skiplist_abi_dir "${PROJECT_SOURCE_DIR}/abi")
find_program(SKIPLIST_ABIDIFF NAMES abidiff)
find_program(SKIPLIST_ABIDW NAMES abidw)

string(TOUPPER "${CMAKE_BUILD_TYPE}" skiplist_abi_config)
set(skiplist_abi_skip "")
if(NOT SKIPLIST_SHARED OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux"
   OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(skiplist_abi_skip "the ABI is checked on Linux shared builds by gcc or clang")
elseif(NOT SKIPLIST_ABIDIFF OR NOT SKIPLIST_ABIDW)
  set(skiplist_abi_skip "abidiff and abidw (Debian's abigail-tools) are not installed")
endif()

if(skiplist_abi_skip)
  skiplist_add_skipped_test(abi_compat "${skiplist_abi_skip}" LABELS package)
  skiplist_add_skipped_test(abi_faults "${skiplist_abi_skip}" LABELS package)
  return()
endif()

# abidw reads the types from the debug info, so only a build with -g can be
# compared; the faults test builds its own copies and runs in any build.
if(NOT " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${skiplist_abi_config}} " MATCHES " -g")
  skiplist_add_skipped_test(abi_compat
                            "the library is built without debug info (-g), which abidw reads"
                            LABELS package)
else()
  add_test(NAME abi_compat
           COMMAND ${CMAKE_COMMAND} -DABIDIFF=${SKIPLIST_ABIDIFF} -DABIDW=${SKIPLIST_ABIDW}
                   -DLIBRARY=$<TARGET_FILE:skiplist> -DABI_DIR=${skiplist_abi_dir}
                   -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/abi_compat
                   -P ${skiplist_abi_dir}/check_abi.cmake)
  set_tests_properties(abi_compat PROPERTIES LABELS package)
endif()

add_test(NAME abi_faults
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/abi_faults
                 -DABIDIFF=${SKIPLIST_ABIDIFF} -DABIDW=${SKIPLIST_ABIDW}
                 -DC_COMPILER=${CMAKE_C_COMPILER} -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
                 "-DGENERATOR=${CMAKE_GENERATOR}"
                 -P ${skiplist_abi_dir}/faults.cmake)
set_tests_properties(abi_faults PROPERTIES LABELS package)
