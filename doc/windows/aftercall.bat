@echo off
rem After-call batch of a Tallyback node: run it when the caller has gone.
rem The board's node batch sets PCBNODE (the node's number); where it does
rem not, give the number as the first argument: aftercall.bat 3
rem C:\PCB is the board's working directory (statistics file, no-show
rem lists) and C:\PCB\BOARD.DAT its configuration: change both to yours.
if "%PCBNODE%"=="" set PCBNODE=%1
if "%PCBNODE%"=="" goto nonode
if "%PCBDAT%"=="" set PCBDAT=C:\PCB\BOARD.DAT
cd /d C:\PCB
C:\TALLYBACK\tallyback.exe > TALLY%PCBNODE%.LOG
set status=%errorlevel%
rem 0 is done, 4 a session counted before; anything else is worth a look.
if "%status%"=="4" set status=0
if %status% neq 0 echo node %PCBNODE%: tallyback ended with status %status%
if %status% neq 0 echo node %PCBNODE%: see C:\PCB\TALLY%PCBNODE%.LOG
rem The last callers as a bulletin, put in place only when written whole.
C:\TALLYBACK\tallyback-stats.exe --bulletin --last 15 --output LASTCALL.TXT
if errorlevel 1 echo node %PCBNODE%: LASTCALL.TXT not renewed
exit /b %status%
:nonode
echo PCBNODE is not set: the session is not counted.
echo Set PCBNODE in the node's batch, or run: aftercall.bat NODE-NUMBER
exit /b 1
