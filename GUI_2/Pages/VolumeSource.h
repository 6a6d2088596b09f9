#pragma once
// The data drives the system menu offers for import and export: the mounted
// volumes of the machine, from a replaceable source so tests can plug and
// pull a stick.
//
//   IVolumeSource& volumes = env.Volumes ? *env.Volumes : SystemVolumes();
//   std::vector<std::string> entries = DataDriveEntries(volumes.MountedVolumes());
//   // {"/ -- FIXED DISK=0", "/media/stick -- REMOVABLE=1"}
//
// A data drive is a ready volume on a block device; pseudo, network, RAM and
// optical file systems are never offered. The stored setting is the name
// part of an entry (before the "=").
#include <filesystem>
#include <string>
#include <vector>

struct SVolumeInfo {
    std::string MountPoint;      // "/media/stick"
    std::string Device;          // "/dev/sdb1"; empty or a pseudo name for pseudo file systems
    std::string FileSystemType;  // "vfat", "ext4", "tmpfs", "nfs4" ...
    bool Ready = true;
    bool Removable = false;      // the disk reports removable, or sits on USB
};

class IVolumeSource {
public:
    virtual ~IVolumeSource() = default;
    // Every mounted volume, in any order.
    virtual std::vector<SVolumeInfo> MountedVolumes() = 0;
};

// The real source: QStorageInfo's mounted volumes, removable from sysfs.
class CStorageVolumeSource : public IVolumeSource {
public:
    std::vector<SVolumeInfo> MountedVolumes() override;
};

// The program's one real source (for environments whose source is empty).
IVolumeSource& SystemVolumes();

// True when the volume can hold exported or imported data.
bool IsDataVolume(const SVolumeInfo& volume);

// The pick-list entries: name " -- REMOVABLE" or " -- FIXED DISK", "=" and a
// running number from 0, in mount-point order.
std::vector<std::string> DataDriveEntries(const std::vector<SVolumeInfo>& volumes);

// The mount point of an entry name ("/media/stick -- REMOVABLE" ->
// "/media/stick"); empty for a name that is not an entry's.
std::string DataDriveMountPoint(const std::string& name);

// Whether the block device (for example "/dev/sdb1") is removable: the
// disk's "removable" flag is 1, or the disk sits on USB. sysRoot is "/sys"
// outside tests.
bool IsRemovableBlockDevice(const std::string& device, const std::filesystem::path& sysRoot = "/sys");
