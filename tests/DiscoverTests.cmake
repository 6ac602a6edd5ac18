# Run after a test program is built (vorlix_test in CMakeLists.txt): one ctest entry for each
# of its cases, named exactly as GoogleTest names the case (Suite.Case, Rows/Suite.Case/Row,
# Suite/Kind.Case), so that the name of a failing entry is also its --gtest_filter. CMake's
# own discovery appends the printed parameter to a case with a name of its own, and for a
# table's row that is the row's raw bytes, which differ from build to build.
#   PROGRAM     the test program
#   OUTPUT      the ctest file written
#   TIMEOUT     seconds the listing may take
#   WORKDIR     the entries' working folder
#   PROPERTIES  further test properties, as name;value pairs
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKDIR}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing
                RESULT_VARIABLE result TIMEOUT ${TIMEOUT})
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}")
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${result}):\n${listing}")
endif()

set(properties "")
foreach(item IN LISTS PROPERTIES)
  string(APPEND properties " [==[${item}]==]")
endforeach()

# A suite's line ends its name with '.', its cases follow indented by two blanks; either may
# carry a "# TypeParam = ..." or "# GetParam() = ..." comment. GoogleTest allows only letters,
# digits, '_' and '/' in these names, so they need no quoting.
set(script "")
set(suite "")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_/]+)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
  elseif(suite AND line MATCHES "^  ([A-Za-z0-9_/]+)( |$)")
    set(name "${suite}.${CMAKE_MATCH_1}")
    string(APPEND script
      "add_test(${name} [==[${PROGRAM}]==] --gtest_filter=${name})\n"
      "set_tests_properties(${name} PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==]"
      " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]${properties})\n")
  endif()
endforeach()
if(script STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} lists no test cases:\n${listing}")
endif()
file(WRITE "${OUTPUT}" "${script}")
