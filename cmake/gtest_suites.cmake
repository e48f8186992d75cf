# Test-time discovery for zuv_register_tests: lists a GoogleTest binary's tests and writes
# one CTest test per test suite, run with --gtest_filter=Suite.*, so CTest starts the
# (sanitizer, slow to start) binary once per suite instead of once per test.
#
# CTest names: "Suite.*" for a suite, "Prefix/Suite.*" for an instantiated parameterized
# suite, "Suite.*" for all instances Suite/0, Suite/1 … of a typed suite; so a regex on
# the suite name (^SessionTest\.) still selects it. SPLIT names suites to split, for
# suites long enough that one process would hold up `ctest -j N`: "Suite=N" runs it as N
# shards ("Suite.*/1ofN" …), a bare "Suite" one CTest test per test ("Suite.Test").

# The run had tests and every one of them skipped (nothing passed, nothing failed): the
# summary ends with the skipped list (and maybe the disabled-test count).
set(_zuv_all_skipped
  "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)+\n*( *YOU HAVE [0-9]+ DISABLED TESTS?\n*)?$")

function(_zuv_add out name)
  set(line "")
  foreach(a IN LISTS ARGN)
    string(APPEND line " [==[${a}]==]")
  endforeach()
  set(${out} "${${out}}${name}(${line})\n" PARENT_SCOPE)
endfunction()

# EXECUTABLE path, LAUNCHER list, WORKING_DIR, CTEST_FILE output, DISCOVERY_TIMEOUT s,
# TIMEOUT s (one test's bound), SPLIT entries, PROPERTIES prop value…
function(zuv_discover_suites)
  cmake_parse_arguments(D "" "EXECUTABLE;WORKING_DIR;CTEST_FILE;DISCOVERY_TIMEOUT;TIMEOUT"
                        "LAUNCHER;SPLIT;PROPERTIES" ${ARGN})
  execute_process(
    COMMAND ${D_LAUNCHER} "${D_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${D_WORKING_DIR}"
    TIMEOUT ${D_DISCOVERY_TIMEOUT}
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${D_EXECUTABLE} failed (${result}):\n${output}${errors}")
  endif()

  # Test and suite names are C++ identifiers with "/" and digits, so neither ';' nor
  # brackets occur outside the "# GetParam() = …" comments, which are dropped here.
  string(REGEX REPLACE "[ \t]*#[^\n]*" "" output "${output}")
  string(REPLACE ";" "" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")

  # Group tests by suite key, keeping the listing's order.
  set(keys)
  set(group "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "" OR line MATCHES "^Running main\\(\\)")
      continue()
    endif()
    if(NOT line MATCHES "^ ")
      string(REGEX REPLACE "\\.$" "" suite "${line}")
      # A typed suite lists its instances as Suite/0, Suite/1 …: one group for all.
      set(key "${suite}")
      set(typed OFF)
      if(suite MATCHES "^(.*)/[0-9]+$")
        set(key "${CMAKE_MATCH_1}")
        set(typed ON)
      endif()
      string(MAKE_C_IDENTIFIER "${key}" group)
      if(NOT DEFINED _tests_${group})
        list(APPEND keys "${key}")
        set(_tests_${group})
        set(_typed_${group} ${typed})
      endif()
    else()
      string(STRIP "${line}" test)
      list(APPEND _tests_${group} "${suite}.${test}")
    endif()
  endforeach()

  # A TIMEOUT among the module's properties bounds one test, like the default.
  set(props)
  set(timeout_next OFF)
  foreach(p IN LISTS D_PROPERTIES)
    if(timeout_next)
      set(D_TIMEOUT "${p}")
      set(timeout_next OFF)
    elseif(p STREQUAL "TIMEOUT")
      set(timeout_next ON)
    else()
      list(APPEND props "${p}")
    endif()
  endforeach()

  set(script "")
  set(base_props WORKING_DIRECTORY "${D_WORKING_DIR}")
  foreach(key IN LISTS keys)
    string(MAKE_C_IDENTIFIER "${key}" group)
    set(tests ${_tests_${group}})
    list(LENGTH tests count)
    # Nothing to run if every test is disabled; say so instead of passing.
    set(disabled TRUE)
    foreach(t IN LISTS tests)
      if(NOT t MATCHES "(^|/|\\.)DISABLED_")
        set(disabled FALSE)
      endif()
    endforeach()

    set(shards 1)
    foreach(entry IN LISTS D_SPLIT)
      if(entry STREQUAL key)
        set(shards ${count})
      elseif(entry MATCHES "^(.*)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL key)
        set(shards ${CMAKE_MATCH_2})
      endif()
    endforeach()
    if(shards GREATER count)
      set(shards ${count})
    endif()

    if(shards LESS_EQUAL 1)
      if(_typed_${group})
        set(filter "${key}/*.*")
      else()
        set(filter "${key}.*")
      endif()
      # The suite's bound: one test's bound plus a share for each other test, so a hang is
      # still caught within minutes in a small suite.
      math(EXPR timeout "${D_TIMEOUT} + (${count} - 1) * 30")
      _zuv_add(script add_test "${key}.*" ${D_LAUNCHER} "${D_EXECUTABLE}" "--gtest_filter=${filter}")
      _zuv_add(script set_tests_properties "${key}.*" PROPERTIES ${base_props}
               TIMEOUT ${timeout} SKIP_REGULAR_EXPRESSION "${_zuv_all_skipped}" DISABLED ${disabled}
               ${props})
    elseif(shards EQUAL count)
      # One CTest test per test, named as GoogleTest prints it.
      foreach(t IN LISTS tests)
        _zuv_add(script add_test "${t}" ${D_LAUNCHER} "${D_EXECUTABLE}" "--gtest_filter=${t}")
        _zuv_add(script set_tests_properties "${t}" PROPERTIES ${base_props}
                 TIMEOUT ${D_TIMEOUT} SKIP_REGULAR_EXPRESSION "${_zuv_all_skipped}" ${props})
      endforeach()
    else()
      # Shard k of n ("Suite.*/kofn") runs tests k, k+n, k+2n … of the listing, so runs of
      # similar tests spread over the shards.
      foreach(k RANGE 1 ${shards})
        set(filter "")
        set(n 0)
        set(i 0)
        foreach(t IN LISTS tests)
          math(EXPR m "${i} % ${shards} + 1")
          if(m EQUAL k)
            string(APPEND filter ":${t}")
            math(EXPR n "${n} + 1")
          endif()
          math(EXPR i "${i} + 1")
        endforeach()
        string(SUBSTRING "${filter}" 1 -1 filter)
        math(EXPR timeout "${D_TIMEOUT} + (${n} - 1) * 30")
        set(name "${key}.*/${k}of${shards}")
        _zuv_add(script add_test "${name}" ${D_LAUNCHER} "${D_EXECUTABLE}" "--gtest_filter=${filter}")
        _zuv_add(script set_tests_properties "${name}" PROPERTIES ${base_props}
                 TIMEOUT ${timeout} SKIP_REGULAR_EXPRESSION "${_zuv_all_skipped}" ${props})
      endforeach()
    endif()
  endforeach()
  file(WRITE "${D_CTEST_FILE}" "${script}")
endfunction()
