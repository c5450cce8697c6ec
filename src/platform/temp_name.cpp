/*
 * Builds and recognises hidden names by text alone, touching no file. temporaryName and
 * isTemporaryOf both go through temporaryBase, so a long name is cut alike when written and when
 * compared.
 */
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
    // The colon counts only when there is no slash of either kind: "C:OUT.TXT" gives 2, the start
    // of "OUT.TXT".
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

bool parseTemporaryName(std::string_view name, TemporaryParts* parts) {
    // The last ".tb": a base may hold one itself (".a.tb1-2.tb7-0").
    std::size_t tb = name.rfind(".tb");
    // A position below 2 leaves no room for a base: "..tb1-2" has its ".tb" at 1. On success the
    // parts are views into name, which must outlive them.
    if (name.empty() || name[0] != '.' || tb == std::string_view::npos || tb < 2) return false;
    std::string_view suffix = name.substr(tb + 3);
    std::size_t dash = suffix.find('-');
    if (dash == std::string_view::npos || !allDigits(suffix.substr(0, dash)) ||
        !allDigits(suffix.substr(dash + 1)))
        return false;
    *parts =
        TemporaryParts{name.substr(1, tb - 1), suffix.substr(0, dash), suffix.substr(dash + 1)};
    return true;
}

bool isTemporaryOf(std::string_view name, std::string_view fileName) {
    TemporaryParts parts;
    // Names that share their first 200 bytes have the same base, so each matches the other's
    // temporaries.
    return parseTemporaryName(name, &parts) && parts.base == temporaryBase(fileName);
}

bool oldEnoughForLeftover(std::time_t modified, std::time_t now) {
    // An age of exactly kLeftoverAge already counts as old.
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
