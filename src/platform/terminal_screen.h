// The terminal a live view is drawn on: whether standard output is one, its
// size, and the modes a live view changes and puts back.  The drawing
// itself is text with the terminal's escape sequences, the same on every
// host; a Windows console is asked to read them.
#pragma once

// The modes as they were before takeTerminal, to be put back as they were.
struct TerminalModes {
    bool taken = false;
    unsigned long localModes = 0;  // POSIX: c_lflag; Windows: the console's input mode
    unsigned long outputMode = 0;  // Windows: the console's output mode
};

// True when standard output is a terminal (a Windows console).
bool standardOutputIsTerminal();

// The rows and columns of standard output's terminal; false when it has
// no size to tell (then rows and columns are left as they were).
bool terminalSize(int& rows, int& columns);

// Keys typed while the view is drawn are not echoed into it (POSIX: ECHO
// off; Windows: the console's echo off, and its output made to read the
// escape sequences).  Ctrl-C still ends the view.  False when the modes
// cannot be read; nothing changed then.
bool takeTerminal(TerminalModes& modes);

// Puts the modes back exactly as takeTerminal found them; keys typed while
// the view was drawn are dropped, not handed to the shell.
void restoreTerminal(const TerminalModes& modes);
