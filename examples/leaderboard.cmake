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

  # Linked with the library's objects and the suite's failing allocator, so
  # that the library's allocations can be made to fail as well as the program's;
  # the objects are the white-box tests' copy, built without link-time
  # optimisation, as is the program (see tests/CMakeLists.txt).
  if(SKIPLIST_HAVE_LINKER_WRAP)
    add_executable(leaderboard_failmalloc ${CMAKE_CURRENT_LIST_DIR}/leaderboard.c)
    target_link_libraries(leaderboard_failmalloc PRIVATE skiplist_wrapped_objects
                          skiplist_test_wrappers skiplist_alloc_env skiplist_warnings)
    set_target_properties(leaderboard_failmalloc PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON
                          C_EXTENSIONS OFF LINKER_LANGUAGE CXX
                          INTERPROCEDURAL_OPTIMIZATION OFF)
    add_test(NAME example_leaderboard_nomem
             COMMAND ${LEADERBOARD_SH} ${leaderboard_script} nomem
                     $<TARGET_FILE:leaderboard_failmalloc>)
  else()
    skiplist_add_skipped_test(example_leaderboard_nomem
                              "the allocation-failure build needs a linker with --wrap")
  endif()

  get_property(leaderboard_tests DIRECTORY PROPERTY TESTS)
  list(FILTER leaderboard_tests INCLUDE REGEX "^example_leaderboard_")
  set_tests_properties(${leaderboard_tests} PROPERTIES LABELS example)
endif()
