# The files matching `pattern` below the calling folder, less those of subfolder libraries.
function(vask_own_sources out pattern)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  file(GLOB_RECURSE own_lists CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(list_file ${own_lists})
    get_filename_component(own_dir ${list_file} DIRECTORY)
    list(FILTER found EXCLUDE REGEX "^${own_dir}/")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# vask_library(<target> [DEPS <targets/libs>...] [TEST_DEPS ...])
#
# One static library per folder library: every .cpp below the calling folder, except
# *_test.cpp and *_fuzz.cpp, goes into <target>. The *_test.cpp files beside them build
# one GoogleTest binary, <target>_test, registered with CTest test by test. A subfolder
# with a CMakeLists.txt of its own is a library of its own, left out here.
function(vask_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  vask_own_sources(all_sources "*.cpp")
  set(sources ${all_sources})
  list(FILTER sources EXCLUDE REGEX "(_test|_fuzz|_testmain)\\.cpp$")
  set(tests ${all_sources})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  if(NOT sources)
    return()  # a library folder whose first module has not landed yet
  endif()
  add_library(${target} STATIC ${sources})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  vask_fuzz_targets(${target})
  if(tests)
    add_executable(${target}_test ${tests})
    target_link_libraries(${target}_test PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${target}_test PRIVATE VASK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                               VASK_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${target}_test WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                         DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# Fuzz targets: every *_fuzz.cpp beside the sources defines LLVMFuzzerTestOneInput.
# With VASK_FUZZ (clang, `make fuzz`) each becomes a libFuzzer binary; otherwise each is
# linked with a small driver that replays its corpus, <folder>/fuzz/<name>/, as a CTest test.
# The target `fuzzers` builds them all (and only what they need).
if(VASK_FUZZ)
  add_custom_target(fuzzers)
endif()
function(vask_fuzz_targets target)
  vask_own_sources(fuzzers "*_fuzz.cpp")
  foreach(src ${fuzzers})
    get_filename_component(name ${src} NAME_WE)
    get_filename_component(dir ${src} DIRECTORY)
    if(VASK_FUZZ)
      add_executable(${name} ${src})
      target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${name} PRIVATE ${target})
      add_dependencies(fuzzers ${name})
    else()
      add_executable(${name}_replay ${src} ${CMAKE_SOURCE_DIR}/cmake/fuzz_replay.cpp)
      target_link_libraries(${name}_replay PRIVATE ${target})
      add_test(NAME ${name}_replay COMMAND ${name}_replay ${dir}/fuzz/${name})
      set_tests_properties(${name}_replay PROPERTIES TIMEOUT 120)
    endif()
  endforeach()
endfunction()
