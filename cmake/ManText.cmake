# A manual page as plain text for the Windows archive: groff's output without
# overstriking or escape sequences, with the page's Windows wording (register
# W set: Windows paths and batch files in place of Linux ones), in code page
# 437, the console's and the board's (its letters beyond ASCII are the same
# in 850), each line ended by CR LF.
#   cmake -DGROFF=groff -DICONV=iconv -DPAGE=page.1 -DTEXT=page.txt -P ManText.cmake
get_filename_component(folder ${TEXT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(COMMAND ${GROFF} -man -Tlatin1 -rW1 -P-c -P-b -P-u -P-o ${PAGE}
                OUTPUT_FILE ${TEXT}.latin1 RESULT_VARIABLE failed ERROR_QUIET)
if(failed)
  message(FATAL_ERROR "groff failed on ${PAGE}")
endif()
execute_process(COMMAND ${ICONV} -f LATIN1 -t CP437//TRANSLIT ${TEXT}.latin1
                OUTPUT_VARIABLE text RESULT_VARIABLE failed)
file(REMOVE ${TEXT}.latin1)
if(failed)
  message(FATAL_ERROR "iconv could not put ${PAGE} into code page 437")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
