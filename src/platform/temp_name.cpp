#include "platform/temp_name.h"

namespace {

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Where the last part of path begins, for a name in either form.
std::size_t lastPartOf(const std::string& path) {
    std::size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos && path.size() >= 2 && path[1] == ':') cut = 1;
    return cut == std::string::npos ? 0 : cut + 1;
}

}  // namespace

std::string temporaryBase(std::string_view fileName) {
    return std::string(fileName.substr(0, 200));
}

std::string temporaryPrefix(std::string_view fileName) {
    return "." + temporaryBase(fileName) + ".tb";
}

std::string temporaryName(std::string_view fileName, unsigned long process, unsigned long serial) {
    return temporaryPrefix(fileName) + std::to_string(process) + "-" + std::to_string(serial);
}

bool isTemporaryOf(std::string_view name, std::string_view fileName) {
    const std::string prefix = temporaryPrefix(fileName);
    if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
    std::string_view serial = name.substr(prefix.size());
    std::size_t dash = serial.find('-');
    return dash != std::string_view::npos && allDigits(serial.substr(0, dash)) &&
           allDigits(serial.substr(dash + 1));
}

bool oldEnoughForLeftover(std::time_t modified, std::time_t now) {
    return modified <= now - kLeftoverAge;
}

std::string outputMadeFor(const std::string& path) {
    std::size_t at = lastPartOf(path);
    return path.substr(0, at) + "." + path.substr(at) + ".new";
}

std::string oldViewerTemporary(const std::string& path, int serial) {
    std::size_t at = lastPartOf(path);
    return path.substr(0, at) + "." + path.substr(at) + ".tmp" + std::to_string(serial);
}
