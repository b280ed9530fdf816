# The fault-injection test program (tests/faults/): the POSIX platform files that call the system
# are compiled a second time with TARNHOLM_FAULT_POINTS, together with the fault points, and
# linked as objects ahead of the platform library, whose copies of those files are then never
# taken. Four files are built twice; the server binary never carries a fault point.
if(TARNHOLM_TESTS AND NOT WIN32)
  add_library(tarnholm_platform_faults OBJECT
    ${CMAKE_SOURCE_DIR}/src/platform/posix/files.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/posix/mapped_files.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/posix/serving.cpp
    ${CMAKE_SOURCE_DIR}/src/platform/faults/fault_points.cpp)
  target_include_directories(tarnholm_platform_faults PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_definitions(tarnholm_platform_faults PUBLIC TARNHOLM_FAULT_POINTS)

  file(GLOB fault_test_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/faults/*.cpp)
endif()
if(TARNHOLM_TESTS AND NOT WIN32 AND fault_test_sources)
  add_executable(test_faults ${fault_test_sources})
  target_include_directories(test_faults PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_faults PRIVATE tarnholm_platform_faults tarnholm_server
                        GTest::gtest_main)
  target_compile_definitions(test_faults PRIVATE TARNHOLM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME faults COMMAND test_faults WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
