# vask_library(<target> [DEPS <targets/libs>...] [TEST_DEPS ...])
#
# One static library per folder library: every .cpp below the calling folder, except
# *_test.cpp and *_fuzz.cpp, goes into <target>. The *_test.cpp files beside them build
# one GoogleTest binary, <target>_test, registered with CTest test by test.
function(vask_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  set(sources ${all_sources})
  list(FILTER sources EXCLUDE REGEX "(_test|_fuzz|_testmain)\\.cpp$")
  set(tests ${all_sources})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  if(tests)
    add_executable(${target}_test ${tests})
    target_link_libraries(${target}_test PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target}_test PRIVATE VASK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                               VASK_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${target}_test WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
  endif()
endfunction()
