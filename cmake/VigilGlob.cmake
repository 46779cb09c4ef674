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
# an over-read, and once the standard headers come precompiled (they lose
# their standing as system headers) it takes std::string's own copies in an
# operator+ for out-of-bounds accesses and overflows. In the sanitizer build the test code is not optimised at
# all: the checks that cost at run time are in the code under test.
function(vigil_test_code target)
  target_link_libraries(${target} PRIVATE vigil_testsupport GTest::gtest_main GTest::gmock)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -Wno-stringop-overread -Wno-array-bounds -Wno-stringop-overflow>
                         $<$<CONFIG:Debug>:-O0> -g1)
  # The headers nearly every test file includes, the test framework above
  # all (about half of a small test file's compile time), are compiled once,
  # by vigil_test_headers, and every test program takes them from there.
  if(target STREQUAL vigil_test_headers)
    target_precompile_headers(${target} PRIVATE
      <gtest/gtest.h> <gmock/gmock.h>
      <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring>
      <filesystem> <fstream> <map> <memory> <mutex> <set> <sstream> <string>
      <thread> <vector>)
    # The compiler cache hashes the header's sum in place of its bytes
    # (CCACHE_PCH_EXTSUM in the cache's launcher, CMakeLists.txt).
    get_target_property(framework_dirs GTest::gtest INTERFACE_INCLUDE_DIRECTORIES)
    set(pch_dir ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DPCH=${pch_dir}/cmake_pch.hxx.gch -DLIST=${pch_dir}/cmake_pch.hxx
              -DCXX=${CMAKE_CXX_COMPILER} "-DFRAMEWORK_DIRS=${framework_dirs}"
              -P ${CMAKE_SOURCE_DIR}/cmake/PchSum.cmake
      VERBATIM)
  else()
    target_precompile_headers(${target} REUSE_FROM vigil_test_headers)
  endif()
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
    add_executable(${name} ${all})
    target_link_libraries(${name} PRIVATE ${T_LIBS})
    vigil_test_code(${name})
    include(GoogleTest)
    # Every test and the recorders it starts share one start cache (coded
    # camera clips, font tables) under the build directory: only the first
    # start of a kind pays for coding.
    set(cache_env "VIGIL_CACHE_DIR=${CMAKE_BINARY_DIR}/start-cache")
    # Programs that start the recorder take more than a core at moments
    # (start-up, decoding checks): ctest runs fewer of them side by side.
    # The order is the test runner's record of how long each test took
    # (seeded by scripts/test_costs.py), longest first.
    # Tests that need one unit of a resource of the build (RESOURCE: its
    # units are listed in tests/wine-resources.json, which the test presets
    # name) wait for a free one; ctest gives each its unit's id in
    # CTEST_RESOURCE_GROUP_0_<RESOURCE>.
    # A value-parameterized test is named by its parameter's name alone
    # (NO_PRETTY_VALUES): the printed value holds blanks, and for a record
    # printed as bytes an address that changes from build to build, so the
    # test runner could keep no record of its time.
    set(lock)
    if(T_RESOURCE)
      set(lock RESOURCE_GROUPS "${T_RESOURCE}:1")
    endif()
    # Each test carries its program's name as a label (ctest -L), so a
    # phase of scripts/test.sh can choose programs. The time limit only ends
    # a test that hung: one that starts programs (a recorder under the
    # sanitizers on a machine overcommitted five times takes minutes for
    # what takes half a minute alone) has ten minutes, any other five.
    if(T_PROCESSORS)
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                           PROPERTIES TIMEOUT 600 PROCESSORS ${T_PROCESSORS} ENVIRONMENT ${cache_env}
                           LABELS ${name} ${lock})
    else()
      gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                           PROPERTIES TIMEOUT 300 ENVIRONMENT ${cache_env} LABELS ${name})
    endif()
  endif()
endfunction()
