# zuv_module([DEPS mod...] [PUBLIC_DEPS mod...] [LIBS lib...] [PUBLIC_LIBS lib...]
#            [TEST_DEPS mod-or-lib...] [TEST_PROPERTIES prop value...] [INTERFACE])
#
# Declares the module of the current folder. Its name is its path below src/ with a
# leading "core/" dropped and "/" turned into "_" (src/core/buffer -> zuv_buffer,
# src/matchwork/syntax -> zuv_matchwork_syntax). Sources are the folder's *.cpp files;
# *_test.cpp files form the module's one test binary; a main.cpp is left out of both, for
# the folder's own executable. Modules are named by that short
# name in DEPS (buffer, matchwork_syntax); LIBS take real targets (dep::fmt, cmake/deps.cmake).
# Unity build: each target's sources compile in batches of ZUV_UNITY_BATCH files, one unit
# per batch, so the headers every file includes are parsed once a batch. On by default in
# the sanitizer test build, which every landing builds, so a clash between files cannot land,
# and in the fuzz and thread-sanitizer builds, whose libraries are the same batches.
# CMake's own UNITY_BUILD includes sources by absolute path, which makes every worktree and
# every CI folder miss the shared compiler cache; these batches include them by a path
# relative to the batch file. A source that cannot share a unit sets the source property
# SKIP_UNITY_BUILD_INCLUSION before zuv_module().
if(ZUV_SANITIZE OR ZUV_LIBFUZZER OR ZUV_TSAN)
  set(_unity_default ON)
else()
  set(_unity_default OFF)
endif()
option(ZUV_UNITY "Compile each target's sources in batches (unity build)" ${_unity_default})
set(ZUV_UNITY_BATCH 8 CACHE STRING "Source files per unity batch")

function(zuv_unity target)
  if(NOT ZUV_UNITY)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(pool)
  foreach(s IN LISTS srcs)
    get_filename_component(abs "${s}" ABSOLUTE BASE_DIR "${dir}")
    get_source_file_property(skip "${abs}" SKIP_UNITY_BUILD_INCLUSION)
    if(abs MATCHES "\\.cpp$" AND NOT skip)
      list(APPEND pool "${abs}")
    endif()
  endforeach()
  list(LENGTH pool n)
  if(n LESS 2)
    return()
  endif()
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/unity")
  set(batches)
  math(EXPR last "${n} - 1")
  foreach(first RANGE 0 ${last} ${ZUV_UNITY_BATCH})
    list(SUBLIST pool ${first} ${ZUV_UNITY_BATCH} members)
    set(text "")
    foreach(abs IN LISTS members)
      file(RELATIVE_PATH rel "${out_dir}" "${abs}")
      string(APPEND text "#include \"${rel}\"\n")
    endforeach()
    list(LENGTH batches index)
    set(batch "${out_dir}/${target}_${index}.cpp")
    file(CONFIGURE OUTPUT "${batch}" CONTENT "${text}")
    list(APPEND batches "${batch}")
  endforeach()
  # The sources stay in the target (IDEs and the file list see them) but only as headers.
  set_source_files_properties(${pool} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batches})
  # Included sources count as headers to GCC, which then warns about every class that holds
  # a file-local type; within one unit that is what the file meant.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

function(zuv_module_name out dir)
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}/src" "${dir}")
  string(REGEX REPLACE "^core/" "" rel "${rel}")
  string(REPLACE "/" "_" rel "${rel}")
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

function(zuv_targets out)
  set(r)
  foreach(d IN LISTS ARGN)
    if(d MATCHES "::" OR d MATCHES "^-" OR TARGET "${d}" AND NOT TARGET "zuv_${d}")
      list(APPEND r "${d}")
    else()
      list(APPEND r "zuv_${d}")
    endif()
  endforeach()
  set(${out} "${r}" PARENT_SCOPE)
endfunction()

