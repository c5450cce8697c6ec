# Run by cpack once the stripped programs are in the staging tree: takes out
# the .comment and .note sections as Debian's dh_strip does (they hold the
# compilers' version strings; the build id and ABI notes stay).
if(NOT CPACK_TALLYBACK_STRIP)
  return()
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER files INCLUDE REGEX "/bin/[^/]+$")
foreach(program IN LISTS files)
  execute_process(COMMAND "${CPACK_TALLYBACK_STRIP}" --remove-section=.comment
                          --remove-section=.note "${program}"
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${CPACK_TALLYBACK_STRIP} failed on ${program}")
  endif()
endforeach()
