# What `cmake --install` puts under its prefix, and the packages that cpack makes of it:
#
#   bin/                               tokenizer, shell, launcher
#   include/pelm_tools/                string_tokenizer.h, split.h, module_table.h, shell.h,
#                                      console.h, arguments.h, and internal/ with their
#                                      inline code
#   LIBDIR/                            libpelm_tools_string_tokenizer, libpelm_tools_module_shell
#   LIBDIR/cmake/pelm_tools/           the CMake package (find_package(pelm_tools))
#   LIBDIR/pkgconfig/                  pelm_tools_string_tokenizer.pc, pelm_tools_module_shell.pc
#   share/man/man1/                    tokenizer.1, shell.1, launcher.1 (gzipped)
#   share/doc/pelm-tools/              README.md, copyright, changelog.gz, and in examples/ a
#                                      systemd unit for a server run by the launcher
#   share/doc/libpelm-tools-dev/       copyright, changelog.gz
#
# Two components: `programs` (the programs, their man pages and the README) and `development`
# (headers, static libraries, the CMake package and the pkg-config files), which become the
# Debian packages pelm-tools and libpelm-tools-dev. The tarball holds both.
include(CMakePackageConfigHelpers)

get_property(exported_libraries GLOBAL PROPERTY pelm_tools_exported_libraries)
get_property(installed_programs GLOBAL PROPERTY pelm_tools_installed_programs)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/pelm_tools)

install(TARGETS ${installed_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        COMPONENT programs)
install(TARGETS ${exported_libraries} EXPORT pelm_tools_targets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT programs
          NAMELINK_COMPONENT development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)

# The CMake package. Its files find the rest of the install from where they are, so the tree
# may be installed under any prefix.
install(EXPORT pelm_tools_targets
  NAMESPACE pelm_tools::
  FILE pelm_toolsTargets.cmake
  DESTINATION ${package_dir}
  COMPONENT development)
configure_package_config_file(packaging/pelm_toolsConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pelm_toolsConfig.cmake
  INSTALL_DESTINATION ${package_dir})
# 1.x releases keep what 1.0 offers: any 1.y satisfies find_package(pelm_tools 1.x) for x <= y.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pelm_toolsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/pelm_toolsConfig.cmake
              ${PROJECT_BINARY_DIR}/pelm_toolsConfigVersion.cmake
        DESTINATION ${package_dir}
        COMPONENT development)

# pkg-config files that, like the CMake package, find the prefix from where they are.
file(RELATIVE_PATH PC_PREFIX_FROM_PCFILEDIR "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" PC_PREFIX_FROM_PCFILEDIR "${PC_PREFIX_FROM_PCFILEDIR}")
foreach(entry IN ITEMS "string_tokenizer|A string tokenizer that counts the tokens to come"
                       "module_shell|A prompt loop over a table of named command handlers")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 PC_LIBRARY)
  list(GET entry 1 PC_DESCRIPTION)
  set(PC_REQUIRES "")
  set(PC_LIBS_PRIVATE "")
  if(PC_LIBRARY STREQUAL "module_shell")
    set(PC_LIBS_PRIVATE "-pthread")  # for a static library: it takes text from other threads
    if(PELM_TOOLS_LINE_EDITING_ENABLED)
      set(PC_REQUIRES libedit)
    endif()
  endif()
  configure_file(packaging/pelm_tools.pc.in ${PROJECT_BINARY_DIR}/pelm_tools_${PC_LIBRARY}.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/pelm_tools_${PC_LIBRARY}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
          COMPONENT development)
endforeach()

# The Maintainer of the packages, and the name that signs their changelog: as set, else as
# Debian's own tools take it from DEBFULLNAME and DEBEMAIL (which may hold "Name <address>").
set(PELM_TOOLS_PACKAGE_MAINTAINER "" CACHE STRING
    "The Maintainer of the Debian packages, \"Name <address>\" (default: DEBFULLNAME, DEBEMAIL)")
