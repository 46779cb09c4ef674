# Writes <pch>.sum beside a precompiled header: what the compiler cache
# hashes in its place (a precompiled header differs from build to build in
# bytes that do not matter). The sum covers what the header is made of: the
# list of headers it holds, the compiler, and the test framework's headers.
# Run as: cmake -DPCH=<.gch> -DLIST=<cmake_pch.hxx> -DCXX=<compiler>
#               -DFRAMEWORK_DIRS=<dirs> -P PchSum.cmake
file(READ ${LIST} text)
execute_process(COMMAND ${CXX} --version OUTPUT_VARIABLE version)
string(APPEND text "${version}")
foreach(dir ${FRAMEWORK_DIRS})
  file(GLOB_RECURSE headers ${dir}/gtest/*.h ${dir}/gmock/*.h)
  list(SORT headers)
  foreach(h ${headers})
    file(SHA256 ${h} sum)
    string(APPEND text "${h} ${sum}\n")
  endforeach()
endforeach()
string(SHA256 total "${text}")
set(out ${PCH}.sum)
if(EXISTS ${out})
  file(READ ${out} old)
  if(old STREQUAL total)
    return()
  endif()
endif()
file(WRITE ${out} "${total}")
