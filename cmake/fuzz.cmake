# zuv_fuzz(<name> DEPS <module>... [MUTATIONS <n>] [ASAN_OPTIONS <extra options>])
#
# Declares the fuzz target fuzz/<name>_fuzz.cpp: a plain LLVMFuzzerTestOneInput over
# the named modules, with its committed corpus in fuzz/corpus/<name>/.
# - In the test build the target is linked with a replay main and registered with CTest
#   as fuzz.<name>: it runs every corpus file, then <n> mutations (default 3000) drawn
#   from a fixed seed, so runs are repeatable.
# - With ZUV_LIBFUZZER (`make fuzz`) it becomes build/fuzz/fuzz/fuzz_<name>, a libFuzzer
#   binary for long campaigns: fuzz_<name> fuzz/corpus/<name>. Add every crash it finds
#   to the corpus.
if(ZUV_LIBFUZZER AND NOT TARGET zuv_fuzzers)
  add_custom_target(zuv_fuzzers)
endif()

function(zuv_fuzz name)
  cmake_parse_arguments(F "" "MUTATIONS;ASAN_OPTIONS" "DEPS" ${ARGN})
  set(asan "abort_on_error=1:detect_stack_use_after_return=1")
  if(F_ASAN_OPTIONS)
    string(APPEND asan ":${F_ASAN_OPTIONS}")
  endif()
  if(NOT F_MUTATIONS)
    set(F_MUTATIONS 3000)
  endif()
  zuv_targets(deps ${F_DEPS})
  set(src "${CMAKE_CURRENT_SOURCE_DIR}/${name}_fuzz.cpp")
  set(corpus "${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name}")
  if(ZUV_LIBFUZZER)
    add_executable(fuzz_${name} "${src}")
    target_link_libraries(fuzz_${name} PRIVATE ${deps})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(zuv_fuzzers fuzz_${name})
  elseif(ZUV_BUILD_TESTS)
    add_executable(fuzz_${name}_replay "${src}")
    target_link_libraries(fuzz_${name}_replay PRIVATE zuv_fuzz_replay ${deps})
    add_test(NAME fuzz.${name}
             COMMAND /usr/bin/env "ASAN_OPTIONS=${asan}"
                     "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
                     $<TARGET_FILE:fuzz_${name}_replay> "${corpus}" ${F_MUTATIONS})
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()
