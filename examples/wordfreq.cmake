# SPDX-License-Identifier: MIT
#
# wordfreq, the C example: word statistics of some text, kept in two lists.
# run-wordfreq runs it on the bundled sample text, named on its command line
# (the README's main job); with no file named, the program reads standard
# input.
# With tests on, its output is checked against what the standard text tools
# compute from the same words, its error paths and allocation failures are
# exercised, and one run goes through valgrind memcheck.
add_executable(wordfreq ${CMAKE_CURRENT_LIST_DIR}/wordfreq.c)
target_link_libraries(wordfreq PRIVATE skiplist::skiplist skiplist_warnings)
set_target_properties(wordfreq PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)

add_custom_target(run-wordfreq COMMAND wordfreq ${CMAKE_CURRENT_LIST_DIR}/sample.txt
                  USES_TERMINAL VERBATIM)

if(SKIPLIST_BUILD_TESTS)
  find_program(WORDFREQ_SH NAMES sh REQUIRED)
  set(wordfreq_script ${PROJECT_SOURCE_DIR}/tests/examples/wordfreq_test.sh)
  set(wordfreq_inputs ${PROJECT_SOURCE_DIR}/tests/examples/words.txt
      ${CMAKE_CURRENT_LIST_DIR}/sample.txt)

  foreach(mode compare errors)
    add_test(NAME example_wordfreq_${mode}
             COMMAND ${WORDFREQ_SH} ${wordfreq_script} ${mode} $<TARGET_FILE:wordfreq>
                     ${wordfreq_inputs})
  endforeach()

  # The same program linked with the library's objects and the suite's
  # failing allocator (tests/support/alloc_hook.cpp, armed from the
  # environment), so that every allocation, the library's included, can be
  # made to fail.
  if(SKIPLIST_HAVE_LINKER_WRAP)
    add_executable(wordfreq_failmalloc ${CMAKE_CURRENT_LIST_DIR}/wordfreq.c)
    # The engine's objects as the white-box tests take them, and built the
    # same way, without link-time optimisation (see tests/CMakeLists.txt).
    target_link_libraries(wordfreq_failmalloc PRIVATE skiplist_wrapped_objects
                          skiplist_test_wrappers skiplist_alloc_env skiplist_warnings)
    set_target_properties(wordfreq_failmalloc PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON
                          C_EXTENSIONS OFF LINKER_LANGUAGE CXX
                          INTERPROCEDURAL_OPTIMIZATION OFF)
    add_test(NAME example_wordfreq_nomem
             COMMAND ${WORDFREQ_SH} ${wordfreq_script} nomem $<TARGET_FILE:wordfreq_failmalloc>
                     ${wordfreq_inputs})
  else()
    skiplist_add_skipped_test(example_wordfreq_nomem
                              "the allocation-failure build needs a linker with --wrap")
  endif()

  # Memcheck cannot run a sanitized binary; such builds report the test as
  # skipped, as do machines without valgrind.
  find_program(WORDFREQ_VALGRIND NAMES valgrind)
  set(wordfreq_valgrind "${WORDFREQ_VALGRIND}")
  if(NOT WORDFREQ_VALGRIND OR "${CMAKE_C_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}" MATCHES "-fsanitize")
    set(wordfreq_valgrind "")
  endif()
  add_test(NAME example_wordfreq_valgrind
           COMMAND ${CMAKE_COMMAND} -E env "WORDFREQ_VALGRIND=${wordfreq_valgrind}"
                   ${WORDFREQ_SH} ${wordfreq_script} valgrind $<TARGET_FILE:wordfreq>
                   ${wordfreq_inputs})

  get_property(wordfreq_tests DIRECTORY PROPERTY TESTS)
  list(FILTER wordfreq_tests INCLUDE REGEX "^example_wordfreq_")
  set_tests_properties(${wordfreq_tests} PROPERTIES LABELS example SKIP_RETURN_CODE 77)
endif()
