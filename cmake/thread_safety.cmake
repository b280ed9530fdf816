# clang's thread-safety analysis: the store lock is a capability and the state it guards says so
# (src/common/thread_annotations.hpp). Under clang a member touched without the lock, or a function
# that needs the lock called without it, fails the build; g++ has no such analysis and the
# annotations compile to nothing there.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Wthread-safety -Wthread-safety-beta -Werror=thread-safety
                      -Werror=thread-safety-beta)
endif()
