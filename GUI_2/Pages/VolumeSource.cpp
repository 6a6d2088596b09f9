/*
 * Turns the machine's mounted volumes into pick-list entries and turns a chosen entry name back
 * into its mount point. CStorageVolumeSource collects the volumes and asks sysfs whether each
 * device node is removable. DataDriveEntries keeps those that IsDataVolume accepts, then sorts and
 * numbers them. DataDriveMountPoint undoes the suffix, so both directions must share the same two
 * suffix constants.
 */
#include "GUI_2/Pages/VolumeSource.h"

#include <QStorageInfo>
#include <algorithm>
#include <fstream>
#include <system_error>

namespace {

constexpr const char* kRemovable = " -- REMOVABLE";
constexpr const char* kFixed = " -- FIXED DISK";

// compare() stops at the end of s, so a text shorter than the prefix is simply unequal and needs
// no length check.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool EndsWith(const std::string& s, const std::string& suffix) {
    // The length is checked first because the unsigned subtraction would wrap for a text shorter
    // than the suffix.
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// File systems that are never a data drive even on a device node.
bool SkippedType(const std::string& type) {
    static const char* const kSkipped[] = {"tmpfs", "ramfs",    "devtmpfs", "proc",  "sysfs",  "overlay",
                                           "squashfs", "iso9660", "udf",   "nfs",   "nfs4",   "cifs",
                                           "smbfs",  "smb3",     "9p",       "afs",   "ceph",   "autofs"};
    for (const char* t : kSkipped)
        if (type == t) return true;
    return StartsWith(type, "fuse.sshfs") || StartsWith(type, "nfs");
}

}  // namespace

bool IsRemovableBlockDevice(const std::string& device, const std::filesystem::path& sysRoot) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path node = device;
    // Links are followed only with the real sysfs; under another root the device name is used as
    // given. If the link cannot be resolved, the given name stays.
    if (sysRoot == "/sys") {
        // /dev/disk/by-uuid/... and the like are links to the node.
        const fs::path real = fs::canonical(node, ec);
        if (!ec) node = real;
    }
    const std::string name = node.filename().string();
    if (name.empty()) return false;
    // The entry under class/block is a link into the device tree. Its resolved path names the
    // parent disk and the bus, which the checks below depend on.
    fs::path dir = fs::canonical(sysRoot / "class" / "block" / name, ec);
    if (ec) return false;
    // A partition's directory lies inside its disk's directory, and the removable flag belongs to
    // the disk: for sdb1 the step goes up to sdb.
    if (fs::exists(dir / "partition", ec)) dir = dir.parent_path();
    std::ifstream flag(dir / "removable");
    char c = 0;
    if (flag >> c && c == '1') return true;
    // USB disks often report 0 in the flag, so a path through a USB bus counts as removable as
    // well.
    return dir.string().find("/usb") != std::string::npos;
}

std::vector<SVolumeInfo> CStorageVolumeSource::MountedVolumes() {
    std::vector<SVolumeInfo> out;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
        SVolumeInfo v;
        v.MountPoint = s.rootPath().toStdString();
        v.Device = s.device().toStdString();
        v.FileSystemType = s.fileSystemType().toStdString();
        v.Ready = s.isValid() && s.isReady();
        // The prefix test comes first, so pseudo and network file systems cause no sysfs lookup.
        v.Removable = StartsWith(v.Device, "/dev/") && IsRemovableBlockDevice(v.Device);
        out.push_back(std::move(v));
    }
    return out;
}

IVolumeSource& SystemVolumes() {
    // Created on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static CStorageVolumeSource source;
    return source;
}

bool IsDataVolume(const SVolumeInfo& v) {
    if (!v.Ready || v.MountPoint.empty()) return false;
    if (!StartsWith(v.Device, "/dev/")) return false;  // pseudo and network file systems
    if (StartsWith(v.Device, "/dev/sr") || StartsWith(v.Device, "/dev/loop")) return false;  // optical, images
    return !SkippedType(v.FileSystemType);
}

std::vector<std::string> DataDriveEntries(const std::vector<SVolumeInfo>& volumes) {
    std::vector<SVolumeInfo> kept;
    for (const SVolumeInfo& v : volumes)
        if (IsDataVolume(v)) kept.push_back(v);
    // The order is also needed by std::unique below, which only drops equal neighbours.
    std::sort(kept.begin(), kept.end(),
              [](const SVolumeInfo& a, const SVolumeInfo& b) { return a.MountPoint < b.MountPoint; });
    // One entry per mount point: a device mounted twice is still one drive
    // there, and the name must stay unique in the list.
    kept.erase(std::unique(kept.begin(), kept.end(),
                           [](const SVolumeInfo& a, const SVolumeInfo& b) { return a.MountPoint == b.MountPoint; }),
               kept.end());
    std::vector<std::string> entries;
    // The number is the position after filtering and sorting, so it can change when a drive is
    // plugged in or pulled.
    for (size_t i = 0; i < kept.size(); ++i)
        entries.push_back(kept[i].MountPoint + (kept[i].Removable ? kRemovable : kFixed) + "=" + std::to_string(i));
    return entries;
}

std::string DataDriveMountPoint(const std::string& name) {
    // The name must come without its "=" and number, or neither suffix matches. A suffix with
    // nothing before it is refused too.
    for (const std::string suffix : {kRemovable, kFixed})
        if (EndsWith(name, suffix) && name.size() > suffix.size()) return name.substr(0, name.size() - suffix.size());
    return {};
}
