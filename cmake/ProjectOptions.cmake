# Warning flags, sanitizer and fuzzer instrumentation, and the helpers that the program folders
# use to declare their libraries, programs, tests, benchmarks and fuzz targets. Every target of
# the project is named pelm_tools_*, so that a project that builds this one as a subproject may
# have targets of its own called tokenizer, shell or launcher.

add_library(pelm_tools_warnings INTERFACE)
target_compile_options(pelm_tools_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
  -Wnon-virtual-dtor -Woverloaded-virtual -Wnull-dereference -Wformat=2
  $<$<BOOL:${PELM_TOOLS_WARNINGS_AS_ERRORS}>:-Werror>)

if(PELM_TOOLS_ENABLE_SANITIZERS)
  # Instrumentation has to reach every translation unit, so it is set for the whole tree.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(PELM_TOOLS_BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "PELM_TOOLS_BUILD_FUZZERS needs clang (libFuzzer)")
  endif()
  # Every program of the build is instrumented for coverage; linking the same flag brings in
  # the runtime that the instrumentation calls, so the programs and tests link too.
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()

# pelm_tools_library(NAME SOURCES... [PUBLIC_HEADERS ...] [EXPORTED]): a program's logic, target
# pelm_tools_NAME. An EXPORTED library is one that other projects use: target
# pelm_tools::NAME, its PUBLIC_HEADERS (under include/pelm_tools/) installed with it, and output
# file libpelm_tools_NAME, static or shared as BUILD_SHARED_LIBS says. Any other library is a
# static library of the project's own, with its headers found beside it. Each asks at least
# C++17 of whoever links it.
function(pelm_tools_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "EXPORTED" "" "SOURCES;PUBLIC_HEADERS")
  set(target pelm_tools_${name})
  if(arg_EXPORTED)
    add_library(${target} ${arg_SOURCES})
    add_library(pelm_tools::${name} ALIAS ${target})
    target_sources(${target} PUBLIC
      FILE_SET HEADERS BASE_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/include FILES ${arg_PUBLIC_HEADERS})
    set_target_properties(${target} PROPERTIES
      EXPORT_NAME ${name}
      VERSION ${PELM_TOOLS_SOVERSION}.0.0
      SOVERSION ${PELM_TOOLS_SOVERSION})
    set_property(GLOBAL APPEND PROPERTY pelm_tools_exported_libraries ${target})
  else()
    add_library(${target} STATIC ${arg_SOURCES})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    if(NOT PELM_TOOLS_BUILD_PROGRAMS)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)  # a program's logic
    endif()
  endif()
  target_compile_features(${target} PUBLIC cxx_std_17)
  # Only while building: the warnings are the project's, not its users'.
  target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:pelm_tools_warnings>)
endfunction()

# pelm_tools_program(NAME [LIBRARY lib] [SOURCE main.cpp] [NOINSTALL]): a thin program over the
# project library pelm_tools_LIB, target pelm_tools_NAME, file NAME, installed into bin/ unless
# NOINSTALL. With PELM_TOOLS_BUILD_PROGRAMS off, an installed program is neither built with the
# rest nor installed. Installed programs answer --help and --version through the program_common library.
function(pelm_tools_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NOINSTALL" "LIBRARY;SOURCE" "")
  if(NOT arg_SOURCE)
    set(arg_SOURCE main.cpp)
  endif()
  set(target pelm_tools_${name})
  add_executable(${target} ${arg_SOURCE})
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name})
  if(BUILD_SHARED_LIBS)
    # Installed programs find the shared libraries beside them, under any prefix.
    file(RELATIVE_PATH libdir_from_bindir ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${libdir_from_bindir}")
  endif()
  target_link_libraries(${target} PRIVATE pelm_tools_warnings)
  if(arg_LIBRARY)
    target_link_libraries(${target} PRIVATE pelm_tools_${arg_LIBRARY})
  endif()
  if(NOT arg_NOINSTALL)
    target_link_libraries(${target} PRIVATE pelm_tools_program_common)
    if(PELM_TOOLS_BUILD_PROGRAMS)
      set_property(GLOBAL APPEND PROPERTY pelm_tools_installed_programs ${target})
    else()
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)  # built when asked for
    endif()
  endif()
endfunction()

# Each program P in `programs`, the executable target pelm_tools_P wherever in the tree it is
# declared, and each executable target T in `targets` of a project that builds on this one, is
# built before `target`, which sees its path as the macro P_PROGRAM (T_PROGRAM).
function(pelm_tools_runs_programs target programs targets)
  list(TRANSFORM programs PREPEND pelm_tools_ OUTPUT_VARIABLE program_targets)
  foreach(program_target IN LISTS program_targets targets)
    string(REGEX REPLACE "^pelm_tools_" "" name ${program_target})
    string(TOUPPER "${name}_PROGRAM" macro)
    target_compile_definitions(${target} PRIVATE ${macro}="$<TARGET_FILE:${program_target}>")
    add_dependencies(${target} ${program_target})
  endforeach()
endfunction()

# pelm_tools_test(NAME SOURCES... [LIBRARIES ...] [PROGRAMS ...] [PROGRAM_TARGETS ...]): a
# GoogleTest program registered with CTest, linking the project libraries pelm_tools_LIB, which
# may run the built PROGRAMS and PROGRAM_TARGETS (see pelm_tools_runs_programs).
function(pelm_tools_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;PROGRAMS;PROGRAM_TARGETS")
  add_executable(${name} ${arg_SOURCES})
  list(TRANSFORM arg_LIBRARIES PREPEND pelm_tools_)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} pelm_tools_warnings GTest::gtest_main)
  pelm_tools_runs_programs(${name} "${arg_PROGRAMS}" "${arg_PROGRAM_TARGETS}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 60)
endfunction()

# pelm_tools_benchmark(NAME SOURCES... LIBRARIES ... [PROGRAMS ...]): a Google Benchmark program,
# not run by CTest, which may run the built PROGRAMS (see pelm_tools_runs_programs).
function(pelm_tools_benchmark name)
  if(NOT PELM_TOOLS_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;PROGRAMS")
  add_executable(${name} ${arg_SOURCES})
  list(TRANSFORM arg_LIBRARIES PREPEND pelm_tools_)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} pelm_tools_warnings
                        benchmark::benchmark)
  pelm_tools_runs_programs(${name} "${arg_PROGRAMS}" "")
endfunction()

# pelm_tools_fuzzer(NAME SOURCES... LIBRARIES ...): a libFuzzer target, built only for fuzzing.
function(pelm_tools_fuzzer name)
  if(NOT PELM_TOOLS_BUILD_FUZZERS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  list(TRANSFORM arg_LIBRARIES PREPEND pelm_tools_)
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} pelm_tools_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
