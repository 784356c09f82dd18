# Warnings and sanitizers for every target of ours.
add_compile_options(-Wall -Wextra -Wno-unused-parameter)
# Source file names relative to the source tree (src/context/build_app_context.cpp), in
# __FILE__, source locations and debug information alike: the failure reports print them,
# and the build machine's folders are nobody else's business. gdb finds the sources when
# started from the tree's root.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=)
if(STASHWELL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(STASHWELL_FUZZ)
  # Coverage feedback from every library a fuzz target drives, not only from its own code.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(STASHWELL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(NOT CMAKE_CROSSCOMPILING AND STASHWELL_BENCH)
  find_package(benchmark REQUIRED)
endif()

if(CMAKE_CROSSCOMPILING)
  # Debian ships GoogleTest as source; the cross build compiles it for Windows.
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # nlohmann/json is header-only and the same for every target, but its Debian package
  # config points at /usr/include, which must not come before MinGW's C headers. The
  # cross build finds a config of its own, whose include folder holds only a link to it.
  set(cross_json ${CMAKE_BINARY_DIR}/cross-json)
  file(MAKE_DIRECTORY ${cross_json}/include)
  if(NOT EXISTS ${cross_json}/include/nlohmann)
    file(CREATE_LINK /usr/include/nlohmann ${cross_json}/include/nlohmann SYMBOLIC)
  endif()
  file(WRITE ${cross_json}/nlohmann_jsonConfig.cmake
    "if(NOT TARGET nlohmann_json::nlohmann_json)\n"
    "  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)\n"
    "  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${cross_json}/include)\n"
    "endif()\n")
  file(WRITE ${cross_json}/nlohmann_jsonConfigVersion.cmake
    "set(PACKAGE_VERSION 3.11.2)\n"
    "if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)\n"
    "  set(PACKAGE_VERSION_COMPATIBLE FALSE)\n"
    "else()\n"
    "  set(PACKAGE_VERSION_COMPATIBLE TRUE)\n"
    "endif()\n")
  set(nlohmann_json_DIR ${cross_json} CACHE PATH "" FORCE)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Adds a GoogleTest executable and registers its tests with CTest.
#   stashwell_test(NAME name SOURCES ... LIBS ... [LABELS ...])
function(stashwell_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  if(CMAKE_CROSSCOMPILING)
    # Each start under the emulator costs seconds: one CTest test per executable.
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
  else()
    gtest_discover_tests(${T_NAME} TEST_LIST ${T_NAME}_TESTS DISCOVERY_TIMEOUT 60)
    # Labels go on after discovery: a list of them does not survive being passed
    # through the discovery script as a property value.
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake)
    file(WRITE ${labels_file}
      "foreach(t IN LISTS ${T_NAME}_TESTS)\n  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${T_LABELS}\")\nendforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
endfunction()

# Programs that run the GTK backend look for the page API's extension in web-extensions/
# beside themselves; the ones built in `dir`, below the build tree's top, get a link there.
function(stashwell_page_api_beside dir)
  if(NOT EXISTS ${dir}/web-extensions)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_BINARY_DIR}/web-extensions ${dir}/web-extensions SYMBOLIC)
  endif()
endfunction()

# STASHWELL_ONLY: a list of module names (the last part of a folder name, "url",
# "window_state") to configure alone, with their tests, benchmarks and fuzz targets;
# empty means everything. For working on one module while others are in pieces.
set(STASHWELL_ONLY "" CACHE STRING "Configure only these modules (empty: all)")
set(STASHWELL_WINDOWLESS_SKIP shell builtin e2e startup channel)
function(stashwell_selected folder out)
  get_filename_component(name ${folder} NAME)
  # The window shell and what tests it directly have no Windows back end.
  if(WIN32 AND name IN_LIST STASHWELL_WINDOWLESS_SKIP)
    set(${out} FALSE PARENT_SCOPE)
    return()
  endif()
  if(STASHWELL_ONLY STREQUAL "")
    set(${out} TRUE PARENT_SCOPE)
    return()
  endif()
  get_filename_component(name ${folder} NAME)
  if(name IN_LIST STASHWELL_ONLY)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt and is selected
# (tests/, bench/ and fuzz/ hold one folder per module).
function(stashwell_add_module_folders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    stashwell_selected(${child} selected)
    if(selected AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
