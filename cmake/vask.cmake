# vask_test_paths(<target> <NAME> <path> [<NAME> <path>]...)
#
# Paths a test binary needs (the source tree, a built program; generator expressions allowed)
# as macros NAME that give a const char*. The paths stay out of the compile lines: a
# definition holding an absolute path enters every object's ccache hash, so a clone in
# another folder would miss the cache for every file of the binary. NAME calls
# vask_path_NAME(), defined in a small generated file; a generated header of declarations
# (names only) goes into the binary's precompiled header.
function(vask_test_paths target)
  set(dir ${CMAKE_BINARY_DIR}/vask_test_paths)
  get_target_property(made ${target} VASK_TEST_PATHS_MADE)
  if(NOT made)
    set_target_properties(${target} PROPERTIES VASK_TEST_PATHS_MADE ON)
    file(GENERATE OUTPUT ${dir}/${target}.hpp CONTENT "#pragma once\nextern \"C\" {\nconst char* vask_path_\
$<JOIN:$<TARGET_PROPERTY:${target},VASK_TEST_PATH_NAMES>,()$<SEMICOLON>\nconst char* vask_path_>()$<SEMICOLON>\n}\n")
    target_include_directories(${target} PRIVATE ${dir})
    target_precompile_headers(${target} PRIVATE <${target}.hpp>)
    if(CMAKE_DISABLE_PRECOMPILE_HEADERS)
      target_compile_options(${target} PRIVATE "SHELL:-include ${target}.hpp")
    endif()
  endif()
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name value)
    set_property(TARGET ${target} APPEND PROPERTY VASK_TEST_PATH_NAMES ${name})
    file(GENERATE OUTPUT ${dir}/${target}_${name}.cpp
         CONTENT "extern \"C\" const char* vask_path_${name}() { return \"${value}\"$<SEMICOLON> }\n")
    target_sources(${target} PRIVATE ${dir}/${target}_${name}.cpp)
    # One function returning a string: a precompiled header would cost it more than it saves.
    set_source_files_properties(${dir}/${target}_${name}.cpp PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    target_compile_definitions(${target} PRIVATE "${name}=vask_path_${name}()")
  endwhile()
endfunction()

# vask_unity(<target> [<precompiled headers>...])
#
# Unity build: the target's sources are compiled up to VASK_UNITY_BATCH at a time, each batch
# one translation unit, so the headers they share are parsed and their inline code generated
# once per batch rather than once per file. A batch holds files of one folder only: a file
# added to a folder regroups that folder's files alone, and the files that share a batch were
# written together (a clash of their file-local names shows in the build of whoever adds the
# file, not first in a merge). A file with compile settings of its own (definitions, options,
# no precompiled header) is compiled alone. VASK_UNITY=OFF compiles every file on its own,
# which also catches an include a file forgot but a batch-mate brought in.
option(VASK_UNITY "Compile each target's sources a few files per translation unit" ON)
set(VASK_UNITY_BATCH 8 CACHE STRING "most files in one unity translation unit")
# Files compiled on their own in a unity build: g++ would warn of a type with internal linkage
# in a class it then takes for a header's (-Wsubobject-linkage). Names local to a file
# (anonymous namespaces, aliases, overloads) must not clash with those of another file in the
# same folder: rename the clash rather than add a file here.
set(VASK_UNITY_ALONE core/input/tiff.cpp vask/update/internal/crypto.cpp)
#
# The precompiled header given goes only to a target of VASK_PCH_MIN translation units or more:
# building one costs about as much as seven or eight files save by it.
set(VASK_PCH_MIN 8)
function(vask_unity target)
  set_target_properties(${target} PROPERTIES VASK_PCH_HEADERS "${ARGN}")
  # After the folder's CMakeLists.txt is read: sources added to the target later count too.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL vask_unity_groups ${target})")
endfunction()
function(vask_unity_groups target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(root ${target} SOURCE_DIR)
  set(folders)
  set(units 0)
  foreach(src ${sources})
    get_filename_component(path ${src} ABSOLUTE BASE_DIR ${root})
    if(NOT path MATCHES "\\.cpp$" OR NOT path MATCHES "^${CMAKE_SOURCE_DIR}/"
       OR path MATCHES "^${CMAKE_BINARY_DIR}/")
      continue()  # generated files (test paths, the icon) and headers
    endif()
    get_source_file_property(defs ${src} COMPILE_DEFINITIONS)
    get_source_file_property(opts ${src} COMPILE_OPTIONS)
    get_source_file_property(nopch ${src} SKIP_PRECOMPILE_HEADERS)
    file(RELATIVE_PATH from_top ${CMAKE_SOURCE_DIR} ${path})
    if(NOT VASK_UNITY OR defs OR opts OR nopch OR from_top IN_LIST VASK_UNITY_ALONE)
      math(EXPR units "${units} + 1")
      continue()
    endif()
    file(RELATIVE_PATH rel ${root} ${path})
    get_filename_component(folder ${rel} DIRECTORY)
    string(MAKE_C_IDENTIFIER "_${folder}" folder)
    list(APPEND folders ${folder})
    list(APPEND members_${folder} ${from_top})
    list(APPEND source_${folder} ${src})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  # Included by their path below the source root (on every include path): a unity file holds
  # no absolute path of the tree, so clones in other folders share its ccache entries.
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/vask_unity/${target})
  foreach(folder ${folders})
    list(LENGTH members_${folder} count)
    if(count LESS 2)
      math(EXPR units "${units} + 1")
      continue()
    endif()
    set_source_files_properties(${source_${folder}} PROPERTIES HEADER_FILE_ONLY ON)
    list(SORT members_${folder})
    # Batches of even size, at most VASK_UNITY_BATCH files.
    math(EXPR batches "(${count} + ${VASK_UNITY_BATCH} - 1) / ${VASK_UNITY_BATCH}")
    math(EXPR units "${units} + ${batches}")
    set(start 0)
    set(index 0)
    while(index LESS batches)
      math(EXPR take "(${count} - ${start} + ${batches} - ${index} - 1) / (${batches} - ${index})")
      list(SUBLIST members_${folder} ${start} ${take} batch)
      math(EXPR start "${start} + ${take}")
      list(TRANSFORM batch PREPEND "#include \"")
      list(TRANSFORM batch APPEND "\"")
      list(JOIN batch "\n" text)
      file(GENERATE OUTPUT ${dir}/${folder}_${index}.cpp CONTENT "${text}\n")
      target_sources(${target} PRIVATE ${dir}/${folder}_${index}.cpp)
      math(EXPR index "${index} + 1")
    endwhile()
  endforeach()
  get_target_property(pch ${target} VASK_PCH_HEADERS)
  if(pch AND units GREATER_EQUAL VASK_PCH_MIN)
    target_precompile_headers(${target} PRIVATE ${pch})
  endif()
endfunction()

# vask_test_target(<target>)
#
# What every GoogleTest binary shares (vask_library calls it for <lib>_test; a test binary
# made by hand calls it too). Line tables only (-g1): a failing test names its file and line
# through the test macros, a backtrace or sanitizer report still shows file:line, and the
# objects cost far less to build. Optimised builds compile the test files themselves with -Og
# (the code under test, in the libraries, keeps its level): a third cheaper, and easier to
# step through. The standard and test-framework headers that nearly every
# test includes are parsed once per binary (a precompiled header), not once per file.
set(VASK_TEST_PCH <gtest/gtest.h> <algorithm> <atomic> <chrono> <cmath> <filesystem> <fstream> <functional>
    <map> <memory> <optional> <set> <sstream> <string> <string_view> <thread> <vector> <fmt/format.h>)
function(vask_test_target target)
  target_compile_options(${target} PRIVATE -g1 $<$<NOT:$<CONFIG:Debug>>:-Og>)
  vask_unity(${target} ${VASK_TEST_PCH})
endfunction()

# vask_library_pch(<target>)
#
# The standard and fmt headers nearly every source of a library includes, parsed once per
# library rather than once per file. Only where it pays: a library of a few files would spend
# more on building the header than it saves. Project headers never go there.
set(VASK_LIBRARY_PCH <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <filesystem> <fstream>
    <functional> <map> <memory> <optional> <set> <sstream> <string> <string_view> <thread> <variant>
    <vector> <fmt/format.h>)
function(vask_library_pch target)
  vask_unity(${target} ${VASK_LIBRARY_PCH})
endfunction()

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
  vask_library_pch(${target})
  vask_fuzz_targets(${target})
  if(tests)
    add_executable(${target}_test ${tests})
    target_link_libraries(${target}_test PRIVATE ${target} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    vask_test_target(${target}_test)
    vask_test_paths(${target}_test VASK_SOURCE_DIR "${CMAKE_SOURCE_DIR}" VASK_BINARY_DIR "${CMAKE_BINARY_DIR}")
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
else()
  # The replay driver, compiled once for every replay binary.
  add_library(vask_fuzz_replay OBJECT ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay.cpp)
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
      add_executable(${name}_replay ${src})
      target_link_libraries(${name}_replay PRIVATE ${target} vask_fuzz_replay)
      add_test(NAME ${name}_replay COMMAND ${name}_replay ${dir}/fuzz/${name})
      set_tests_properties(${name}_replay PROPERTIES TIMEOUT 120)
    endif()
  endforeach()
endfunction()

# vask_program(<target>)
#
# A program we ship (corvel, corvel-gui). The PDF reader looks for libpdfium.so beside the
# running program (never in the working folder), so the build puts a copy of the one built
# in platform/pdfium beside each program, as the installed layout does (bin/ holds the
# programs and the library, the shipped data sits beside bin/). Building the program builds
# the library, so a build of the program alone (`make demo`) reads PDF artwork.
function(vask_program target)
  install(TARGETS ${target} RUNTIME DESTINATION bin)
  if(NOT TARGET pdfium)
    return()
  endif()
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/${CMAKE_SHARED_LIBRARY_PREFIX}pdfium${CMAKE_SHARED_LIBRARY_SUFFIX})
  add_custom_command(OUTPUT ${copy} DEPENDS pdfium
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:pdfium> ${copy})
  add_custom_target(${target}_pdfium DEPENDS ${copy})
  add_dependencies(${target} ${target}_pdfium)
endfunction()
