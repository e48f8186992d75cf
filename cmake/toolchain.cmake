# Compiler launcher, linker and flags shared by every target.

find_program(ZUV_CCACHE ccache)
if(ZUV_CCACHE)
  # CI builds in another folder: hash paths relative to the source root.
  set(_launcher "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" CCACHE_NOHASHDIR=true "${ZUV_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

find_program(ZUV_LLD ld.lld)
if(ZUV_LLD)
  add_link_options(-fuse-ld=lld)
  # Keep start-up code (static constructors), cold and hot code each in one place, as
  # the GNU linker does: the kernel maps code in 64 KiB around each first touch, so
  # start-up code spread through the executable made every start resident in most of it.
  add_link_options(-Wl,-z,keep-text-section-prefix)
endif()

add_compile_options(-Wall -Wextra)

# Release: each function in a section of its own, so that the link can place the code a
# start runs together (src/cmd/zuv, cmake/start_order.txt).
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  add_compile_options(-ffunction-sections)
endif()

# Sanitizer builds keep only line tables (-g1, after CMake's own -g): stack traces stay
# symbolised while the build tree shrinks to a fraction, which matters on small CI disks.
if(ZUV_SANITIZE)
  set(_san -O1 -g1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_compile_options(${_san} -Werror)
  add_compile_definitions(_GLIBCXX_ASSERTIONS ZUV_SANITIZE=1)
  add_link_options(-fsanitize=address,undefined)
  # Executables are linked position-dependent: as PIEs the sanitizers' per-check data
  # made millions of dynamic relocations (120 MB in the largest test binary), applied at
  # every start, and CTest starts a test binary once per test. The objects are unchanged.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()
if(ZUV_TSAN)
  add_compile_options(-fsanitize=thread -O1 -g1 -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(ZUV_TSAN=1)
endif()

# `make fuzz`: clang with libFuzzer. Libraries get coverage hooks and the sanitizers;
# only the fuzz executables link the fuzzer's own main (see cmake/fuzz.cmake).
option(ZUV_LIBFUZZER "Build the fuzz targets with clang's libFuzzer" OFF)
# Campaigns want fast fuzzers with full debug information; CI only checks that they build
# and passes "-O0 -gline-tables-only", which compiles in about half the time.
set(ZUV_FUZZ_FLAGS "-g -O1" CACHE STRING "Optimisation and debug flags of the fuzz build")
if(ZUV_LIBFUZZER)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZUV_LIBFUZZER needs clang (CC=clang CXX=clang++)")
  endif()
  separate_arguments(_fuzz_flags UNIX_COMMAND "${ZUV_FUZZ_FLAGS}")
  add_compile_options(${_fuzz_flags} -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=all)
  add_compile_definitions(ZUV_SANITIZE=1 ZUV_LIBFUZZER=1)
  add_link_options(-fsanitize=address,undefined)
endif()
