#include "platform/mountinfo.h"

#include <charconv>
#include <vector>

namespace {

std::vector<std::string_view> splitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        std::size_t start = line.find_first_not_of(' ', pos);
        if (start == std::string_view::npos) break;
        std::size_t end = line.find(' ', start);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(line.substr(start, end - start));
        pos = end;
    }
    return fields;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// The kernel writes blank, tab, newline and backslash in a mount point as
// three octal digits after a backslash.
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && isOctal(text[i + 1]) &&
            isOctal(text[i + 2]) && isOctal(text[i + 3])) {
            out += static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                     (text[i + 3] - '0'));
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool parseDevice(std::string_view field, unsigned* major, unsigned* minor) {
    std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) return false;
    const char* begin = field.data();
    const char* mid = begin + colon;
    const char* end = begin + field.size();
    auto a = std::from_chars(begin, mid, *major);
    auto b = std::from_chars(mid + 1, end, *minor);
    return a.ec == std::errc() && a.ptr == mid && b.ec == std::errc() && b.ptr == end;
}

// "/" holds everything; "/srv" holds "/srv" and "/srv/x" but not "/srvx".
bool holds(std::string_view mountPoint, std::string_view directory) {
    if (mountPoint == "/") return !directory.empty() && directory[0] == '/';
    if (directory.substr(0, mountPoint.size()) != mountPoint) return false;
    return directory.size() == mountPoint.size() || directory[mountPoint.size()] == '/';
}

// The type and options of a line's fields: id, parent, major:minor, root,
// mount point, options, optional fields..., "-", type, source, super options.
bool entryOf(const std::vector<std::string_view>& fields, MountEntry* entry) {
    std::size_t dash = 6;
    while (dash < fields.size() && fields[dash] != "-") ++dash;
    if (dash + 1 >= fields.size()) return false;
    entry->type = std::string(fields[dash + 1]);
    // The mount's own options, then the file system's (NFS keeps its
    // locking there).
    entry->options = std::string(fields[5]);
    if (dash + 3 < fields.size()) entry->options += "," + std::string(fields[dash + 3]);
    return true;
}

}  // namespace

MountEntry mountHolding(std::string_view mountinfo, unsigned major, unsigned minor,
                        std::string_view directory) {
    MountEntry firstType;
    MountEntry bestType;
    std::size_t bestLength = 0;
    bool haveBest = false;
    // Where no line names the device (a btrfs subvolume reports a device of
    // its own that the kernel never lists), the mount is found by path alone.
    MountEntry pathType;
    std::size_t pathLength = 0;
    bool havePath = false;
    std::size_t pos = 0;
    while (pos < mountinfo.size()) {
        std::size_t end = mountinfo.find('\n', pos);
        if (end == std::string_view::npos) end = mountinfo.size();
        std::string_view line = mountinfo.substr(pos, end - pos);
        pos = end + 1;

        std::vector<std::string_view> fields = splitFields(line);
        // id, parent, major:minor, root, mount point, options, optional
        // fields..., "-", type, source, super options.
        if (fields.size() < 8) continue;
        unsigned lineMajor = 0;
        unsigned lineMinor = 0;
        if (!parseDevice(fields[2], &lineMajor, &lineMinor)) continue;
        MountEntry type;
        if (!entryOf(fields, &type)) continue;
        std::string mountPoint = unescape(fields[4]);
        // ">=" as below: the later of two mounts at one point is on top.
        if (holds(mountPoint, directory) && (!havePath || mountPoint.size() >= pathLength)) {
            pathType = type;
            pathLength = mountPoint.size();
            havePath = true;
        }
        if (lineMajor != major || lineMinor != minor) continue;
        if (firstType.type.empty()) firstType = type;
        // ">=": a later line with the same mount point was mounted over the
        // earlier one and is what the directory shows.
        if (holds(mountPoint, directory) && (!haveBest || mountPoint.size() >= bestLength)) {
            bestType = type;
            bestLength = mountPoint.size();
            haveBest = true;
        }
    }
    if (haveBest) return bestType;
    return firstType.type.empty() ? pathType : firstType;
}

std::string mountFileSystemType(std::string_view mountinfo, unsigned major, unsigned minor,
                                std::string_view directory) {
    return mountHolding(mountinfo, major, minor, directory).type;
}

bool mountWithId(std::string_view mountinfo, std::uint64_t id, MountEntry* entry) {
    std::size_t pos = 0;
    while (pos < mountinfo.size()) {
        std::size_t end = mountinfo.find('\n', pos);
        if (end == std::string_view::npos) end = mountinfo.size();
        std::string_view line = mountinfo.substr(pos, end - pos);
        pos = end + 1;
        std::vector<std::string_view> fields = splitFields(line);
        if (fields.size() < 8) continue;
        std::uint64_t lineId = 0;
        const char* last = fields[0].data() + fields[0].size();
        auto parsed = std::from_chars(fields[0].data(), last, lineId);
        if (parsed.ec != std::errc() || parsed.ptr != last || lineId != id) continue;
        // A line mountHolding would not read is no answer here either.
        unsigned major = 0, minor = 0;
        return parseDevice(fields[2], &major, &minor) && entryOf(fields, entry);
    }
    return false;
}
