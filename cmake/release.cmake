# What a release build adds around the server program: the version a bundle is named by, the
# link map from which the notices check reads what was linked in, and on Windows the icon and
# version resource that Explorer and the task bar show. Included once by CMakeLists.txt;
# tarnholm_release_parts() is called on the server target.

# The version comes from the one constant the program prints with --version ("alpha 0.04"):
# a bundle, its README and the Windows version resource all say what the program says.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/village_store/version.hpp version_name_line
     REGEX "version_name = \"")
string(REGEX MATCH "([0-9]+)\\.([0-9]+)" TARNHOLM_VERSION "${version_name_line}")
if(NOT TARNHOLM_VERSION)
  message(FATAL_ERROR "No version number in version_name of src/village_store/version.hpp")
endif()
math(EXPR TARNHOLM_VERSION_MAJOR "${CMAKE_MATCH_1}")
math(EXPR TARNHOLM_VERSION_MINOR "${CMAKE_MATCH_2}")
file(WRITE ${CMAKE_BINARY_DIR}/release-version.txt "${TARNHOLM_VERSION}\n")

function(tarnholm_release_parts target)
  # Every input file the linker read, for scripts/third_party_notices.py.
  target_link_options(${target} PRIVATE "-Wl,-Map=$<TARGET_FILE_DIR:${target}>/${target}.map")
  if(NOT WIN32)
    return()
  endif()
  enable_language(RC)
  find_program(PYTHON3_PROGRAM python3 REQUIRED)
  set(icon ${CMAKE_BINARY_DIR}/tarnholm-server.ico)
  add_custom_command(OUTPUT ${icon}
    COMMAND ${PYTHON3_PROGRAM} ${CMAKE_SOURCE_DIR}/scripts/draw_icon.py --ico ${icon}
    DEPENDS ${CMAKE_SOURCE_DIR}/scripts/draw_icon.py ${CMAKE_SOURCE_DIR}/scripts/png_file.py
    COMMENT "Drawing the program's icon" VERBATIM)
  set(TARNHOLM_ICON_PATH ${icon})
  set(TARNHOLM_MANIFEST_PATH ${CMAKE_SOURCE_DIR}/packaging/windows/tarnholm-server.manifest)
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/tarnholm-server.rc.in
                 ${CMAKE_BINARY_DIR}/tarnholm-server.rc @ONLY)
  set_source_files_properties(${CMAKE_BINARY_DIR}/tarnholm-server.rc PROPERTIES
                              OBJECT_DEPENDS "${icon};${TARNHOLM_MANIFEST_PATH}")
  target_sources(${target} PRIVATE ${CMAKE_BINARY_DIR}/tarnholm-server.rc ${icon})
endfunction()
