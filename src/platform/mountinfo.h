// Finding the file-system type of a directory in /proc/self/mountinfo text:
// Linux's, read by a Linux node, or by a Windows node under Wine from the
// machine Wine runs on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The file-system type ("ext4", "tmpfs", "overlay") of the mount with device
// major:minor (field 3 of a line) that holds directory, an absolute path with
// no symbolic links.  When several lines name the device (bind mounts, mounts
// stacked over one another), the one whose mount point is the longest prefix
// of directory wins; failing that, the first line with the device.  When no
// line names the device (a btrfs subvolume has a device number of its own),
// the mount whose mount point is the longest prefix of directory, whatever
// its device.  Mount points are unescaped (\040 is a blank) before
// comparing.  Empty when no mount holds directory.
std::string mountFileSystemType(std::string_view mountinfo, unsigned major, unsigned minor,
                                std::string_view directory);

// The same mount's type and its options: the mount options (field 6) and the
// file system's own (the last field), joined by a comma.
struct MountEntry {
    std::string type;
    std::string options;
};
// A device number no line names, for a directory whose device is not known
// (a Windows node under Wine): the longest mount point decides.
constexpr unsigned kUnknownDevice = 0xFFFFFFFFu;
MountEntry mountHolding(std::string_view mountinfo, unsigned major, unsigned minor,
                        std::string_view directory);

// The type and options of the mount whose ID (field 1 of a line) is id, as
// statx gives it for a directory (STATX_MNT_ID): the mount that holds it,
// named without its path; false when no line has that ID.
bool mountWithId(std::string_view mountinfo, std::uint64_t id, MountEntry* entry);
