# Debian's build flags, as a Debian package build takes them (dpkg-buildflags with
# every hardening feature): stack protector, _FORTIFY_SOURCE, format checks, PIE,
# RELRO and BIND_NOW. The optimisation and debug flags stay the build type's; a
# build without optimisation leaves out _FORTIFY_SOURCE, which needs it.
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)

function(debian_build_flags variable out)
  execute_process(
    COMMAND env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${variable}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-O[0-9sgz]?$|^-g[0-9]?$")
  string(TOUPPER "${CMAKE_BUILD_TYPE}" build_type)
  if(build_type STREQUAL "DEBUG")
    list(FILTER flags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
  endif()
  list(JOIN flags " " flags)
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

debian_build_flags(CPPFLAGS debian_cppflags)
debian_build_flags(CFLAGS debian_cflags)
debian_build_flags(CXXFLAGS debian_cxxflags)
debian_build_flags(LDFLAGS debian_ldflags)
string(APPEND CMAKE_C_FLAGS " ${debian_cppflags} ${debian_cflags}")
string(APPEND CMAKE_CXX_FLAGS " ${debian_cppflags} ${debian_cxxflags}")
string(APPEND CMAKE_EXE_LINKER_FLAGS " ${debian_ldflags}")
string(APPEND CMAKE_SHARED_LINKER_FLAGS " ${debian_ldflags}")
message(STATUS "Debian build flags: ${debian_cppflags} ${debian_cxxflags} ${debian_ldflags}")
