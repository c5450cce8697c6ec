/*
 * Starts Windows child processes with pipes on all three standard handles and collects what they
 * write. spawn fills a WinChild and starts a thread that gathers standard error, while readUntil
 * reads standard output on the caller's thread. finish closes the input, reads the remaining
 * output, waits for the process and joins the thread; endAtOnce terminates the process first and
 * then does the same. The thread writes straight into WinChild::err, so the object must stay where
 * it is, and err must be left alone, until finish returns.
 */
#include "support/win32_process.h"

#include <windows.h>

#include <cstdlib>

namespace tb {

namespace {

std::wstring wide(const std::string& text) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered before the
    // call.
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// One argument as the C runtime splits a command line.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them, so they are held back until the
        // next character is known. Before a quote they are doubled and one more escapes the quote:
        // a\"b gets three backslashes in front of its quote.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Allocated by spawn and handed over to the thread, which closes the pipe and deletes the struct;
// text is only borrowed from the WinChild.
struct ErrDrain {
    HANDLE pipe;
    std::string* text;
};

DWORD WINAPI drainErr(void* arg) {
    auto* drain = static_cast<ErrDrain*>(arg);
    char buffer[4096];
    DWORD n = 0;
    // The loop ends when the last write end of the pipe is closed, which makes ReadFile fail.
    // Having a thread for this keeps a child from stalling on a full error pipe while the test
    // waits for its standard output.
    while (ReadFile(drain->pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
        drain->text->append(buffer, n);
    CloseHandle(drain->pipe);
    delete drain;
    return 0;
}

}  // namespace

bool spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
           const std::string& cwd, WinChild* child) {
    std::wstring commandLine;
    for (const auto& a : argv) commandLine += (commandLine.empty() ? L"" : L" ") + quoted(wide(a));
    std::wstring block;
    bool hasRoot = false;
    for (const auto& e : env) {
        // A Unicode environment block is a run of NUL-terminated entries closed by one more NUL,
        // which is added after the loop.
        block += wide(e) + L'\0';
        hasRoot = hasRoot || e.rfind("SystemRoot=", 0) == 0;
    }
    // System libraries rely on SystemRoot, so it is taken from the test's own environment when env
    // does not set it.
    if (!hasRoot) {
        if (const char* root = std::getenv("SystemRoot"))
            block += wide(std::string("SystemRoot=") + root) + L'\0';
    }
    block += L'\0';

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead, outWrite, errRead, errWrite, inRead, inWrite;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
        !CreatePipe(&errRead, &errWrite, &inherit, 0) ||
        !CreatePipe(&inRead, &inWrite, &inherit, 0))
        return false;
    // The pipes are created inheritable at both ends, so the parent's ends are withdrawn here. A
    // child that inherited inWrite would hold its own input open and never see it end.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(inWrite, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead;
    si.hStdOutput = outWrite;
    si.hStdError = errWrite;
    PROCESS_INFORMATION pi{};
    std::wstring directory = wide(cwd);
    // A Wine server busy with many test processes at once now and then
    // refuses a start that a moment later succeeds: that is the harness's
    // trouble, not the run's, so a start is tried a few times.
    BOOL ok = FALSE;
    for (int attempt = 0; attempt < 5 && !ok; ++attempt) {
        // The pauses grow from 200 to 800 ms, so five failed tries spend two seconds waiting in
        // all.
        if (attempt > 0) Sleep(200 * attempt);
        ok = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                            CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, block.data(),
                            directory.empty() ? nullptr : directory.c_str(), &si, &pi);
    }
    // Read before the CloseHandle calls, which could replace the thread's last error.
    if (!ok) child->startError = GetLastError();
    // The child has its own copies by now. Were the parent to keep these write ends, reading its
    // output would never come to an end.
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    CloseHandle(inRead);
    if (!ok) {
        CloseHandle(outRead);
        CloseHandle(errRead);
        CloseHandle(inWrite);
        return false;
    }
    CloseHandle(pi.hThread);
    child->process = pi.hProcess;
    child->out = outRead;
    child->input = inWrite;
    child->errThread =
        CreateThread(nullptr, 0, drainErr, new ErrDrain{errRead, &child->err}, 0, nullptr);
    return true;
}

bool readUntil(WinChild& child, const std::string& needle) {
    char buffer[4096];
    // An empty needle means reading to the end, and the result is then false; finish uses it this
    // way. The pipe stays open here and is closed by finish.
    while (needle.empty() || child.text.find(needle) == std::string::npos) {
        DWORD n = 0;
        if (child.out == nullptr || !ReadFile(child.out, buffer, sizeof buffer, &n, nullptr) ||
            n == 0)
            return false;
        child.text.append(buffer, n);
    }
    return true;
}

void closeInput(WinChild& child) {
    if (child.input != nullptr) CloseHandle(child.input);
    child.input = nullptr;
}

int finish(WinChild& child) {
    closeInput(child);  // a holder lets go at the end of its input
    // Output is read to its end before the wait, since a child blocked on a full pipe would never
    // exit.
    readUntil(child, "");
    if (child.out != nullptr) CloseHandle(child.out);
    child.out = nullptr;
    closeInput(child);
    // This value is returned when there is no process to ask, as after a failed spawn or on a
    // second call.
    DWORD code = 255;
    if (child.process != nullptr) {
        WaitForSingleObject(child.process, INFINITE);
        GetExitCodeProcess(child.process, &code);
        CloseHandle(child.process);
        child.process = nullptr;
    }
    if (child.errThread != nullptr) {
        // err is complete only once this thread has ended.
        WaitForSingleObject(child.errThread, INFINITE);
        CloseHandle(child.errThread);
        child.errThread = nullptr;
    }
    return static_cast<int>(code);
}

int endAtOnce(WinChild& child) {
    if (child.process != nullptr) {
        // 137 is 128 + 9, the status finishProgram reports on POSIX for a child ended by SIGKILL.
        // A process that had already exited keeps its own code, and finish still collects output
        // left in the pipes.
        TerminateProcess(child.process, 137);
        WaitForSingleObject(child.process, INFINITE);
    }
    return finish(child);
}

}  // namespace tb
