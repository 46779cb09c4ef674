# Each module directory contributes its *.cpp files to one library; files are
# picked up without editing a list, so modules can be added side by side.
function(vigil_sources out)
  set(all)
  foreach(dir ${ARGN})
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND all ${files})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# Compile settings of test code. Test code is mostly test-framework
# expansions: it is compiled with light optimisation and line tables only
# (about half the compile time of the product's -O2); the code under test
# keeps its flags. At -O1 GCC takes a bounded strnlen of a short literal for
# an over-read, and once the string headers come from the compiled header
# (below) it reports its flow warnings inside them (a string joined from a
# literal and a character is "copied past its end"): test code is checked
# for those at run time, in the sanitizer build. In the sanitizer build the
# test code is not optimised at all: the checks that cost at run time are in
# the code under test.
function(vigil_test_code target)
  target_link_libraries(${target} PRIVATE vigil_testsupport GTest::gtest_main GTest::gmock)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -Wno-stringop-overread
                         -Wno-stringop-overflow -Wno-array-bounds -Wno-restrict>
                         $<$<CONFIG:Debug>:-O0> -g1)
  target_compile_definitions(${target} PRIVATE
    VIGIL_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
    VIGIL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VIGIL_PYTHON3="${Python3_EXECUTABLE}")
  # ccache takes a compilation with a compiled header only when told that
  # the header's macros and time stamps need not match exactly.
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache$")
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER
                 env CCACHE_SLOPPINESS=pch_defines,time_macros ${CMAKE_CXX_COMPILER_LAUNCHER})
  endif()
endfunction()

# The test framework's header and the standard headers most test files use,
# compiled once for every test program: parsing them was most of the cost
# of a test file. The test programs' settings are this target's, so the
# compiled header fits every one of them.
function(vigil_test_headers)
  if(TARGET vigil_test_headers)
    return()
  endif()
  set(anchor ${CMAKE_BINARY_DIR}/test_headers.cpp)
  if(NOT EXISTS ${anchor})
    file(WRITE ${anchor} "// The test programs' compiled header is made with this file's settings.\n")
  endif()
  add_library(vigil_test_headers OBJECT ${anchor})
  # Compiled as the programs' files are (position-independent executable
  # code, not a library's), or the compiler refuses the header for them.
  set_target_properties(vigil_test_headers PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(vigil_test_headers PRIVATE -fPIE)
  vigil_test_code(vigil_test_headers)
  target_precompile_headers(vigil_test_headers PRIVATE
    <gtest/gtest.h> <algorithm> <atomic> <chrono> <cstdlib> <cstring> <filesystem> <fstream>
    <functional> <map> <memory> <sstream> <string> <thread> <vector>)
endfunction()

# One GoogleTest program per test directory; every *_test.cpp file in it.
function(vigil_test_program name)
  cmake_parse_arguments(T "" "PROCESSORS;RESOURCE" "DIRS;LIBS" ${ARGN})
  set(all)
  foreach(dir ${T_DIRS})
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
    list(APPEND all ${files})
  endforeach()
  if(all)
    vigil_test_headers()
    add_executable(${name} ${all})
    target_link_libraries(${name} PRIVATE ${T_LIBS})
    vigil_test_code(${name})
    target_precompile_headers(${name} REUSE_FROM vigil_test_headers)
    include(GoogleTest)
    # Every test and the recorders it starts share one start cache (coded
    # camera clips, font tables) under the build directory: only the first
    # start of a kind pays for coding.
    set(cache_env "VIGIL_CACHE_DIR=${CMAKE_BINARY_DIR}/start-cache")
    # Programs that start the recorder take more than a core at moments
    # (start-up, decoding checks): ctest runs fewer of them side by side, and
    # starts them before the quick ones so that no long test is left alone
    # at the end of a run.
    # Tests that need one unit of a resource of the build (RESOURCE: its
    # units are listed in tests/wine-resources.json, which the test presets
    # name) wait for a free one; ctest gives each its unit's id in
    # CTEST_RESOURCE_GROUP_0_<RESOURCE>.
    set(lock)
    if(T_RESOURCE)
      set(lock RESOURCE_GROUPS "${T_RESOURCE}:1")
    endif()
    if(T_PROCESSORS)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                           PROPERTIES TIMEOUT 300 PROCESSORS ${T_PROCESSORS} COST 100 ENVIRONMENT ${cache_env}
                           ${lock})
    else()
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ENVIRONMENT ${cache_env})
    endif()
  endif()
endfunction()
