// Whether the locks DosOpen takes reach the openers on other machines.
//
// A node on another machine meets this machine's locks only where the file
// system carries them to the one place that decides: the kernel for a local
// disk, the server for an NFS mount with locking or an SMB share.  A FUSE
// client decides within its own mount, an NFS mount with nolock or
// local_lock within this machine: nodes elsewhere are not kept out there.
#pragma once

#include <string>
#include <string_view>

// In words, why locks in a mount of type (as mountinfo names it) with
// options (comma-separated) may stay on this machine: "a FUSE file system
// (fuse.sshfs), whose locks hold within this one mount".  Empty where they
// reach the other machines, or nothing says they do not.
std::string localOnlyLocks(std::string_view type, std::string_view options);

// The same for the mount that holds the working directory (the current
// drive), as the host tells it: empty on Windows, where a share's server
// keeps the share modes and locks of every client.
std::string workingDirectoryLocalOnlyLocks();