set(maintainer "${PELM_TOOLS_PACKAGE_MAINTAINER}")
if(NOT maintainer AND DEFINED ENV{DEBEMAIL} AND NOT "$ENV{DEBEMAIL}" STREQUAL "")
  if("$ENV{DEBEMAIL}" MATCHES "<")
    set(maintainer "$ENV{DEBEMAIL}")
  elseif(DEFINED ENV{DEBFULLNAME} AND NOT "$ENV{DEBFULLNAME}" STREQUAL "")
    set(maintainer "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
  endif()
endif()
if(NOT maintainer)
  set(maintainer "pelm tools packager <packager@pelm-tools.invalid>")
  if(PELM_TOOLS_DEBIAN_BUILD)
    message(WARNING "The packages' Maintainer is a placeholder (${maintainer}): set "
                    "PELM_TOOLS_PACKAGE_MAINTAINER, or DEBFULLNAME and DEBEMAIL.")
  endif()
endif()

# Man pages, and each package's changelog, gzipped as Debian installs them; the copyright file
# in Debian's machine-readable format, made from LICENSE.
set(PELM_TOOLS_PACKAGE_MAINTAINER_NAME "${maintainer}")
configure_file(packaging/changelog ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
file(READ LICENSE license)
string(REGEX REPLACE "^MIT License\n\nCopyright \\(c\\) [^\n]*\n\n" "" license "${license}")
string(REGEX REPLACE "\n$" "" license "${license}")
string(REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
file(WRITE ${PROJECT_BINARY_DIR}/packaging/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: pelm-tools\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 the pelm tools authors\n"
  "License: Expat\n"
  " ${license}\n")
set(gzipped)
foreach(program_target IN LISTS installed_programs)
  get_target_property(program ${program_target} OUTPUT_NAME)
  # The page's version is the project's, filled in here: the source says @PROJECT_VERSION@.
  configure_file(${PROJECT_SOURCE_DIR}/${program}/${program}.1 ${PROJECT_BINARY_DIR}/man/${program}.1
                 @ONLY)
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND gzip -9 -n -c ${PROJECT_BINARY_DIR}/man/${program}.1 > ${page}
    DEPENDS ${PROJECT_BINARY_DIR}/man/${program}.1
    VERBATIM)
  list(APPEND gzipped ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
endforeach()
set(changelog ${PROJECT_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog}
  COMMAND gzip -9 -n -c ${PROJECT_BINARY_DIR}/packaging/changelog > ${changelog}
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog
  VERBATIM)
add_custom_target(pelm_tools_gzipped_docs ALL DEPENDS ${gzipped} ${changelog})
install(FILES README.md ${PROJECT_BINARY_DIR}/packaging/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pelm-tools COMPONENT programs)
install(FILES packaging/examples/pelm-server.service
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pelm-tools/examples COMPONENT programs)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright ${changelog}
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libpelm-tools-dev COMPONENT development)

if(PELM_TOOLS_DEBIAN_BUILD)
  # Strip as Debian's dh_strip does: the programs of their symbols and of .comment and .note,
  # the static libraries of their debug information and of the same sections.
  set(strip_programs)
  foreach(program IN LISTS installed_programs)
    get_target_property(file ${program} OUTPUT_NAME)
    list(APPEND strip_programs "${CMAKE_INSTALL_BINDIR}/${file}")
  endforeach()
  install(CODE "
    foreach(file IN ITEMS ${strip_programs})
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()" COMPONENT programs)
  install(CODE "
    file(GLOB archives \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/*.a\")
    foreach(file IN LISTS archives)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
                              --remove-section=.note --enable-deterministic-archives
                              \"\${file}\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endforeach()" COMPONENT development)
endif()

# Packages: two Debian packages of the components, and one tarball of the whole install, all
# into /usr.
set(CPACK_PACKAGE_NAME pelm-tools)
set(CPACK_PACKAGE_VENDOR "the pelm tools authors")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")  # each package has a synopsis of its own
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_COMPONENTS_ALL programs development)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${maintainer}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/add_multiarch.cmake)

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME pelm-tools)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)  # Depends: the shared libraries they link
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS "default-jre-headless")  # the launcher runs `java`
string(CONCAT CPACK_DEBIAN_PROGRAMS_DESCRIPTION
  "tokenizer demonstration, module shell and Java server launcher\n"
  "Three small command-line programs: tokenizer demonstrates a string\n"
  "tokenizer that counts the tokens still to come, shell is a prompt loop\n"
  "that runs named modules (with line editing at a terminal), and launcher\n"
  "runs the Java program server, passes stop signals on to it and reports\n"
  "how it ended.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libpelm-tools-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SHLIBDEPS OFF)
if(PELM_TOOLS_LINE_EDITING_ENABLED)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libedit-dev")  # the shell library links it
endif()
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "string tokenizer and module shell libraries for C++17\n"
  "Static libraries, headers, a CMake package and pkg-config files for two\n"
  "libraries: a string tokenizer that counts the tokens still to come, and\n"
  "a prompt loop over a fixed table of named command handlers.")
include(CPack)
