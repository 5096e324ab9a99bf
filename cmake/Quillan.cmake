# Helpers that keep every folder's CMakeLists.txt to a few lines.

set(QUILLAN_WARNINGS -Wall -Wextra)

# quillan_library(<target> [DEPS <libs...>])
# Builds every *.cpp of the calling folder (not of sub-folders) into a static
# library; include paths are relative to the project root.
function(quillan_library target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND sources ${ARG_SOURCES})
  if(NOT sources)
    # A folder whose sources have not arrived yet still gives a target.
    set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${placeholder} "")
    set(sources ${placeholder})
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${QUILLAN_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  quillan_register_library(${target})
endfunction()

# Every library of the project, in the order the folders were added: the
# fuzz targets link them all.
function(quillan_register_library target)
  set_property(GLOBAL APPEND PROPERTY QUILLAN_LIBRARIES ${target})
endfunction()

# quillan_test(<target> [PATTERN <globs...>] [SOURCES <files...>] [DEPS <libs...>] [QT]
#              [PREFIX <prefix>] [WHOLE])
# A test program of the calling folder of tests/: every file that matches
# PATTERN (default *.cpp),
# with the shared test main (QT selects the one that runs a QApplication
# under the offscreen platform). PREFIX goes before its tests' names, for
# tests another program of the folder runs too. Each test runs in a process
# of its own; WHOLE also runs the program once with all its tests, as a
# developer does, for programs whose tests share much of the process.
function(quillan_test target)
  cmake_parse_arguments(ARG "QT;WHOLE" "PREFIX" "DEPS;SOURCES;PATTERN" ${ARGN})
  if(NOT ARG_PATTERN)
    set(ARG_PATTERN *.cpp)
  endif()
  set(globs)
  foreach(pattern IN LISTS ARG_PATTERN)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${globs})
  list(APPEND sources ${ARG_SOURCES})
  if(NOT sources)
    return()  # its tests have not been written yet
  endif()
  add_executable(${target} ${sources})
  target_compile_options(${target} PRIVATE ${QUILLAN_WARNINGS})
  if(ARG_QT)
    target_link_libraries(${target} PRIVATE quillan_test_main_qt)
  else()
    target_link_libraries(${target} PRIVATE quillan_test_main)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  # Every test is inside the run's fixture (tests/support): any may take a
  # local user, and the run removes them, and what killed tests left, at its end.
  add_dependencies(${target} quillan_test_run)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_PREFIX "${ARG_PREFIX}"
    PROPERTIES ENVIRONMENT "QUILLAN_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    FIXTURES_REQUIRED test_run)
  if(ARG_WHOLE)
    add_test(NAME ${target}.whole COMMAND ${target})
    set_tests_properties(${target}.whole PROPERTIES
      ENVIRONMENT "QUILLAN_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR}" FIXTURES_REQUIRED test_run)
  endif()
endfunction()

# quillan_bench(<target> [DEPS <libs...>])
# A Google Benchmark program of every *.cpp of the calling folder of bench/.
function(quillan_bench target)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND sources ${ARG_SOURCES})
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${target} PRIVATE ${QUILLAN_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