function(zuv_module)
  cmake_parse_arguments(M "INTERFACE" "" "DEPS;PUBLIC_DEPS;LIBS;PUBLIC_LIBS;TEST_DEPS;TEST_PROPERTIES" ${ARGN})
  zuv_module_name(name "${CMAKE_CURRENT_SOURCE_DIR}")
  set(target "zuv_${name}")
  file(GLOB all_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(sources)
  set(tests)
  foreach(f IN LISTS all_sources)
    if(f MATCHES "/main\\.cpp$")
      continue()
    elseif(f MATCHES "_test\\.cpp$")
      list(APPEND tests "${f}")
    else()
      list(APPEND sources "${f}")
    endif()
  endforeach()
  zuv_targets(deps ${M_DEPS})
  zuv_targets(pdeps ${M_PUBLIC_DEPS})
  if(M_INTERFACE OR NOT sources)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${deps} ${pdeps} ${M_LIBS} ${M_PUBLIC_LIBS})
  else()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}/src")
    target_link_libraries(${target} PRIVATE ${deps} ${M_LIBS} PUBLIC ${pdeps} ${M_PUBLIC_LIBS})
    zuv_unity(${target})
  endif()
  set(ZUV_MODULE_TARGET ${target} PARENT_SCOPE)
  if(tests AND ZUV_BUILD_TESTS)
    zuv_targets(tdeps ${M_TEST_DEPS})
    set(test_target "${target}_test")
    add_executable(${test_target} ${tests})
    target_link_libraries(${test_target} PRIVATE ${target} ${deps} ${pdeps} ${M_LIBS} ${M_PUBLIC_LIBS}
                          ${tdeps} zuv_base_testing GTest::gmock GTest::gtest_main)
    target_compile_definitions(${test_target} PRIVATE
      "ZUV_TESTDATA_DIR=\"${CMAKE_CURRENT_SOURCE_DIR}/testdata\""
      "ZUV_SOURCE_DIR=\"${CMAKE_SOURCE_DIR}\""
      "ZUV_NODE_MODULES=\"${ZUV_NODE_MODULES}\"")
    # Test sources are mostly assertion code: optimising them roughly doubles their compile
    # time under the sanitizers and buys nothing; the code under test keeps -O1.
    if(ZUV_SANITIZE)
      target_compile_options(${test_target} PRIVATE -O0)
    endif()
    zuv_unity(${test_target})
    zuv_register_tests(${test_target} ${M_TEST_PROPERTIES})
    set(ZUV_TEST_TARGET ${test_target} PARENT_SCOPE)
  endif()
endfunction()

# Registers a GoogleTest binary with CTest, one CTest test per test suite (see
# cmake/gtest_suites.cmake): discovered before each run (so the build does not execute
# sanitizer binaries), bounded in time (a guard against hangs many times a test's time on
# a quiet machine: CI runs beside other builds), sanitizers fatal. Long suites are split by
# zuv_split_tests.
# ARGN: properties for every test (TEST_PROPERTIES of zuv_module).
function(zuv_register_tests test_target)
  set(launcher "/usr/bin/env;ASAN_OPTIONS=abort_on_error=1:detect_stack_use_after_return=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  set(script "${CMAKE_SOURCE_DIR}/cmake/gtest_suites.cmake")
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${test_target}")
  set(exe "$<TARGET_FILE:${test_target}>")
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"if(EXISTS \"${exe}\")
  if(NOT EXISTS \"${base}_tests.cmake\" OR
     NOT \"${base}_tests.cmake\" IS_NEWER_THAN \"${exe}\" OR
     NOT \"${base}_tests.cmake\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR
     NOT \"${base}_tests.cmake\" IS_NEWER_THAN \"${script}\")
    include(\"${script}\")
    zuv_discover_suites(
      EXECUTABLE [==[${exe}]==]
      LAUNCHER [==[${launcher}]==]
      WORKING_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==]
      CTEST_FILE [==[${base}_tests.cmake]==]
      DISCOVERY_TIMEOUT 300
      TIMEOUT 900
      SPLIT [==[$<TARGET_PROPERTY:${test_target},ZUV_TEST_SPLIT>]==]
      PROPERTIES [==[${ARGN}]==])
  endif()
  include(\"${base}_tests.cmake\")
else()
  add_test(${test_target}_NOT_BUILT ${test_target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()

# zuv_split_tests(entry...), after zuv_module: runs long suites of the module's test binary
# as N shards ("Suite=N") or one test per process ("Suite"), so that no single process
# holds up `ctest -j N` for minutes.
function(zuv_split_tests)
  if(ZUV_TEST_TARGET)
    set_property(TARGET ${ZUV_TEST_TARGET} APPEND PROPERTY ZUV_TEST_SPLIT ${ARGN})
  endif()
endfunction()
