# The hardening a Debian package build gets from dpkg-buildflags with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all: stack protector, _FORTIFY_SOURCE=2,
# format checks, PIE, full RELRO and BIND_NOW.  Applied to the optimised
# builds (Release, RelWithDebInfo): _FORTIFY_SOURCE needs the optimiser, and
# the test suite then runs the same checks the package ships with.  Not with
# the sanitizers or the fuzz targets, whose run-time libraries intercept the
# same calls.  ELF targets only: PE has its own switches.
#
# Release is -O2, as distributions build, not CMake's -O3.

option(TALLYBACK_HARDENING "Build Release and RelWithDebInfo with Debian's hardening flags" ON)
# The compile commands, for the check that the flags stay dpkg-buildflags'
# (tests/package_test.sh hardening).
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

foreach(lang C CXX)
  string(REGEX REPLACE "(^| )-O3( |$)" "\\1-O2\\2" CMAKE_${lang}_FLAGS_RELEASE
         "${CMAKE_${lang}_FLAGS_RELEASE}")
endforeach()

set(TALLYBACK_HARDENED OFF)
if(TALLYBACK_HARDENING AND NOT TALLYBACK_SANITIZE AND NOT TALLYBACK_FUZZ AND NOT WIN32
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(TALLYBACK_HARDENED ON)
  set(optimised "$<CONFIG:Release,RelWithDebInfo>")
  add_compile_options("$<${optimised}:-fstack-protector-strong;-Wformat;-Werror=format-security;-Wdate-time>")
  add_compile_definitions("$<${optimised}:_FORTIFY_SOURCE=2>")
  add_link_options("$<${optimised}:LINKER:-z,relro;LINKER:-z,now>")
  # PIE: g++ on Debian makes it by default; clang 14 does not.
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
