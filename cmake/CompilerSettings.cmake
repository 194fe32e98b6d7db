# Warnings, floating-point contract, debug information, linker, ccache and sanitizers for every
# target of the project.
add_compile_options(-Wall -Wextra -ffp-contract=off)

# <windows.h> defines min and max as macros unless NOMINMAX is set, which breaks every later call
# of std::min and std::max. The unity batches compile a file that includes it with others that call
# them, in an order that moves as files are added, so every target defines it rather than each file
# that includes the header. (WIN32_LEAN_AND_MEAN stays off: it takes the shell and socket
# declarations out of <windows.h>, which the Windows forms of the platform services will want.)
if(WIN32)
  add_compile_definitions(NOMINMAX)
endif()

# Optimised builds with debug information carry line tables only (-g1): backtraces, sanitizer
# reports and profilers still name function, file and line, while objects are two to five times
# smaller than with full debug information (types and variables), compiling the engine takes about a
# quarter less time and linking much less. Turn this on for a debugger session that needs variables.
option(VUDOZOR_FULL_DEBUG_INFO "Full debug information (types and variables) in RelWithDebInfo builds" OFF)
if(NOT VUDOZOR_FULL_DEBUG_INFO)
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# lld links the test programs and the client with a third to a half of the processor time of the
# default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld VUDOZOR_LINKER_LLD)
if(VUDOZOR_LINKER_LLD)
  add_link_options(-fuse-ld=lld)
endif()

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Test programs use precompiled headers; ccache caches their files only when told to ignore the
  # header's time stamps and the definitions it was built with (both checked by the compiler).
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()

if(VUDOZOR_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Collects the sources of a library from its folders, so that adding a file needs no edit here.
function(vudozor_glob_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

