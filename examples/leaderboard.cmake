# SPDX-License-Identifier: MIT
#
# leaderboard, the second C example: a ranking kept with skiplist_update as
# scores change, listed by range through seek.  With tests on, its rankings
# are checked against what awk and sort compute from the same events, its
# error paths are exercised, and each allocation in turn is made to fail.
add_executable(leaderboard ${CMAKE_CURRENT_LIST_DIR}/leaderboard.c)
target_link_libraries(leaderboard PRIVATE skiplist::skiplist skiplist_warnings)
set_target_properties(leaderboard PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)

if(SKIPLIST_BUILD_TESTS)
  find_program(LEADERBOARD_SH NAMES sh REQUIRED)
  set(leaderboard_script ${PROJECT_SOURCE_DIR}/tests/examples/leaderboard_test.sh)

  foreach(mode compare errors)
    add_test(NAME example_leaderboard_${mode}
             COMMAND ${LEADERBOARD_SH} ${leaderboard_script} ${mode} $<TARGET_FILE:leaderboard>)
  endforeach()

  # Linked with the library's objects and the suite's failing allocator
  # (tests/support/alloc_hook.cpp), so that the library's allocations can be
  # made to fail as well as the program's.
  if(CMAKE_C_COMPILER_ID MATCHES "GNU|Clang" AND NOT APPLE AND NOT WIN32)
    add_executable(leaderboard_failmalloc ${CMAKE_CURRENT_LIST_DIR}/leaderboard.c)
    target_link_libraries(leaderboard_failmalloc PRIVATE skiplist_objects skiplist_alloc_hook
                          skiplist_alloc_env skiplist_warnings)
    target_link_options(leaderboard_failmalloc PRIVATE "LINKER:--wrap=malloc"
                        "LINKER:--wrap=realloc" "LINKER:--wrap=free")
    set_target_properties(leaderboard_failmalloc PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON
                          C_EXTENSIONS OFF LINKER_LANGUAGE CXX)
    add_test(NAME example_leaderboard_nomem
             COMMAND ${LEADERBOARD_SH} ${leaderboard_script} nomem
                     $<TARGET_FILE:leaderboard_failmalloc>)
  endif()

  get_property(leaderboard_tests DIRECTORY PROPERTY TESTS)
  list(FILTER leaderboard_tests INCLUDE REGEX "^example_leaderboard_")
  set_tests_properties(${leaderboard_tests} PROPERTIES LABELS example)
endif()
