# The attack build (scripts/attack): clang with AddressSanitizer and UndefinedBehaviorSanitizer
# on every target, so the whole test suite runs under them, and the fuzz targets under fuzz/
# linked with libFuzzer. Any sanitizer report ends the program: nothing is only logged.
# Included from CMakeLists.txt before the first target is defined.
option(TARNHOLM_SANITIZE "Build every target with -fsanitize=address,undefined (clang)" OFF)
option(TARNHOLM_FUZZ "Build the libFuzzer targets under fuzz/ (clang; implies TARNHOLM_SANITIZE)" OFF)

if(TARNHOLM_FUZZ)
  set(TARNHOLM_SANITIZE ON)
endif()
if(NOT TARNHOLM_SANITIZE)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "TARNHOLM_SANITIZE and TARNHOLM_FUZZ need clang: -DCMAKE_CXX_COMPILER=clang++-16")
endif()

# clang's -Wconversion also warns of sign changes, which g++'s does not: the g++ build is the one
# whose warnings the code is kept clean of.
if(TARNHOLM_STRICT_WARNINGS)
  add_compile_options(-Wno-sign-conversion)
endif()

set(tarnholm_sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_compile_options(${tarnholm_sanitizers})
add_link_options(${tarnholm_sanitizers})
if(TARNHOLM_FUZZ)
  # Every library carries the coverage counters libFuzzer steers by; only the fuzz programs link
  # libFuzzer's main. The tests link the same libraries: the counters then cost a little time.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
