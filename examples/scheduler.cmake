# SPDX-License-Identifier: MIT
#
# The C++ examples: the task scheduler, and the quick start that the README
# shows.  Each is run as a test when tests are on.
foreach(example scheduler quickstart)
  add_executable(${example} ${CMAKE_CURRENT_LIST_DIR}/${example}.cpp)
  target_link_libraries(${example} PRIVATE skiplist::cpp skiplist_warnings)
endforeach()

if(SKIPLIST_BUILD_TESTS)
  add_test(NAME example_scheduler COMMAND scheduler)
  set_tests_properties(example_scheduler PROPERTIES LABELS example
                       PASS_REGULAR_EXPRESSION "all tasks finished after 21 runs")
  add_test(NAME example_quickstart COMMAND quickstart)
  set_tests_properties(example_quickstart PROPERTIES LABELS example
                       PASS_REGULAR_EXPRESSION "^score 20: eve\neve 20\nann 30\nbob 40\nfirst at or above 25: ann\nerased ann, 2 left\n$")
endif()
