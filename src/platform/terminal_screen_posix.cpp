/*
 * Works on the terminal behind standard output; the local modes takeTerminal saves in
 * TerminalModes are what restoreTerminal later puts back.
 */
#include "platform/terminal_screen.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

bool terminalSize(int& rows, int& columns) {
    winsize size{};
    // The call can succeed with 0 rows or columns where no size was ever set.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0)
        return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

bool takeTerminal(TerminalModes& modes) {
    termios now;
    if (::tcgetattr(STDOUT_FILENO, &now) != 0) return false;
    modes.localModes = now.c_lflag;
    now.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (::tcsetattr(STDOUT_FILENO, TCSANOW, &now) != 0) return false;
    modes.taken = true;
    return true;
}

void restoreTerminal(const TerminalModes& modes) {
    termios now;
    if (!modes.taken || ::tcgetattr(STDOUT_FILENO, &now) != 0) return;
    // Only the local flags go back; other settings stay as they are now.
    now.c_lflag = static_cast<tcflag_t>(modes.localModes);
    ::tcsetattr(STDOUT_FILENO, TCSAFLUSH, &now);
}
