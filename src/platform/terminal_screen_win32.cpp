/*
 * Reads and sets the console through the standard handles. takeTerminal changes the output mode
 * and, where standard input is a console too, the input mode; the old values travel in
 * TerminalModes to restoreTerminal, which does nothing unless taken is set.
 */
#include "platform/terminal_screen.h"

#include <windows.h>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

bool standardOutputIsTerminal() {
    DWORD mode = 0;
    // The call fails for a file or a pipe, which tells redirected output from a console.
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool terminalSize(int& rows, int& columns) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return false;
    // srWindow is the visible part, not the whole buffer, and its edges are inclusive: Top 0 and
    // Bottom 24 make 25 rows.
    rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    columns = info.srWindow.Right - info.srWindow.Left + 1;
    return rows > 0 && columns > 0;
}

bool takeTerminal(TerminalModes& modes) {
    DWORD output = 0, input = 0;
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE), in = GetStdHandle(STD_INPUT_HANDLE);
    if (!GetConsoleMode(out, &output)) return false;
    // Consoles before Windows 10 read no escape sequences: the view is
    // drawn all the same, its sequences shown as they are.
    SetConsoleMode(out, output | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    modes.outputMode = output;
    const bool haveInput = GetConsoleMode(in, &input) != 0;
    if (haveInput) SetConsoleMode(in, input & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    // 0 makes restoreTerminal leave the input alone.
    modes.localModes = haveInput ? input : 0;
    modes.taken = true;
    return true;
}

void restoreTerminal(const TerminalModes& modes) {
    if (!modes.taken) return;
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), modes.outputMode);
    if (modes.localModes != 0) {
        FlushConsoleInputBuffer(in);
        SetConsoleMode(in, modes.localModes);
    }
}
