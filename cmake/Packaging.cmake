# Installation and packages: the programs, their manual pages, the licence
# and the changelog.
#   cpack -G DEB                            the Debian package (not WIN32)
#   cpack -G ZIP                            tallyback-<version>-win64.zip (WIN32)
#   cpack --config CPackSourceConfig.cmake  tallyback-<version>.tar.gz
# Settings for every generator come first; DEB's are kept apart below, so
# that a ZIP of the Windows build can live beside them.

include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/DebianDocs.cmake)

set(TALLYBACK_MAINTAINER "The Tallyback developers <maintainers@tallyback.org>"
    CACHE STRING "Maintainer of the packages: name <address>")

if(WIN32)
  # One folder, TALLYBACK, that unpacked into C:\ is C:\TALLYBACK, where
  # README.txt and its after-call batch call the programs.
  set(TALLYBACK_WIN_FOLDER TALLYBACK)
  install(TARGETS tallyback tallyback-stats DESTINATION ${TALLYBACK_WIN_FOLDER})
else()
  install(TARGETS tallyback tallyback-stats DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The manual pages carry the version: filled in here, from project().
set(TALLYBACK_DOC_DIR ${CMAKE_BINARY_DIR}/doc)
set(TALLYBACK_MAN_DIR ${CMAKE_BINARY_DIR}/man)
file(GLOB TALLYBACK_MAN_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/man/*.1)
set(TALLYBACK_MAN_PAGES "")
foreach(source ${TALLYBACK_MAN_SOURCES})
  get_filename_component(page ${source} NAME)
  configure_file(${source} ${TALLYBACK_MAN_DIR}/${page} @ONLY)
  list(APPEND TALLYBACK_MAN_PAGES ${TALLYBACK_MAN_DIR}/${page})
endforeach()

if(WIN32)
  # The archive's folder holds the programs, README.txt (the Windows sysop's
  # short guide), aftercall.bat (its batch), LICENSE.txt and the manual pages as plain text in code
  # page 437 with the pages' Windows wording, every text with CR LF line
  # ends; the texts are made by the build machine's groff and iconv.
  find_program(TALLYBACK_GROFF groff REQUIRED)
  find_program(TALLYBACK_ICONV iconv REQUIRED)
  set(texts "")
  foreach(page ${TALLYBACK_MAN_PAGES})
    get_filename_component(name ${page} NAME_WE)
    set(text ${TALLYBACK_DOC_DIR}/${name}.txt)
    add_custom_command(OUTPUT ${text}
                       COMMAND ${CMAKE_COMMAND} -DGROFF=${TALLYBACK_GROFF}
                               -DICONV=${TALLYBACK_ICONV} -DPAGE=${page} -DTEXT=${text}
                               -P ${CMAKE_CURRENT_LIST_DIR}/ManText.cmake
                       DEPENDS ${page} ${CMAKE_CURRENT_LIST_DIR}/ManText.cmake VERBATIM)
    list(APPEND texts ${text})
  endforeach()
  foreach(pair "doc/windows/README.txt;README.txt" "doc/windows/aftercall.bat;aftercall.bat"
          "LICENSE;LICENSE.txt")
    list(GET pair 0 source)
    list(GET pair 1 name)
    add_custom_command(OUTPUT ${TALLYBACK_DOC_DIR}/${name}
                       COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/${source}
                               -DOUT=${TALLYBACK_DOC_DIR}/${name}
                               -P ${CMAKE_CURRENT_LIST_DIR}/CrLfText.cmake
                       DEPENDS ${CMAKE_SOURCE_DIR}/${source} ${CMAKE_CURRENT_LIST_DIR}/CrLfText.cmake
                       VERBATIM)
    list(APPEND texts ${TALLYBACK_DOC_DIR}/${name})
  endforeach()
  add_custom_target(tallyback_docs ALL DEPENDS ${texts})
  install(FILES ${texts} DESTINATION ${TALLYBACK_WIN_FOLDER})
else()
  # Debian's layout: manual pages and the changelog compressed with gzip -9n
  # (no name or time stamp in the header, so the bytes depend only on the
  # text), the licence as the machine-readable copyright file.
  find_program(TALLYBACK_GZIP gzip REQUIRED)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${CMAKE_SOURCE_DIR}/LICENSE ${CMAKE_SOURCE_DIR}/CHANGELOG.md)
  tallyback_debian_copyright(${CMAKE_SOURCE_DIR}/LICENSE ${TALLYBACK_DOC_DIR}/copyright
                             "${TALLYBACK_MAINTAINER}")
  tallyback_debian_changelog(${CMAKE_SOURCE_DIR}/CHANGELOG.md ${TALLYBACK_DOC_DIR}/changelog
                             ${PROJECT_NAME} "${TALLYBACK_MAINTAINER}")
  set(compressed "")
  foreach(file ${TALLYBACK_MAN_PAGES} ${TALLYBACK_DOC_DIR}/changelog)
    add_custom_command(OUTPUT ${file}.gz
                       COMMAND ${TALLYBACK_GZIP} -9 -n -k -f ${file}
                       DEPENDS ${file} VERBATIM)
    list(APPEND compressed ${file}.gz)
  endforeach()
  add_custom_target(tallyback_docs ALL DEPENDS ${compressed})
  list(TRANSFORM TALLYBACK_MAN_PAGES APPEND .gz OUTPUT_VARIABLE man_gz)
  install(FILES ${man_gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${TALLYBACK_DOC_DIR}/copyright ${TALLYBACK_DOC_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The Tallyback developers")
set(CPACK_PACKAGE_CONTACT "${TALLYBACK_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "after-call statistics for bulletin-board nodes")
# Lines of at most 72 columns; a line of its own "." is an empty line.
set(CPACK_PACKAGE_DESCRIPTION [=[
Tallyback runs on each node of a bulletin-board system after every call.
It reads the session that has just ended from the node's caller log,
prints it as a report, and folds it into one statistics file shared by
all nodes: day totals of callers and mail, the best days, and the last
1001 calls. Several nodes may update the file at the same time.
.
tallyback-stats shows that file, exports it as JSON or CSV, and writes a
last-callers bulletin.]=])
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_TALLYBACK_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/NoTestHooks.cmake
    ${CMAKE_CURRENT_LIST_DIR}/StripNotes.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
  # The folder TALLYBACK itself is the archive's top, whatever the file's name.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TALLYBACK_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends: from the binaries, by dpkg-shlibdeps (package dpkg-dev).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
endif()

# The source release: what the repository holds, nothing a build made.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION})
# The patterns meet whole paths: those of the tree's own folders are anchored
# at the tree, which may itself lie below a folder named build.  CPack reads
# them back from a generated file, so each backslash is written twice.
string(REGEX REPLACE "([][+.*()^$?|])" "\\\\\\\\\\1" top "${CMAKE_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES
    "^${top}/\\\\.git(/|$)" "^${top}/build[^/]*/" "^${top}/out/" "^${top}/\\\\.cache/"
    "^${top}/CMakeUserPresets\\\\.json$" "^${top}/compile_commands\\\\.json$" "\\\\.swp$" "~$")

include(CPack)
