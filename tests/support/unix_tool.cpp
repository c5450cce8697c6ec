/*
 * Runs the host's own Unix tools for the tests: directly through runProgram on POSIX, and by way
 * of a shell script under Wine. In the Wine case haveUnixTool first makes sure that Wine's name
 * conversions exist. runUnixTool then writes a script into a temporary directory, starts /bin/sh
 * on it and polls for a status file. The tool's output and exit status travel back through files
 * in that directory, which lives as long as the call.
 */
#include "support/unix_tool.h"

#include <cctype>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>
#else
#include <unistd.h>
#endif

namespace tb {

#ifdef _WIN32
namespace {

// Wine's own calls between its names and the Unix ones, found where they
// are: on a real Windows they are missing, and so are the tools.
using ToUnixName = char*(__cdecl*)(const wchar_t*);
using ToDosName = wchar_t*(__cdecl*)(const char*);

// The result is null when kernel32.dll does not export the name, and that is how a real Windows is
// told from Wine. The caller picks the signature through Call; nothing checks that it fits.
template <typename Call>
Call wineCall(const char* name) {
    return reinterpret_cast<Call>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), name)));
}

std::wstring wide(const std::string& text) {
    // The first call only measures. With an explicit length no terminating NUL is counted, so out
    // holds just the text.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

bool isWindowsPath(const std::string& text) {
    return text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':';
}

// Calls the conversion without testing that it was found, so haveUnixTool has to have succeeded
// before; runUnixTool sees to that on its first steps. The returned name belongs to the process
// heap and is copied before it is freed.
std::string unixName(const std::string& path) {
    static const ToUnixName toUnix = wineCall<ToUnixName>("wine_get_unix_file_name");
    char* name = toUnix(wide(path).c_str());
    if (name == nullptr) throw std::runtime_error("no Unix name for " + path);
    std::string out = name;
    HeapFree(GetProcessHeap(), 0, name);
    return out;
}

// One word for sh, taken as it stands.
std::string shellWord(const std::string& text) {
    std::string out = "'";
    // Inside single quotes sh treats every character literally except the quote itself, which has
    // to close the word, add an escaped quote and open it again: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

bool haveUnixTool(const std::string& path) {
    static const ToDosName toDos = wineCall<ToDosName>("wine_get_dos_file_name");
    // Both conversions are needed later, one for the shell's path and one for the arguments, so a
    // host with only one of them counts as having no tools.
    if (toDos == nullptr || wineCall<ToUnixName>("wine_get_unix_file_name") == nullptr)
        return false;
    wchar_t* name = toDos(path.c_str());
    if (name == nullptr) return false;
    const bool found = GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES;
    HeapFree(GetProcessHeap(), 0, name);
    return found;
}

RunResult runUnixTool(const RunOptions& options) {
    static const ToDosName toDos = wineCall<ToDosName>("wine_get_dos_file_name");
    if (!haveUnixTool("/bin/sh")) throw std::runtime_error("no Unix tools outside Wine");
    ScopedTempDir exchange;
    const std::string box = unixName(exchange.path);
    bool namesTz = false;
    // With -i the tool starts from an empty environment and gets only the entries listed behind
    // it. Their values are passed on unchanged; Windows paths are translated in the arguments and
    // the working directory only.
    std::string line = "/usr/bin/env -i";
    for (const std::string& e : options.env) {
        namesTz = namesTz || e.rfind("TZ=", 0) == 0;
        line += " " + shellWord(e);
    }
    if (!namesTz) line += " TZ=UTC";
    std::vector<std::string> argv = options.prefix;
    argv.push_back(options.program);
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    for (const std::string& a : argv) line += " " + shellWord(isWindowsPath(a) ? unixName(a) : a);
    std::string script;
    if (!options.cwd.empty())
        script += "cd " +
                  shellWord(isWindowsPath(options.cwd) ? unixName(options.cwd) : options.cwd) +
                  " || exit\n";
    // The status is put in place whole, so that a look never finds half of it.
    script += line + " </dev/null >" + shellWord(box + "/out") + " 2>" + shellWord(box + "/err") +
              "\necho $? >" + shellWord(box + "/status.part") + "\nmv " +
              shellWord(box + "/status.part") + " " + shellWord(box + "/status") + "\n";
    // writeFile works in binary mode, so the script keeps bare LF line ends; with CR LF sh would
    // take the CR as part of the last word.
    writeFile(exchange.file("run.sh"), script);

    wchar_t* shell = toDos("/bin/sh");
    // CreateProcessW may write into the command line, so it is held in a string of its own and not
    // passed as a literal.
    std::wstring commandLine = L"sh \"" + wide(box + "/run.sh") + L"\"";
    // No standard handles: Wine then gives the tool none of the test's own
    // (ctest's pipes), which it would otherwise keep open as long as it runs.
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION pi{};
    BOOL started = CreateProcessW(shell, commandLine.data(), nullptr, nullptr, FALSE,
                                  CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    HeapFree(GetProcessHeap(), 0, shell);
    if (!started) throw std::runtime_error("cannot start /bin/sh for " + options.program);
    // The handles are not needed for waiting, since the end of the tool is learned from the status
    // file.
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (pi.hThread) CloseHandle(pi.hThread);

    RunResult result;
    // On giving up, result.status keeps its initial -1 and err carries the reason, so a timeout
    // differs from any exit status of the shell.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    while (!fileExists(exchange.file("status"))) {
        if (std::chrono::steady_clock::now() > giveUp) {
            result.err = options.program + " did not end within 4 minutes";
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The script writes status after the tool has ended, so out and err are complete by now.
    // std::stoi stops at the newline that echo adds.
    result.status = std::stoi(readFile(exchange.file("status")));
    result.out = readFile(exchange.file("out"));
    result.err = readFile(exchange.file("err"));
    return result;
}
#else
bool haveUnixTool(const std::string& path) { return access(path.c_str(), X_OK) == 0; }

RunResult runUnixTool(const RunOptions& options) { return runProgram(options); }
#endif

}  // namespace tb
