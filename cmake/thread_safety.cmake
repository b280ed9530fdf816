# clang's thread-safety analysis: the store lock is a capability and the state it guards says so
# (src/common/thread_annotations.hpp). Under clang a member touched without the lock, or a function
# that needs the lock called without it, fails the build; g++ has no such analysis and the
# annotations compile to nothing there.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(tarnholm_thread_safety_flags -Wthread-safety -Wthread-safety-beta -Werror=thread-safety
                                   -Werror=thread-safety-beta)
  add_compile_options(${tarnholm_thread_safety_flags})
  # The patterns the analysis must keep refusing (tests/thread_safety/), each compiled in its
  # safe form and its unsafe one with these same flags.
  if(TARNHOLM_TESTS)
    file(GLOB refused_patterns CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/thread_safety/*.cpp)
    add_test(NAME thread_safety_refusals
      COMMAND ${CMAKE_SOURCE_DIR}/tests/thread_safety/check-refused ${CMAKE_CXX_COMPILER}
              -std=gnu++20 -I${CMAKE_SOURCE_DIR}/src ${tarnholm_thread_safety_flags} -Werror
              -- ${refused_patterns})
  endif()
endif()
