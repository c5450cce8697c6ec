// Which mounts keep their locks on one machine, from the type and options
// that mountinfo gives, and the report's line for them.
#include <gtest/gtest.h>

#include <string>

#include "platform/lock_reach.h"
#ifndef _WIN32
#include "platform/mountinfo.h"
#endif
#include "stats/stats_probe.h"

namespace {

TEST(PlatformLockReach, MountsWhoseLocksStayOnOneMachine) {
    struct Case {
        const char* type;
        const char* options;
        const char* words;  // "" where the locks reach the other machines
    } cases[] = {
        {"ext4", "rw,relatime,rw", ""},
        {"tmpfs", "rw", ""},
        {"fuseblk", "rw,user_id=0", ""},  // a local disk through FUSE
        {"fuse.sshfs", "rw,nosuid,rw,user_id=0",
         "a FUSE file system (fuse.sshfs), whose locks hold within this one mount"},
        {"fuse.smbnetfs", "rw",
         "a FUSE file system (fuse.smbnetfs), whose locks hold within this one mount"},
        {"fuse", "rw", "a FUSE file system (fuse), whose locks hold within this one mount"},
        {"nfs", "rw,relatime,rw,vers=3,hard,proto=tcp,local_lock=none", ""},
        {"nfs4", "rw,rw,vers=4.2,local_lock=none,addr=10.0.0.1", ""},
        {"nfs", "rw,rw,vers=3,nolock,local_lock=all",
         "NFS mounted nolock, whose locks hold on this machine only"},
        {"nfs", "rw,rw,vers=3,local_lock=all",
         "NFS mounted local_lock=all, whose locks hold on this machine only"},
        {"nfs4", "rw,rw,local_lock=posix",
         "NFS mounted local_lock=posix, whose locks hold on this machine only"},
        {"nfs", "rw,rw,local_lock=flock", ""},  // only flock(2) stays here; ours are fcntl locks
        {"nfs", "rw,nolocks", ""},              // no such option: not nolock
        {"cifs", "rw,rw,vers=3.1.1,cache=strict", ""},
        {"cifs", "rw,rw,nobrl",
         "an SMB share mounted nobrl, whose locks hold on this machine only"},
        {"ext4", "rw,nolock", ""},  // an option that means nothing to this file system
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.words, localOnlyLocks(c.type, c.options)) << c.type << " " << c.options;
}

TEST(PlatformLockReach, SmbClientsThatAskForLeases) {
    const std::string words =
        "an SMB share whose client asks for leases (cifs enable_oplocks=Y), under which it may "
        "keep its locks on this machine";
    struct Case {
        const char* type;
        const char* enableOplocks;  // as /sys/module/cifs/parameters/enable_oplocks reads
        bool warned;
    } cases[] = {
        {"cifs", "Y\n", true},  {"smb3", "Y\n", true},  {"cifs", "1\n", true},
        {"cifs", "N\n", false}, {"cifs", "", false},  // the module's parameter not there
        {"nfs4", "Y\n", false}, {"ext4", "Y\n", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.warned ? words : "", leaseKeptLocks(c.type, c.enableOplocks))
            << c.type << " " << c.enableOplocks;
    StatsFileProbe probe;
    probe.name = "callerlg.dat";
    probe.queried = true;
    probe.localOnlyLocks = leaseKeptLocks("cifs", "Y\n");
    EXPECT_EQ("Warning: callerlg.dat lies on " + words +
                  ": nodes on other machines may update it at the same time as this one\n",
              localLocksWarning(probe));
}

#ifndef _WIN32
// The mount table is Linux's own; the words for a mount's type and options
// are the same wherever the report is made.
TEST(PlatformLockReach, OptionsComeFromTheMountAndTheFileSystem) {
    const char mountinfo[] =
        "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "90 21 0:60 / /srv/board rw,nosuid,nodev shared:50 - nfs srv:/bbs "
        "rw,vers=3,nolock,local_lock=all,addr=10.0.0.1\n"
        "91 21 0:61 / /srv/ssh rw,nosuid - fuse.sshfs user@host:/bbs rw,user_id=0\n";
    MountEntry nfs = mountHolding(mountinfo, 0, 60, "/srv/board/node1");
    EXPECT_EQ("nfs", nfs.type);
    EXPECT_EQ("rw,nosuid,nodev,rw,vers=3,nolock,local_lock=all,addr=10.0.0.1", nfs.options);
    EXPECT_EQ("NFS mounted nolock, whose locks hold on this machine only",
              localOnlyLocks(nfs.type, nfs.options));
    MountEntry ssh = mountHolding(mountinfo, 0, 61, "/srv/ssh");
    EXPECT_EQ("fuse.sshfs", ssh.type);
    EXPECT_EQ("rw,nosuid,rw,user_id=0", ssh.options);
    EXPECT_EQ("rw,relatime,rw", mountHolding(mountinfo, 8, 1, "/home").options);
}
#endif

TEST(PlatformLockReach, TheReportSaysItOnceOrNotAtAll) {
    StatsFileProbe probe;
    probe.queried = true;
    probe.name = kShortStatsName;
    EXPECT_EQ("", localLocksWarning(probe));
    probe.localOnlyLocks = localOnlyLocks("fuse.sshfs", "rw");
    EXPECT_EQ(
        "Warning: callerlg.dat lies on a FUSE file system (fuse.sshfs), whose locks hold "
        "within this one mount: nodes on other machines may update it at the same time as "
        "this one\n",
        localLocksWarning(probe));
    probe.queried = false;
    EXPECT_EQ("", localLocksWarning(probe));
}

}  // namespace
