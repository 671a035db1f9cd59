# Warning flags, sanitizer and fuzzer instrumentation, and the helpers that the program folders
# use to declare their libraries, programs, tests, benchmarks and fuzz targets.

add_library(project_warnings INTERFACE)
target_compile_options(project_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
  -Wnon-virtual-dtor -Woverloaded-virtual -Wnull-dereference -Wformat=2
  $<$<BOOL:${WARNINGS_AS_ERRORS}>:-Werror>)

if(ENABLE_SANITIZERS)
  # Instrumentation has to reach every translation unit, so it is set for the whole tree.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(BUILD_FUZZERS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "BUILD_FUZZERS needs clang (libFuzzer)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# project_library(NAME SOURCES...): a program's logic, with its headers found beside it.
function(project_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES")
  add_library(${name} ${arg_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE project_warnings)
endfunction()

# project_program(NAME LIBRARY lib [SOURCE main.cpp] [NOINSTALL]): a thin program over `lib`,
# installed into bin/ unless NOINSTALL.
function(project_program name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "NOINSTALL" "LIBRARY;SOURCE" "")
  if(NOT arg_SOURCE)
    set(arg_SOURCE main.cpp)
  endif()
  add_executable(${name} ${arg_SOURCE})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARY} project_warnings)
  if(NOT arg_NOINSTALL)
    install(TARGETS ${name} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# Each program P in `programs` is built before `target`, which sees its path as the macro
# P_PROGRAM.
function(project_runs_programs target programs)
  foreach(program IN LISTS programs)
    string(TOUPPER "${program}_PROGRAM" macro)
    target_compile_definitions(${target} PRIVATE ${macro}="$<TARGET_FILE:${program}>")
    add_dependencies(${target} ${program})
  endforeach()
endfunction()

# project_test(NAME SOURCES... [LIBRARIES ...] [PROGRAMS ...]): a GoogleTest program registered
# with CTest, which may run the built PROGRAMS (see project_runs_programs).
function(project_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;PROGRAMS")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} project_warnings GTest::gtest_main)
  project_runs_programs(${name} "${arg_PROGRAMS}")
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT 60)
endfunction()

# project_benchmark(NAME SOURCES... LIBRARIES ... [PROGRAMS ...]): a Google Benchmark program,
# not run by CTest, which may run the built PROGRAMS (see project_runs_programs).
function(project_benchmark name)
  if(NOT BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES;PROGRAMS")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} project_warnings benchmark::benchmark)
  project_runs_programs(${name} "${arg_PROGRAMS}")
endfunction()

# project_fuzzer(NAME SOURCES... LIBRARIES ...): a libFuzzer target, built only for fuzzing.
function(project_fuzzer name)
  if(NOT BUILD_FUZZERS)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} project_warnings)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
