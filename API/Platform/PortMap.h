#pragma once
// Stored port names ("COM1", "COM2", ...) are kept as the user chose them
// and resolved to device paths here. By default "COMn" is /dev/ttyS(n-1); an
// installation maps names elsewhere in "ports.map" under the data root (lines
// "COM3=/dev/ttyUSB0"), and a test maps them to pseudo-terminals.
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

class PortMap {
public:
    // Device path for a stored name; a name that is already a path
    // ("/dev/...") stands for itself. Empty when the name is not a port name.
    std::string Resolve(const std::string& name) const;
    // Adds or replaces one mapping.
    void Map(const std::string& name, const std::string& devicePath);
    void Unmap(const std::string& name);
    void Clear();
    // Reads "NAME=/dev/path" lines; '#' starts a comment. False when the
    // file exists but cannot be read. A missing file is no error.
    bool LoadFile(const std::filesystem::path& file);
    // The explicit mappings, by name.
    std::map<std::string, std::string> Entries() const;
    // The stored name under which a device path is offered to the user:
    // the mapped name when one maps to it, else "COMn" for /dev/ttyS(n-1),
    // else the path itself.
    std::string NameForDevice(const std::string& devicePath) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> map_;
};

// The process-wide map that links use unless handed another.
PortMap& DefaultPortMap();

}  // namespace platform
