# Test support with code of its own (tests/support/*.cpp), linked by the fault tests, the fuzz
# targets and the test server; never by the players' server. FaultInjectionFiles, the file system
# that fails a chosen call or cuts the power, needs Linux.
if((TARNHOLM_TESTS OR TARNHOLM_FUZZ) AND NOT WIN32)
  add_library(tarnholm_test_files STATIC ${CMAKE_SOURCE_DIR}/tests/support/fault_injection_files.cpp)
  target_include_directories(tarnholm_test_files PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(tarnholm_test_files PUBLIC tarnholm_platform)
endif()

# The fault and power-loss walks (tests/faults/): the store, the configuration stage and the
# static files on a FaultInjectionFiles.
if(TARNHOLM_TESTS AND NOT WIN32)
  file(GLOB fault_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/faults/*.cpp)
  add_executable(test_faults ${fault_test_sources})
  target_include_directories(test_faults PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_faults PRIVATE tarnholm_test_files tarnholm_server GTest::gtest_main)
  target_compile_definitions(test_faults PRIVATE TARNHOLM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME faults COMMAND test_faults WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endif()

# The test server: the players' main.cpp linked with test_server_parts.cpp, whose file system
# crashes or holds at a file call the environment names, and whose timeouts the environment may
# shorten. The real-server tests start it when they set such a variable (support/real_server.hpp);
# the players' tarnholm-server carries none of it (tests/server/players_binary_test.cpp).
if(TARNHOLM_TESTS AND NOT WIN32)
  add_executable(tarnholm-test-server ${CMAKE_SOURCE_DIR}/src/main.cpp
                 ${CMAKE_SOURCE_DIR}/tests/support/test_server_parts.cpp)
  target_link_libraries(tarnholm-test-server PRIVATE tarnholm_server)
  foreach(layer ${layers})
    if(TARGET test_${layer})
      add_dependencies(test_${layer} tarnholm-test-server)
    endif()
  endforeach()
endif()
