// The file-system type of the working directory's mount, from fixed
// mountinfo text, and DosQueryFSAttach's buffer on this host.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/dos.h"
#include "platform/mountinfo.h"

namespace {

const char sample[] =
    "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "22 21 0:20 / /proc rw,nosuid shared:12 - proc proc rw\n"
    "23 21 0:21 / /dev/shm rw,nosuid,nodev shared:3 master:1 - tmpfs tmpfs rw\n"
    "30 21 8:2 / /home rw,relatime shared:20 - xfs /dev/sda2 rw\n"
    "31 30 8:2 /shared /home/board/nodes rw - xfs /dev/sda2 rw\n"
    "40 21 8:3 / /srv/my\\040board rw - hpfs /dev/sda3 rw\n"
    "41 21 0:50 / /srv/over rw - overlay overlay rw,lowerdir=/a\n"
    "42 41 0:51 / /srv/over rw - tmpfs tmpfs rw\n"
    "50 21 8:4 / /srv/no-optional rw - vfat /dev/sda4 rw\n"
    "70 21 0:45 / /srv/btrfs rw,relatime shared:40 - btrfs /dev/loop0 rw,subvol=/\n"
    "71 70 0:46 / /srv/btrfs/sub/tmp rw - tmpfs tmpfs rw\n"
    "garbage line\n"
    "60 21 x:y / /bad rw - ext2 /dev/x rw\n";

TEST(PlatformMountinfo, FindsTheMountHoldingTheDirectory) {
    struct Case {
        unsigned major;
        unsigned minor;
        const char* directory;
        const char* type;
    };
    const Case table[] = {
        {8, 1, "/var/pcb", "ext4"},
        {0, 20, "/proc/self", "proc"},
        {0, 21, "/dev/shm", "tmpfs"},  // optional fields before "-"
        {8, 2, "/home/board/nodes/3", "xfs"},
        {8, 2, "/home/sysop", "xfs"},
        {8, 3, "/srv/my board/node1", "hpfs"},  // \040 is a blank
        {8, 3, "/srv/my", "hpfs"},              // no prefix holds it: first line of the device
        {0, 51, "/srv/over/x", "tmpfs"},
        {0, 50, "/srv/over", "overlay"},
        {8, 4, "/srv/no-optional", "vfat"},
        // Devices no line names, as a btrfs subvolume's: the longest mount
        // point holding the directory.
        {0, 77, "/srv/btrfs", "btrfs"},
        {0, 78, "/srv/btrfs/sub/node1", "btrfs"},
        {0, 79, "/srv/btrfs/sub/tmpx", "btrfs"},  // not below /srv/btrfs/sub/tmp
        {0, 80, "/srv/btrfs/sub/tmp/x", "tmpfs"},
        {0, 81, "/srv/my board/node1", "hpfs"},
        {0, 82, "/srv/over/x", "tmpfs"},  // the later of two mounts at one point
        {8, 9, "/", "ext4"},
        {0, 0, "/bad", "ext4"},
        {0, 83, "relative/path", ""},  // no mount holds it
    };
    for (const Case& c : table)
        EXPECT_EQ(c.type, mountFileSystemType(sample, c.major, c.minor, c.directory))
            << c.major << ":" << c.minor << " " << c.directory;
}

TEST(PlatformMountinfo, LongestMountPointWinsAmongLinesOfOneDevice) {
    // One device mounted twice: at / and, bound, at /home/board.  Only the
    // type tells them apart in this made-up text.
    const char twice[] =
        "1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "2 1 8:1 /b /home/board rw - ext3 /dev/sda1 rw\n"
        "3 1 8:1 /c /home/boardroom rw - ext2 /dev/sda1 rw\n";
    EXPECT_EQ("ext3", mountFileSystemType(twice, 8, 1, "/home/board/node"));
    EXPECT_EQ("ext3", mountFileSystemType(twice, 8, 1, "/home/board"));
    EXPECT_EQ("ext2", mountFileSystemType(twice, 8, 1, "/home/boardroom"));
    EXPECT_EQ("ext4", mountFileSystemType(twice, 8, 1, "/home/boar"));
    EXPECT_EQ("", mountFileSystemType("", 8, 1, "/home/board"));  // nothing listed at all
}

struct Drive {
    Drive(const char* name, const char* directory) : name(name) { ::setenv(name, directory, 1); }
    ~Drive() { ::unsetenv(name); }
    const char* name;
};

// The mount named by its ID (statx's STATX_MNT_ID), field 1 of a line.
TEST(PlatformMountinfo, FindsTheMountByItsId) {
    const std::pair<std::uint64_t, const char*> table[] = {
        {21, "ext4"}, {31, "xfs"}, {41, "overlay"}, {42, "tmpfs"}, {50, "vfat"}, {71, "tmpfs"}};
    for (const auto& [id, type] : table) {
        SCOPED_TRACE(id);
        MountEntry entry;
        ASSERT_TRUE(mountWithId(sample, id, &entry));
        EXPECT_EQ(type, entry.type);
    }
    MountEntry entry;
    ASSERT_TRUE(mountWithId(sample, 23, &entry));
    EXPECT_EQ("rw,nosuid,nodev,rw", entry.options);  // the mount's, then the file system's
    for (std::uint64_t absent : {0u, 2u, 60u, 99u, 210u})
        EXPECT_FALSE(mountWithId(sample, absent, &entry));
}

// On this machine's own mounts the ID names the mount that device and real
// path name: the type and options are the same either way.
TEST(PlatformMountinfo, IdAndPathNameTheSameMount) {
    std::string mountinfo;
    {
        std::FILE* file = std::fopen("/proc/self/mountinfo", "r");
        ASSERT_NE(file, nullptr);
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            mountinfo.append(chunk, n);
        std::fclose(file);
    }
    for (const char* directory : {".", "/", "/proc", "/dev", "/dev/shm", "/tmp", "/sys"}) {
        SCOPED_TRACE(directory);
        struct statx sx;
        if (::statx(AT_FDCWD, directory, 0, STATX_MNT_ID, &sx) != 0) continue;
        if ((sx.stx_mask & STATX_MNT_ID) == 0) GTEST_SKIP() << "the kernel gives no mount ID";
        char* real = ::realpath(directory, nullptr);
        ASSERT_NE(real, nullptr);
        MountEntry byPath = mountHolding(mountinfo, sx.stx_dev_major, sx.stx_dev_minor, real);
        std::free(real);
        MountEntry byId;
        ASSERT_TRUE(mountWithId(mountinfo, sx.stx_mnt_id, &byId));
        EXPECT_EQ(byPath.type, byId.type);
        EXPECT_EQ(byPath.options, byId.options);
    }
}

std::uint16_t le16(const UCHAR* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

TEST(PlatformMountinfo, FSAttachFillsTheBufferForTheCurrentDrive) {
    ULONG drive = 0;
    ULONG map = 0;
    ASSERT_EQ(NO_ERROR, DosQueryCurrentDisk(&drive, &map));
    EXPECT_EQ(3u, drive);

    UCHAR buffer[792] = {};
    ULONG length = sizeof buffer;
    ASSERT_EQ(NO_ERROR, DosQueryFSAttach("C:", 0, FSAIL_QUERYNAME, buffer, &length));
    std::string name = fsqBufferFSDName(buffer, length);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(2u, le16(buffer + 2));
    EXPECT_EQ(0, std::memcmp(buffer + 8, "C:\0", 3));
    EXPECT_EQ(name.size(), le16(buffer + 4));
    EXPECT_EQ(0u, le16(buffer + 6));
    EXPECT_EQ(8u + 3u + name.size() + 1u, length);
    EXPECT_EQ(0, buffer[8 + 3 + name.size()]);

    // Checked against the kernel's own magic number where we know it.
    struct statfs fs;
    ASSERT_EQ(0, ::statfs(".", &fs));
    if (fs.f_type == 0xEF53) {
        EXPECT_EQ("ext", name.substr(0, 3));
    } else if (fs.f_type == 0x01021994) {
        EXPECT_EQ("tmpfs", name);
    } else if (fs.f_type == 0x794c7630) {
        EXPECT_EQ("overlay", name);
    }
}

TEST(PlatformMountinfo, FSAttachOtherDrivesAndRefusals) {
    Drive d("TALLYBACK_DRIVE_D", "/proc/self");
    Drive e("TALLYBACK_DRIVE_E", "/no/such/directory");
    UCHAR buffer[792] = {};
    ULONG length = sizeof buffer;
    ASSERT_EQ(NO_ERROR, DosQueryFSAttach("d:", 0, FSAIL_QUERYNAME, buffer, &length));
    EXPECT_STREQ("proc", fsqBufferFSDName(buffer, length));
    EXPECT_EQ(0, std::memcmp(buffer + 8, "D:\0", 3));

    for (const char* bad : {"E:", "C", "C:\\", "1:", ""}) {
        length = sizeof buffer;
        EXPECT_NE(NO_ERROR, DosQueryFSAttach(bad, 0, FSAIL_QUERYNAME, buffer, &length)) << bad;
    }
    length = 12;  // room for the drive name but not the driver name
    EXPECT_NE(NO_ERROR, DosQueryFSAttach("D:", 0, FSAIL_QUERYNAME, buffer, &length));
}

TEST(PlatformMountinfo, FSDNameOfMalformedBuffersIsEmpty) {
    const UCHAR good[] = {3, 0, 2, 0, 4, 0, 0, 0, 'C', ':', 0, 'H', 'P', 'F', 'S', 0};
    EXPECT_STREQ("HPFS", fsqBufferFSDName(good, sizeof good));
    EXPECT_STREQ("", fsqBufferFSDName(good, 15));  // its zero cut off
    EXPECT_STREQ("", fsqBufferFSDName(good, 7));
    const UCHAR longName[] = {3, 0, 200, 0, 4, 0, 0, 0, 'C', ':', 0, 'H', 'P', 'F', 'S', 0};
    EXPECT_STREQ("", fsqBufferFSDName(longName, sizeof longName));
    const UCHAR noZero[] = {3, 0, 2, 0, 4, 0, 0, 0, 'C', ':', 'x', 'H', 'P', 'F', 'S', 0};
    EXPECT_STREQ("", fsqBufferFSDName(noZero, sizeof noZero));
}

}  // namespace
