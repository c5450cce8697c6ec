# A text file for the Windows archive: the same lines, each ended by CR LF.
#   cmake -DIN=LICENSE -DOUT=LICENSE.txt -P CrLfText.cmake
file(READ ${IN} text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
