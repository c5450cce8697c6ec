# The two files every Debian package carries in /usr/share/doc/<package>,
# made from the repository's own: copyright (the machine-readable format)
# from LICENSE, and the changelog from CHANGELOG.md.  Plain CMake, so any
# configure makes them; gzip compresses the changelog at build time.

# CMake lists split on ';' and treat '[' ']' specially: while a text is
# handled as a list of lines they stand hidden as control characters.
macro(tallyback_text_marks)
  string(ASCII 29 hidden_semicolon)
  string(ASCII 30 hidden_open)
  string(ASCII 31 hidden_close)
endmacro()

function(tallyback_text_lines text out)
  tallyback_text_marks()
  string(REPLACE ";" "${hidden_semicolon}" text "${text}")
  string(REPLACE "[" "${hidden_open}" text "${text}")
  string(REPLACE "]" "${hidden_close}" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

function(tallyback_text_restore text out)
  tallyback_text_marks()
  string(REPLACE "${hidden_semicolon}" ";" text "${text}")
  string(REPLACE "${hidden_open}" "[" text "${text}")
  string(REPLACE "${hidden_close}" "]" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# copyright: the licence text of LICENSE below its title and copyright line,
# each line indented one blank, empty lines as " .".
function(tallyback_debian_copyright license out maintainer)
  file(READ "${license}" text)
  tallyback_text_lines("${text}" lines)
  set(holder "")
  set(body "")
  set(in_body FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holder "${CMAKE_MATCH_1}")
      set(in_body TRUE)
    elseif(in_body)
      if(line STREQUAL "")
        string(APPEND body " .\n")
      else()
        string(APPEND body " ${line}\n")
      endif()
    endif()
  endforeach()
  if(holder STREQUAL "")
    message(FATAL_ERROR "${license}: no line \"Copyright (c) YEAR HOLDER\"")
  endif()
  # The blank line after the copyright line opens the body; drop it.
  string(REGEX REPLACE "^ \\.\n" "" body "${body}")
  string(REGEX REPLACE "( \\.\n)+$" "" body "${body}")
  tallyback_text_restore("${body}" body)
  tallyback_text_restore("${holder}" holder)
  file(WRITE "${out}"
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${maintainer}

Files: *
Copyright: ${holder}
License: Expat

License: Expat
${body}")
endfunction()

# "Tue, 22 Dec 2026 00:00:00 +0000" for 2026-12-22.
function(tallyback_rfc2822_date year month day time out)
  math(EXPR month "${month}")
  math(EXPR day "${day}")
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR index "${month} - 1")
  list(GET offsets ${index} offset)
  set(y ${year})
  if(month LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR weekday "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${offset} + ${day}) % 7")
  set(weekdays Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET weekdays ${weekday} weekday_name)
  list(GET months ${index} month_name)
  if(day LESS 10)
    set(day "0${day}")
  endif()
  set(${out} "${weekday_name}, ${day} ${month_name} ${year} ${time} +0000" PARENT_SCOPE)
endfunction()

# One item as "  * " and continuation lines of "    ", filled to 78 columns.
function(tallyback_changelog_item text out)
  string(REPLACE "`" "" text "${text}")
  string(STRIP "${text}" text)
  string(REGEX REPLACE "[ \t]+" ";" words "${text}")
  set(result "")
  set(line "  *")
  foreach(word IN LISTS words)
    string(LENGTH "${line} ${word}" width)
    if(width GREATER 78 AND NOT line STREQUAL "  *" AND NOT line STREQUAL "   ")
      string(APPEND result "${line}\n")
      set(line "   ")
    endif()
    string(APPEND line " ${word}")
  endforeach()
  set(${out} "${result}${line}\n" PARENT_SCOPE)
endfunction()

# CHANGELOG.md: each release a heading "## VERSION (YYYY-MM-DD)", or
# "## VERSION (YYYY-MM-DD HH:MM)" (UTC) for a release made on the day of the
# one before it, whose date would otherwise be no newer; newest first, and its changes as items "- ..." (an item goes on over the lines
# after it up to the next item, blank line or heading).  The newest release
# must be the project's version.
function(tallyback_debian_changelog changelog out package maintainer)
  file(READ "${changelog}" text)
  tallyback_text_lines("${text}" lines)
  set(result "")
  set(version "")
  set(item "")
  set(newest "")
  set(trailer "")
  foreach(line IN LISTS lines ITEMS "## end")
    if(line MATCHES "^## " OR line MATCHES "^- " OR line MATCHES "^[ \t]*$")
      if(NOT item STREQUAL "")
        tallyback_changelog_item("${item}" formatted)
        string(APPEND result "${formatted}")
        set(item "")
      endif()
    endif()
    if(line MATCHES "^## ")
      if(NOT version STREQUAL "")
        string(APPEND result "\n${trailer}\n")
      endif()
      if(line STREQUAL "## end")
        break()
      endif()
      if(NOT line MATCHES "^## ([0-9][0-9A-Za-z.+~]*) \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])( ([01][0-9]|2[0-3]):([0-5][0-9]))?\\)$")
        message(FATAL_ERROR "${changelog}: a release heading is \"## VERSION (YYYY-MM-DD)\" or \"## VERSION (YYYY-MM-DD HH:MM)\", not \"${line}\"")
      endif()
      set(version "${CMAKE_MATCH_1}")
      set(time "00:00:00")
      if(NOT CMAKE_MATCH_5 STREQUAL "")
        set(time "${CMAKE_MATCH_6}:${CMAKE_MATCH_7}:00")
      endif()
      tallyback_rfc2822_date(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} ${time} date)
      if(newest STREQUAL "")
        set(newest "${version}")
      endif()
      string(APPEND result "${package} (${version}) unstable; urgency=medium\n\n")
      set(trailer " -- ${maintainer}  ${date}\n")
    elseif(NOT version STREQUAL "" AND line MATCHES "^- (.*)$")
      set(item "${CMAKE_MATCH_1}")
    elseif(NOT item STREQUAL "" AND NOT line MATCHES "^[ \t]*$")
      string(APPEND item " ${line}")
    endif()
  endforeach()
  if(NOT newest STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "${changelog}: the newest release is \"${newest}\", "
                        "but the project's version is ${PROJECT_VERSION}: add its entry")
  endif()
  string(REGEX REPLACE "\n+$" "\n" result "${result}")
  tallyback_text_restore("${result}" result)
  file(WRITE "${out}" "${result}")
endfunction()
