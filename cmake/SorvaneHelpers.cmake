# Small helpers shared by the per-layer CMake files.

# sv_add_test(<name> SOURCES ... LIBS ...): one GoogleTest executable registered with CTest
# (each of its tests on its own; in a cross build the executable as one test, run through the
# emulator).
# Tests get SORVANE_SOURCE_DIR and SORVANE_BINARY_DIR so they can find tools and fixtures.
function(sv_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  # Helpers shared by the layers' tests are included as "support/...".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE
    SORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}" SORVANE_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  # Each test also carries its executable's name as a label, so that a run can pick layers.
  list(APPEND T_LABELS ${name})
  set(props TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
  if(CMAKE_CROSSCOMPILING)
    # One CTest test per executable: each start of an emulated program costs seconds.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ${props})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
  endif()
endfunction()

