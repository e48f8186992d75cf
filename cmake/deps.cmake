# The libraries the program links, each found once and named dep::<name> in the modules'
# LIBS. An executable whose property ZUV_STATIC_DEPS is on links their archives instead
# of the shared objects (see src/cmd/zuv): loading and relocating eighteen shared
# libraries took about 4 ms of every start, more than the rest of a bare start's work.
# Tests and benchmarks keep the shared ones: each would carry its own copy otherwise.
include_guard(GLOBAL)

# lld resolves archives in any order; the GNU linker would need them sorted by use.
if(ZUV_LLD)
  set(_static_default ON)
else()
  set(_static_default OFF)
endif()
option(ZUV_STATIC_DEPS "Link the program with the libraries' archives" ${_static_default})

# dep::<name> for pkg-config's <module>; its archives when every one of them is there.
function(zuv_dependency name module)
  string(MAKE_C_IDENTIFIER "${name}" id)
  pkg_check_modules(ZUV_PC_${id} REQUIRED IMPORTED_TARGET GLOBAL ${module})
  add_library(zuv_dep_${id} INTERFACE)
  add_library(dep::${name} ALIAS zuv_dep_${id})
  target_include_directories(zuv_dep_${id} SYSTEM INTERFACE ${ZUV_PC_${id}_INCLUDE_DIRS})
  target_compile_options(zuv_dep_${id} INTERFACE ${ZUV_PC_${id}_CFLAGS_OTHER})
  if(NOT ZUV_STATIC_DEPS)
    target_link_libraries(zuv_dep_${id} INTERFACE PkgConfig::ZUV_PC_${id})
    return()
  endif()
  set(archives)
  foreach(lib IN LISTS ZUV_PC_${id}_STATIC_LIBRARIES)
    if(lib MATCHES "^(c|m|dl|pthread|rt)$")
      # The C library's own parts stay shared, as the C library does.
      list(APPEND archives "-l${lib}")
      continue()
    endif()
    find_library(ZUV_ARCHIVE_${lib} NAMES "lib${lib}.a" HINTS ${ZUV_PC_${id}_STATIC_LIBRARY_DIRS})
    if(NOT ZUV_ARCHIVE_${lib})
      message(STATUS "${module}: no archive of every library, linking the shared one")
      # A shared C++ library brings the shared C++ runtime: the program keeps it too.
      set_property(GLOBAL APPEND PROPERTY ZUV_SHARED_FALLBACKS "${module}")
      target_link_libraries(zuv_dep_${id} INTERFACE PkgConfig::ZUV_PC_${id})
      return()
    endif()
    list(APPEND archives "${ZUV_ARCHIVE_${lib}}")
  endforeach()
  list(APPEND archives ${ZUV_PC_${id}_STATIC_LDFLAGS_OTHER})
  target_link_libraries(zuv_dep_${id} INTERFACE
                        "$<IF:$<BOOL:$<TARGET_PROPERTY:ZUV_STATIC_DEPS>>,${archives},PkgConfig::ZUV_PC_${id}>")
endfunction()

zuv_dependency(re2 re2)
zuv_dependency(icu icu-uc)
zuv_dependency(utf8proc libutf8proc)
# The C++ build of Lua: a Lua error unwinds C++ frames and runs their destructors.
zuv_dependency(lua lua5.1-c++)
zuv_dependency(cmark libcmark-gfm)
zuv_dependency(png libpng16)
zuv_dependency(turbojpeg libturbojpeg)
zuv_dependency(gif libgif)
zuv_dependency(zlib zlib)

# {fmt} comes as a shared library only; its implementation is one file over the
# installed headers (cmake/fmt_impl.cpp), compiled here for the archive link.
find_package(fmt REQUIRED)
add_library(zuv_fmt_impl STATIC EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/cmake/fmt_impl.cpp")
target_include_directories(zuv_fmt_impl SYSTEM PRIVATE $<TARGET_PROPERTY:fmt::fmt,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(zuv_fmt_impl PRIVATE $<TARGET_PROPERTY:fmt::fmt,INTERFACE_COMPILE_DEFINITIONS>)
add_library(zuv_dep_fmt INTERFACE)
add_library(dep::fmt ALIAS zuv_dep_fmt)
target_include_directories(zuv_dep_fmt SYSTEM INTERFACE $<TARGET_PROPERTY:fmt::fmt,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(zuv_dep_fmt INTERFACE $<TARGET_PROPERTY:fmt::fmt,INTERFACE_COMPILE_DEFINITIONS>)
target_link_libraries(zuv_dep_fmt INTERFACE "$<IF:$<BOOL:$<TARGET_PROPERTY:ZUV_STATIC_DEPS>>,zuv_fmt_impl,fmt::fmt>")
