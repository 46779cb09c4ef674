# Windows programs of the system (configuration dialogs, viewing control, the
# test driver) are real Win32 code built with winelib and run by Wine.
#
# Sources are compiled by the normal C++ compiler (so ccache, the dependency
# scanning and the project's warnings apply) with the options winegcc itself
# would add, read from winegcc once at configure time; resources are compiled
# by wrc; the module is linked by wineg++, which adds Wine's entry code and
# import tables and writes NAME.dll.so / NAME.exe.so into the bin directory.
#
# Sets WINELIB_FOUND; defines the interface target winelib_flags and the
# function winelib_module().

find_program(WINELIB_WINEGCC winegcc PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINELIB_WINEGXX wineg++ PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINELIB_WRC wrc PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINELIB_WIDL widl PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINELIB_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINELIB_WINESERVER wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(WINELIB_XVFB Xvfb)

set(WINELIB_FOUND OFF)
if(WINELIB_WINEGCC AND WINELIB_WINEGXX AND WINELIB_WRC AND WINELIB_WINE64 AND WINELIB_WINESERVER)
  set(probe_dir ${CMAKE_BINARY_DIR}/winelib-probe)
  file(MAKE_DIRECTORY ${probe_dir})
  file(WRITE ${probe_dir}/probe.c "int probe;\n")
  execute_process(COMMAND ${WINELIB_WINEGCC} -v -c probe.c -o probe.o
                  WORKING_DIRECTORY ${probe_dir} RESULT_VARIABLE probe_rc
                  OUTPUT_VARIABLE probe_out ERROR_VARIABLE probe_out)
  # The compiler line: "<gcc> <options> -c -o probe.o ... probe.c <include options>".
  string(REGEX MATCH "/[^\n]* -c [^\n]*probe\\.c[^\n]*" probe_line "${probe_out}")
  if(probe_rc EQUAL 0 AND probe_line)
    separate_arguments(probe_args UNIX_COMMAND "${probe_line}")
    list(POP_FRONT probe_args)  # the compiler
    set(WINELIB_COMPILE_OPTIONS)
    foreach(a ${probe_args})
      if(NOT a MATCHES "^(-c|-o|probe\\.o|probe\\.c|-v)$")
        list(APPEND WINELIB_COMPILE_OPTIONS "${a}")
      endif()
    endforeach()
    set(WINELIB_FOUND ON)
  endif()
endif()

if(WINELIB_FOUND)
  message(STATUS "winelib: ${WINELIB_WINEGXX}")
  add_library(winelib_flags INTERFACE)
  target_compile_options(winelib_flags INTERFACE ${WINELIB_COMPILE_OPTIONS})
  # Chinese literals of the Windows sources are code page 936 (GBK) byte
  # strings, as the language files' keys are; the sources stay UTF-8 and
  # the compiler converts every narrow literal.
  target_compile_options(winelib_flags INTERFACE -fexec-charset=GBK)
  # Each module keeps its symbols (its Windows exports are listed in its
  # module-definition file, NAME.def).
  target_compile_options(winelib_flags INTERFACE -fvisibility=hidden $<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>)
  # windows.h must not define min and max over the C++ library's.
  target_compile_definitions(winelib_flags INTERFACE NOMINMAX)
else()
  message(STATUS "winelib: winegcc, wrc or wine64 missing (scripts/deps.sh installs them); "
                 "the Windows programs are not built")
endif()

# winelib_objects(NAME sources...): winelib objects shared by modules.
function(winelib_objects name)
  add_library(${name} OBJECT ${ARGN})
  target_link_libraries(${name} PRIVATE winelib_flags)
endfunction()

# winelib_module(NAME TYPE dll|exe SOURCES ... [RC file.rc] [EXPORTS file.def]
#                [IMPORTS user32 comctl32 ...] [LIBS native libraries ...]
#                [OBJECTS object libraries ...] [LINK_FLAGS ...] [GUI]
#                [RC_INCLUDE_DIRS dirs ...] [RC_DEPENDS generated files ...])
# Builds bin/NAME.TYPE.so (and Wine's stub bin/NAME.TYPE). LIBS are CMake
# targets of shared libraries of this build, linked directly with an rpath;
# OBJECTS are object libraries made with winelib_objects().
function(winelib_module name)
  cmake_parse_arguments(W "GUI" "TYPE;RC;EXPORTS" "SOURCES;IMPORTS;LIBS;OBJECTS;LINK_FLAGS;RC_INCLUDE_DIRS;RC_DEPENDS" ${ARGN})
  set(inputs)
  set(deps ${W_OBJECTS})
  if(W_SOURCES)
    winelib_objects(${name}_objects ${W_SOURCES})
    list(APPEND inputs $<TARGET_OBJECTS:${name}_objects>)
    list(APPEND deps ${name}_objects)
  endif()
  set(out ${CMAKE_BINARY_DIR}/bin/${name}.${W_TYPE})
  foreach(l ${W_OBJECTS})
    list(APPEND inputs $<TARGET_OBJECTS:${l}>)
  endforeach()
  if(W_RC)
    get_filename_component(rc_abs ${W_RC} ABSOLUTE)
    get_filename_component(rc_dir ${rc_abs} DIRECTORY)
    set(res ${CMAKE_CURRENT_BINARY_DIR}/${name}.res)
    # wrc reads the .rc as UTF-8 (its code_page pragma) and stores Unicode;
    # the files it includes are the other files of its directory.
    set(rc_flags -I${rc_dir} -I${CMAKE_SOURCE_DIR})
    file(GLOB rc_deps ${rc_dir}/*.h ${rc_dir}/*.rc ${rc_dir}/*.bmp)
    foreach(d ${W_RC_INCLUDE_DIRS})
      list(APPEND rc_flags -I${d})
      file(GLOB more ${d}/*.h ${d}/*.rc ${d}/*.bmp)
      list(APPEND rc_deps ${more})
    endforeach()
    add_custom_command(OUTPUT ${res}
      COMMAND ${WINELIB_WRC} ${rc_flags} -o ${res} ${rc_abs}
      DEPENDS ${rc_deps} ${W_RC_DEPENDS}
      COMMENT "wrc ${name}")
    list(APPEND inputs ${res})
    list(APPEND deps ${res})
  endif()
  set(link_flags)
  if(W_TYPE STREQUAL "dll")
    list(APPEND link_flags -shared)
  endif()
  if(W_GUI)
    list(APPEND link_flags -mwindows)
  else()
    list(APPEND link_flags -mconsole)
  endif()
  if(W_EXPORTS)
    get_filename_component(exports_abs ${W_EXPORTS} ABSOLUTE)
    list(APPEND inputs ${exports_abs})
    list(APPEND deps ${exports_abs})
  endif()
  foreach(i ${W_IMPORTS})
    list(APPEND link_flags -l${i})
  endforeach()
  foreach(l ${W_LIBS})
    list(APPEND link_flags $<TARGET_FILE:${l}> -Wl,-rpath,$<TARGET_FILE_DIR:${l}>)
    list(APPEND deps ${l})
  endforeach()
  list(APPEND link_flags ${W_LINK_FLAGS})
  add_custom_command(OUTPUT ${out}.so
    COMMAND ${WINELIB_WINEGXX} -o ${out} ${inputs} ${link_flags}
    DEPENDS ${deps} ${inputs}
    COMMAND_EXPAND_LISTS
    COMMENT "wineg++ ${name}.${W_TYPE}.so")
  add_custom_target(${name} ALL DEPENDS ${out}.so)
endfunction()
