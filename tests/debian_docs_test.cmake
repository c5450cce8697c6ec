# The Debian changelog and copyright made from CHANGELOG.md and LICENSE
# (cmake/DebianDocs.cmake), on small fixtures: the exact bytes made, and a
# refusal for each kind of bad changelog.
#   cmake -DSOURCE_DIR=<top> -DWORK_DIR=<scratch> -P debian_docs_test.cmake
# A run with -DCASE=<name> makes one fixture's changelog and is how the
# refusals are tried, each in a process of its own.
include(${SOURCE_DIR}/cmake/DebianDocs.cmake)
set(PROJECT_NAME tallyback)
set(PROJECT_VERSION 2.1.0)
set(maintainer "The Tallyback developers <maintainers@example.org>")

# Two releases, the newer with a time of day; an item with the characters CMake lists treat specially, one
# long enough to be filled over three lines, one over two lines of the file.
set(good [=[
# Changelog

Text before the first release is not part of any.

## 2.1.0 (2027-03-01 14:30)

- `tallyback-stats --json` gains a field; nothing else [changes] in it.
- A long item that goes on and on about what changed, far past the width
  of one line in the Debian changelog, so that it is filled over three lines of
  text in all.

## 2.0.0 (2026-02-28)

- Older.
]=])
set(expected [=[
tallyback (2.1.0) unstable; urgency=medium

  * tallyback-stats --json gains a field; nothing else [changes] in it.
  * A long item that goes on and on about what changed, far past the width of
    one line in the Debian changelog, so that it is filled over three lines of
    text in all.

 -- The Tallyback developers <maintainers@example.org>  Mon, 01 Mar 2027 14:30:00 +0000

tallyback (2.0.0) unstable; urgency=medium

  * Older.

 -- The Tallyback developers <maintainers@example.org>  Sat, 28 Feb 2026 00:00:00 +0000
]=])
string(REGEX REPLACE "^\n" "" expected "${expected}")

if(DEFINED CASE)
  if(CASE STREQUAL "old-version")
    string(REPLACE "## 2.1.0 (2027-03-01 14:30)" "## 2.0.1 (2027-03-01)" good "${good}")
  elseif(CASE STREQUAL "bad-heading")
    string(REPLACE "## 2.0.0 (2026-02-28)" "## 2.0.0 - 28 February 2026" good "${good}")
  elseif(CASE STREQUAL "bad-time")
    string(REPLACE "(2027-03-01 14:30)" "(2027-03-01 24:30)" good "${good}")
  elseif(CASE STREQUAL "no-release")
    set(good "# Changelog\n\n- An item of no release.\n")
  endif()
  file(WRITE ${WORK_DIR}/${CASE}.md "${good}")
  tallyback_debian_changelog(${WORK_DIR}/${CASE}.md ${WORK_DIR}/${CASE}.changelog
                             tallyback "${maintainer}")
  return()
endif()

set(failures "")
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DWORK_DIR=${WORK_DIR}
                        -DCASE=good -P ${CMAKE_CURRENT_LIST_FILE}
                RESULT_VARIABLE status ERROR_VARIABLE error)
if(status)
  string(APPEND failures "good changelog refused: ${error}\n")
else()
  file(READ ${WORK_DIR}/good.changelog made)
  if(NOT made STREQUAL expected)
    string(APPEND failures "changelog made:\n${made}\nexpected:\n${expected}\n")
  endif()
endif()

# Each refusal names what is wrong.
foreach(case_and_says IN ITEMS "old-version|the newest release is \"2.0.1\""
                               "bad-heading|a release heading is"
                               "bad-time|a release heading is"
                               "no-release|the newest release is \"\"")
  string(REPLACE "|" ";" case_and_says "${case_and_says}")
  list(GET case_and_says 0 case)
  list(GET case_and_says 1 says)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DWORK_DIR=${WORK_DIR}
                          -DCASE=${case} -P ${CMAKE_CURRENT_LIST_FILE}
                  RESULT_VARIABLE status ERROR_VARIABLE error)
  string(REGEX REPLACE "[ \n]+" " " error "${error}")
  if(NOT status)
    string(APPEND failures "${case}: accepted\n")
  elseif(NOT error MATCHES "${says}")
    string(APPEND failures "${case}: refused with: ${error}\n")
  endif()
endforeach()

# The copyright file: holder from the copyright line, the licence text below
# it with its empty lines as " .".
file(WRITE ${WORK_DIR}/LICENSE
     "MIT License\n\nCopyright (c) 2027 Someone; and others\n\nFirst [paragraph].\n\nSecond\nparagraph.\n")
tallyback_debian_copyright(${WORK_DIR}/LICENSE ${WORK_DIR}/copyright "${maintainer}")
file(READ ${WORK_DIR}/copyright made)
set(expected [=[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: tallyback
Upstream-Contact: The Tallyback developers <maintainers@example.org>

Files: *
Copyright: 2027 Someone; and others
License: Expat

License: Expat
 First [paragraph].
 .
 Second
 paragraph.
]=])
string(REGEX REPLACE "^\n" "" expected "${expected}")
if(NOT made STREQUAL expected)
  string(APPEND failures "copyright made:\n${made}\nexpected:\n${expected}\n")
endif()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "changelog and copyright made as expected; bad changelogs refused")
