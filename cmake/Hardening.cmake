# Debian's hardening flags for every program: what dpkg-buildflags gives with every hardening feature on
# (fortify, stack protector, format checks, relro, immediate binding), position-independent executables.
# The optimisation and debug flags stay those of the build type.
option(ZELVO_HARDENING "Build with Debian's hardening flags (dpkg-buildflags); the package and the test script turn it on" OFF)

function(zelvo_hardening_flags kind out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${ZELVO_DPKG_BUILDFLAGS} --get ${kind}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    set(flags "")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^-g|^-O|^-f(file|debug|macro)-prefix-map=")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

if(ZELVO_HARDENING)
  find_program(ZELVO_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT ZELVO_DPKG_BUILDFLAGS)
    message(FATAL_ERROR "ZELVO_HARDENING needs dpkg-buildflags (package dpkg-dev), or configure with -DZELVO_HARDENING=OFF")
  endif()
  zelvo_hardening_flags(CPPFLAGS cppflags)
  zelvo_hardening_flags(CXXFLAGS cxxflags)
  zelvo_hardening_flags(LDFLAGS ldflags)
  # The sanitizers check the calls that fortify would wrap (and do not see the wrapped ones); fortify
  # needs an optimised build.
  if(ZELVO_SANITIZE OR ZELVO_TSAN OR ZELVO_FUZZ OR CMAKE_BUILD_TYPE STREQUAL "Debug")
    list(FILTER cppflags EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
  endif()
  add_compile_options(${cppflags} ${cxxflags})
  add_link_options(${ldflags})
  include(CheckPIESupported)
  check_pie_supported()
  message(STATUS "Hardening flags: ${cppflags} ${cxxflags} ${ldflags}")
endif()
