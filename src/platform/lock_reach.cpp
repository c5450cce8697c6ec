/*
 * Turns a mount's type and options into a phrase saying why its locks may stay on this machine, or
 * an empty string when there is no such reason. localOnlyLocks judges by the type and by options
 * looked up with findOption; leaseKeptLocks judges SMB mounts by the oplock setting alone.
 */
#include "platform/lock_reach.h"

namespace {

// The value of option name in options ("" for a flag), or false when absent.
bool findOption(std::string_view options, std::string_view name, std::string* value) {
    std::size_t pos = 0;
    while (pos <= options.size()) {
        std::size_t end = options.find(',', pos);
        if (end == std::string_view::npos) end = options.size();
        std::string_view option = options.substr(pos, end - pos);
        if (option == name) {
            value->clear();
            return true;
        }
        // The name must be followed by '=', so a longer option that merely begins with it does not
        // match; "local_lock=all" gives "all". The first match wins.
        if (option.size() > name.size() && option.substr(0, name.size()) == name &&
            option[name.size()] == '=') {
            *value = std::string(option.substr(name.size() + 1));
            return true;
        }
        pos = end + 1;
    }
    return false;
}

}  // namespace

std::string localOnlyLocks(std::string_view type, std::string_view options) {
    std::string value;
    // fuseblk is a local disk through FUSE (exFAT, NTFS): one machine, one mount.
    if (type == "fuse" || type.substr(0, 5) == "fuse.")
        return "a FUSE file system (" + std::string(type) +
               "), whose locks hold within this one mount";
    if (type == "nfs" || type == "nfs4") {
        if (findOption(options, "nolock", &value))
            return "NFS mounted nolock, whose locks hold on this machine only";
        // local_lock=flock keeps only flock(2) locks here; ours are fcntl locks.
        if (findOption(options, "local_lock", &value) && (value == "all" || value == "posix"))
            return "NFS mounted local_lock=" + value + ", whose locks hold on this machine only";
    }
    // The type is tested first, so nobrl counts only on an SMB mount.
    if ((type == "cifs" || type == "smb3") && findOption(options, "nobrl", &value))
        return "an SMB share mounted nobrl, whose locks hold on this machine only";
    return "";
}

std::string leaseKeptLocks(std::string_view type, std::string_view enableOplocks) {
    if (type != "cifs" && type != "smb3") return "";
    // Only the first character is compared, so a line end after the "Y" does no harm, and an empty
    // setting gives no reason.
    if (enableOplocks.substr(0, 1) != "Y" && enableOplocks.substr(0, 1) != "1") return "";
    return "an SMB share whose client asks for leases (cifs enable_oplocks=Y), under which it "
           "may keep its locks on this machine";
}
