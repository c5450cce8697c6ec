# Run by cpack before it packs: the test build's hooks (TB_CRASH_AT, TB_NOW,
# TB_SLEEP_DIVISOR, ...) live in its traced programs only (tests/hooks), which
# are never installed.  A program in the staging tree that names one of them
# is for the test suite, never for a package, and is refused.
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER files INCLUDE REGEX "/bin/[^/]+$|\\.exe$")
foreach(program IN LISTS files)
  file(STRINGS "${program}" hooks
       REGEX "TB_(CRASH_AT|FAIL_AT|DISK_FULL_AT|STOP_AT|SHARE_NAMES|SLEEP_DIVISOR|NOW|RECORD)")
  if(hooks)
    message(FATAL_ERROR "${program} holds the test build's hooks and is not packed")
  endif()
endforeach()
