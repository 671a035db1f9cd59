# What `cmake --install` puts under its prefix, and the packages that cpack makes of it:
#
#   bin/                               tokenizer, shell, launcher
#   include/pelm_tools/                string_tokenizer.h, module_table.h, shell.h
#   LIBDIR/                            libpelm_tools_string_tokenizer, libpelm_tools_module_shell
#   LIBDIR/cmake/pelm_tools/           the CMake package (find_package(pelm_tools))
#   LIBDIR/pkgconfig/                  pelm_tools_string_tokenizer.pc, pelm_tools_module_shell.pc
#   share/man/man1/                    tokenizer.1, shell.1, launcher.1 (gzipped)
#   share/doc/pelm-tools/              README.md
include(CMakePackageConfigHelpers)

get_property(exported_libraries GLOBAL PROPERTY pelm_tools_exported_libraries)
get_property(installed_programs GLOBAL PROPERTY pelm_tools_installed_programs)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/pelm_tools)

install(TARGETS ${installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS ${exported_libraries} EXPORT pelm_tools_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The CMake package. Its files find the rest of the install from where they are, so the tree
# may be installed under any prefix.
install(EXPORT pelm_tools_targets
  NAMESPACE pelm_tools::
  FILE pelm_toolsTargets.cmake
  DESTINATION ${package_dir})
configure_package_config_file(cmake/pelm_toolsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pelm_toolsConfig.cmake
  INSTALL_DESTINATION ${package_dir})
# 1.x releases keep what 1.0 offers: any 1.y satisfies find_package(pelm_tools 1.x) for x <= y.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pelm_toolsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/pelm_toolsConfig.cmake
              ${PROJECT_BINARY_DIR}/pelm_toolsConfigVersion.cmake
        DESTINATION ${package_dir})

# pkg-config files that, like the CMake package, find the prefix from where they are.
file(RELATIVE_PATH PC_PREFIX_FROM_PCFILEDIR "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" PC_PREFIX_FROM_PCFILEDIR "${PC_PREFIX_FROM_PCFILEDIR}")
foreach(entry IN ITEMS "string_tokenizer|A string tokenizer that counts the tokens to come"
                       "module_shell|A prompt loop over a table of named command handlers")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 PC_LIBRARY)
  list(GET entry 1 PC_DESCRIPTION)
  set(PC_REQUIRES "")
  if(PC_LIBRARY STREQUAL "module_shell" AND PELM_TOOLS_LINE_EDITING_ENABLED)
    set(PC_REQUIRES libedit)
  endif()
  configure_file(cmake/pelm_tools.pc.in ${PROJECT_BINARY_DIR}/pelm_tools_${PC_LIBRARY}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pelm_tools_${PC_LIBRARY}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# Man pages, gzipped as Debian installs them.
set(man_pages)
foreach(program IN ITEMS tokenizer shell launcher)
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/${program}/${program}.1 > ${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/${program}/${program}.1
    VERBATIM)
  list(APPEND man_pages ${page})
endforeach()
add_custom_target(pelm_tools_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pelm-tools)

# Packages: a Debian package and a tarball of the same install into /usr.
set(PELM_TOOLS_PACKAGE_MAINTAINER "pelm tools developers <pelm-tools@localhost>"
    CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_PACKAGE_NAME pelm-tools)
set(CPACK_PACKAGE_VENDOR "pelm tools developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Three small command-line programs and two C++17 libraries to build on:\n"
  "tokenizer demonstrates StringTokenizer, shell is a prompt loop over a table\n"
  "of named modules, and launcher runs the Java program server. The package\n"
  "holds the programs, the libraries with their headers, CMake package and\n"
  "pkg-config files, and the man pages.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PELM_TOOLS_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends: the shared libraries the programs link
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "default-jre-headless")  # the launcher runs `java`
set(CPACK_STRIP_FILES ON)
include(CPack)
