# The attack build (scripts/attack): clang with AddressSanitizer and UndefinedBehaviorSanitizer
# on every target, so the whole test suite runs under them, and the fuzz targets under fuzz/
# linked with libFuzzer. Any sanitizer report ends the program: nothing is only logged.
# Included from CMakeLists.txt before the first target is defined.
option(TARNHOLM_SANITIZE "Build every target with -fsanitize=address,undefined (clang)" OFF)
option(TARNHOLM_FUZZ "Build the libFuzzer targets under fuzz/ (clang; implies TARNHOLM_SANITIZE)" OFF)

if(TARNHOLM_FUZZ)
  set(TARNHOLM_SANITIZE ON)
endif()

# Most of a source's compile time is spent parsing Boost.JSON (and GoogleTest in a test): every
# target of several sources parses them once, into a precompiled header. Called at the end of the
# top CMakeLists.txt, when the targets exist. Not for Windows, whose build compiles Boost.JSON
# into the program from its sources.
function(tarnholm_precompile_heavy_headers)
  if(WIN32)
    return()
  endif()
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(sources ${target} SOURCES)
    list(LENGTH sources count)
    if(NOT type MATCHES "STATIC_LIBRARY|EXECUTABLE" OR count LESS 3)
      continue()
    endif()
    target_precompile_headers(${target} PRIVATE <boost/json.hpp>)
    if(target MATCHES "^test_")
      target_precompile_headers(${target} PRIVATE <gtest/gtest.h>)
    endif()
  endforeach()
endfunction()
if(NOT TARNHOLM_SANITIZE)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TARNHOLM_SANITIZE and TARNHOLM_FUZZ need clang: -DCMAKE_CXX_COMPILER=clang++-16")
endif()

# clang's -Wconversion also warns of sign changes, which g++'s does not: the g++ build is the one
# whose warnings the code is kept clean of. A test moves a value onto itself on purpose.
if(TARNHOLM_STRICT_WARNINGS)
  add_compile_options(-Wno-sign-conversion -Wno-self-move)
endif()

# The vptr check too, except in the server that a test runs out of file descriptors on purpose:
# the check tests the memory it reads through a pipe, so there every check reports an object with
# an "invalid vptr" that is in fact whole. That test gives its server a suppression list
# (tests/server/out_of_descriptors.supp). UBSan honours suppressions only in a check that can
# recover, so the vptr check can; halt_on_error (scripts/attack) still ends the program at its
# first report.
set(tarnholm_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all
    -fsanitize-recover=vptr -fno-omit-frame-pointer)
add_compile_options(${tarnholm_sanitizers})
add_link_options(${tarnholm_sanitizers})
if(TARNHOLM_FUZZ)
  # Every library carries the coverage counters libFuzzer steers by; only the fuzz programs link
  # libFuzzer's main. The tests link the same libraries: the counters then cost a little time.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
