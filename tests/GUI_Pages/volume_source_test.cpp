// The data drives offered for import and export: which mounted volumes are
// data drives, how they are named and numbered, the removable flag from a
// sysfs tree, and the real source on this machine.
#include <gtest/gtest.h>

#include <QStorageInfo>
#include <fstream>

#include "GUI_2/Pages/VolumeSource.h"
#include "tests/Support/TempDir.h"

namespace {

// Checks the rules for offering data drives against volume lists built by hand and a small sysfs
// tree in a temporary folder, so the results don't depend on the machine. The lists go through the
// filter that turns volumes into numbered entry names, and sample entry names go back to their
// mount points. The removable flag is worked out from the tree alone. The last test joins the real
// volume source to the same filter.
SVolumeInfo Volume(std::string mount, std::string device, std::string type, bool removable = false,
                   bool ready = true) {
    SVolumeInfo v;
    v.MountPoint = std::move(mount);
    v.Device = std::move(device);
    v.FileSystemType = std::move(type);
    v.Removable = removable;
    v.Ready = ready;
    return v;
}

}  // namespace

// The number after "=" is the place in the sorted result, not in the input: "/" is listed after
// the stick but sorts first and gets 0.
TEST(DataDrives, BlockVolumesInMountPointOrderWithoutPseudoNetworkRamOrOptical) {
    const std::vector<SVolumeInfo> volumes{
        Volume("/media/stick", "/dev/sdb1", "vfat", true),
        Volume("/run", "tmpfs", "tmpfs"),
        Volume("/srv/share", "server:/export", "nfs4"),
        Volume("/mnt/smb", "//server/share", "cifs"),
        Volume("/", "/dev/sda2", "ext4"),
        Volume("/dev/shm", "tmpfs", "tmpfs"),
        Volume("/proc", "proc", "proc"),
        Volume("/media/cdrom", "/dev/sr0", "iso9660", true),
        Volume("/media/card", "/dev/mmcblk0p1", "vfat", true, false),  // not ready
        Volume("/mnt/ram", "/dev/ram0", "ramfs"),
    };
    EXPECT_EQ(DataDriveEntries(volumes),
              (std::vector<std::string>{"/ -- FIXED DISK=0", "/media/stick -- REMOVABLE=1"}));
    EXPECT_TRUE(DataDriveEntries({}).empty());
    EXPECT_TRUE(DataDriveEntries({Volume("/run", "tmpfs", "tmpfs")}).empty());
}

TEST(DataDrives, TheMountPointOfAnEntryName) {
    EXPECT_EQ(DataDriveMountPoint("/media/stick -- REMOVABLE"), "/media/stick");
    EXPECT_EQ(DataDriveMountPoint("/ -- FIXED DISK"), "/");
    EXPECT_EQ(DataDriveMountPoint("E:\\ -- CDROM"), "");
    EXPECT_EQ(DataDriveMountPoint(""), "");
}

TEST(DataDrives, RemovableFromTheDiskFlagOrTheUsbBus) {
    namespace fs = std::filesystem;
    testsupport::TempDir sys;
    // sda: a fixed SATA disk; sdb: a stick on USB that reports removable 0;
    // mmcblk0: a card reader that reports removable 1.
    auto disk = [&](const std::string& devicePath, const std::string& disk, const std::string& part, char flag) {
        // The partition folder lies inside the disk's and has no removable file of its own, so for
        // sda2 the flag has to come from the parent.
        const fs::path d = sys.Path() / "devices" / devicePath / "block" / disk;
        fs::create_directories(d / part);
        std::ofstream(d / "removable") << flag << "\n";
        std::ofstream(d / part / "partition") << "1\n";
        fs::create_directories(sys.Path() / "class" / "block");
        // The bus shows only in the path the link leads to, so the links must be followed.
        fs::create_directory_symlink(d, sys.Path() / "class" / "block" / disk);
        fs::create_directory_symlink(d / part, sys.Path() / "class" / "block" / part);
    };
    disk("pci0000:00/ata1/host0", "sda", "sda2", '0');
    // The flag is 0, so only the usb1 part of the path can make this one removable.
    disk("pci0000:00/usb1/1-1/host6", "sdb", "sdb1", '0');
    disk("platform/mmc0", "mmcblk0", "mmcblk0p1", '1');

    EXPECT_FALSE(IsRemovableBlockDevice("/dev/sda2", sys.Path()));
    EXPECT_FALSE(IsRemovableBlockDevice("/dev/sda", sys.Path()));
    EXPECT_TRUE(IsRemovableBlockDevice("/dev/sdb1", sys.Path()));
    EXPECT_TRUE(IsRemovableBlockDevice("/dev/mmcblk0p1", sys.Path()));
    EXPECT_TRUE(IsRemovableBlockDevice("/dev/mmcblk0", sys.Path()));
    EXPECT_FALSE(IsRemovableBlockDevice("/dev/nvme9n1", sys.Path())) << "unknown device";
    EXPECT_FALSE(IsRemovableBlockDevice("", sys.Path()));
}

TEST(DataDrives, TheRealSourceListsTheVolumeOfTheDataRoot) {
    testsupport::TempDir root;
    const QStorageInfo here(QString::fromStdString(root.Path().string()));
    const std::string device = here.device().toStdString();
    // A temporary folder on tmpfs, for example, has no /dev/ device, and the filter would rightly
    // leave it out.
    if (device.rfind("/dev/", 0) != 0) GTEST_SKIP() << "the temp folder is not on a block device: " << device;
    const std::string mount = here.rootPath().toStdString();
    bool found = false;
    // The separator belongs to the prefix: with mount "/" alone, an entry for "/home" would match
    // too.
    for (const std::string& e : DataDriveEntries(SystemVolumes().MountedVolumes()))
        found = found || e.rfind(mount + " -- ", 0) == 0;
    EXPECT_TRUE(found) << mount;
}
