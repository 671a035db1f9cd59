# The compiler and linker flags that Debian builds its packages with, from dpkg-buildflags with
# every hardening feature on (PIE, stack protector, fortified functions, RELRO, immediate
# binding), added to whatever flags the build already has. dpkg-buildflags runs in the source
# folder, so that its -ffile-prefix-map names this tree. CPPFLAGS, where _FORTIFY_SOURCE is
# defined, go to the compilers with the other flags, since CMake reads no CPPFLAGS.
find_program(PELM_TOOLS_DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
foreach(kind IN ITEMS CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${PELM_TOOLS_DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE debian_${kind}
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
string(APPEND CMAKE_CXX_FLAGS " ${debian_CPPFLAGS} ${debian_CXXFLAGS}")
string(APPEND CMAKE_C_FLAGS " ${debian_CPPFLAGS} ${debian_CFLAGS}")
foreach(kind IN ITEMS EXE SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${debian_LDFLAGS}")
endforeach()
message(STATUS "pelm_tools: Debian's build flags: ${debian_CPPFLAGS} ${debian_CXXFLAGS} "
               "${debian_LDFLAGS}")
