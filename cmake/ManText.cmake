# A manual page as plain text for the Windows archive: groff's ASCII output
# without overstriking or escape sequences, each line ended by CR LF.
#   cmake -DGROFF=groff -DPAGE=page.1 -DTEXT=page.txt -P ManText.cmake
execute_process(COMMAND ${GROFF} -man -Tascii -P-c -P-b -P-u -P-o ${PAGE}
                OUTPUT_VARIABLE text RESULT_VARIABLE failed ERROR_QUIET)
if(failed)
  message(FATAL_ERROR "groff failed on ${PAGE}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${TEXT} "${text}")
