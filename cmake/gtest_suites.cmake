# Run by ctest before the tests: adds one test per suite of a GoogleTest
# program (one per case for the suites in QM_CASE_BY_CASE). A test per test case started a sanitized program (and for the window
# tests a display and a GL driver) some 1 800 times, which cost more than most
# tests themselves. The listing is made again only when the program, its
# settings or this script are newer than it.
#
# Set by the including file:
#   QM_PROGRAM     the test program
#   QM_LAUNCHER    the command it runs under (env(1) with the test environment)
#   QM_SUITES_FILE where the generated tests go
#   QM_PROPERTIES  the tests' properties, as set_tests_properties takes them
#   QM_SETTINGS_FILE the including file
#   QM_CASE_BY_CASE  suites whose cases run one process each

cmake_policy(PUSH)
cmake_policy(VERSION 3.20)

# A suite whose every test skipped itself (and none failed) counts as skipped:
# gtest's summary then ends with its list of skipped tests.
set(qm_all_skipped "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*$")

function(qm_bracket out value)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

if(NOT EXISTS "${QM_SUITES_FILE}" OR "${QM_PROGRAM}" IS_NEWER_THAN "${QM_SUITES_FILE}"
   OR "${QM_SETTINGS_FILE}" IS_NEWER_THAN "${QM_SUITES_FILE}"
   OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${QM_SUITES_FILE}")
  get_filename_component(program_name "${QM_PROGRAM}" NAME)
  set(command)
  foreach(arg IN LISTS QM_LAUNCHER)
    qm_bracket(quoted "${arg}")
    string(APPEND command " ${quoted}")
  endforeach()
  qm_bracket(quoted "${QM_PROGRAM}")
  string(APPEND command " ${quoted}")
  set(properties)
  foreach(p IN LISTS QM_PROPERTIES)
    qm_bracket(quoted "${p}")
    string(APPEND properties " ${quoted}")
  endforeach()

  execute_process(COMMAND ${QM_LAUNCHER} "${QM_PROGRAM}" --gtest_list_tests
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 120)
  set(content "")
  if(NOT result EQUAL 0)
    # A program that cannot list its tests shows as one failing test.
    string(APPEND content "add_test(${program_name}_listing${command} --gtest_list_tests)\n")
  else()
    # Suite lines start at the margin and end their name with a dot; their
    # tests follow, indented. A suite's cost is its number of tests, so that
    # ctest starts the large ones first even without timings of an earlier run.
    string(REGEX MATCHALL "\n[^\n]*" lines "\n${listing}")
    set(tests)
    foreach(line IN LISTS lines)
      if(line MATCHES "^\n([^ \n]+)\\.")
        set(suite "${CMAKE_MATCH_1}")
        if(NOT suite MATCHES "^DISABLED_")
          list(APPEND tests "${suite}")
          set(count_${suite} 0)
        endif()
      elseif(line MATCHES "^\n  ([^ ]+)" AND DEFINED count_${suite})
        if(suite IN_LIST QM_CASE_BY_CASE)
          list(APPEND tests "${suite}.${CMAKE_MATCH_1}")
          set(count_${suite}.${CMAKE_MATCH_1} 1)
        endif()
        math(EXPR count_${suite} "${count_${suite}} + 1")
      endif()
    endforeach()
    foreach(test IN LISTS tests)
      if(test IN_LIST QM_CASE_BY_CASE)
        continue()
      endif()
      qm_bracket(name "${test}")
      if(test MATCHES "\\.")
        qm_bracket(filter "--gtest_filter=${test}")
      else()
        qm_bracket(filter "--gtest_filter=${test}.*")
      endif()
      string(APPEND content "add_test(${name}${command} ${filter})\n")
      string(APPEND content "set_tests_properties(${name} PROPERTIES${properties} COST ${count_${test}}\n"
                            "  SKIP_REGULAR_EXPRESSION [==[${qm_all_skipped}]==])\n")
    endforeach()
  endif()
  file(WRITE "${QM_SUITES_FILE}" "${content}")
endif()
include("${QM_SUITES_FILE}")
cmake_policy(POP)
