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

// The same for an SMB mount (cifs, smb3) whose client asks its server for
// oplocks and leases (the cifs module's enable_oplocks, as /sys gives it:
// "Y" or "N").  Under a lease that lets it cache writes the client keeps
// its byte-range locks on this machine, and sends them to the server only
// when another client's open breaks the lease: a node on the server itself
// never meets them, and another client's test of the lock can take it for
// a moment, refusing the holder's writes.  A server that grants no leases
// (Samba's oplocks = no, smb2 leases = no) keeps every lock, which the
// client cannot tell.  Empty for other mounts and for any other value.
std::string leaseKeptLocks(std::string_view type, std::string_view enableOplocks);

// The same for the mount that holds the working directory (the current
// drive), as the host tells it.  On Windows: under Wine, the Linux mount
// that holds the directory's Unix path (a link inside that path other than
// the drive's own is not followed); on a network drive, "a network drive
// whose server enforces no byte-range locks" when the server grants a
// second opener the lock on a byte the first holds.  A share whose server
// keeps its clients' locks gets nothing; nor does a local disk.
std::string workingDirectoryLocalOnlyLocks();
