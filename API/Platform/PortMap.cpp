/*
 * Translates stored port names to device paths and back, with one mutex over a table keyed by
 * trimmed, upper-case names. LoadFile and direct Map calls fill the table; Resolve and
 * NameForDevice look there first and then fall back to the numbering rule. The mutex is not
 * recursive, so no method calls another that locks while it holds the lock itself.
 */
#include "API/Platform/PortMap.h"

#include <cctype>
#include <fstream>

#include "API/Platform/Numbers.h"

namespace platform {

namespace {

std::string Upper(std::string s) {
    // toupper is undefined for negative values, which a plain char can hold; hence the cast.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string TrimmedPortText(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

}  // namespace

std::string PortMap::Resolve(const std::string& name) const {
    if (name.empty()) return {};
    if (name.front() == '/') return name;
    const std::string key = Upper(TrimmedPortText(name));
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = map_.find(key);
        if (it != map_.end()) return it->second;
    }
    // "COM3" yields 3 and so /dev/ttyS2, while "COM0" and "COM257" fall outside the range and give
    // an empty result.
    if (key.size() > 3 && key.compare(0, 3, "COM") == 0) {
        auto n = ParseUInt(std::string_view(key).substr(3));
        if (n && *n >= 1 && *n <= 256) return "/dev/ttyS" + FormatUInt(*n - 1);
    }
    return {};
}

void PortMap::Map(const std::string& name, const std::string& devicePath) {
    std::lock_guard<std::mutex> lock(mutex_);
    map_[Upper(TrimmedPortText(name))] = devicePath;
}

void PortMap::Unmap(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    map_.erase(Upper(TrimmedPortText(name)));
}

void PortMap::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    map_.clear();
}

bool PortMap::LoadFile(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return true;
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        // The comment goes first, so an '=' behind a '#' does not count and a path cannot contain
        // '#'.
        auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string name = TrimmedPortText(line.substr(0, eq));
        std::string path = TrimmedPortText(line.substr(eq + 1));
        // Map locks for each line, so LoadFile must not hold the mutex. Entries already present
        // stay, and a later line for the same name wins.
        if (!name.empty() && !path.empty()) Map(name, path);
    }
    return true;
}

std::map<std::string, std::string> PortMap::Entries() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return map_;
}

std::string PortMap::NameForDevice(const std::string& devicePath) const {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // When several names map to one path, the first in sorted order is returned.
        for (const auto& [name, path] : map_)
            if (path == devicePath) return name;
    }
    const std::string prefix = "/dev/ttyS";
    if (devicePath.compare(0, prefix.size(), prefix) == 0) {
        auto n = ParseUInt(std::string_view(devicePath).substr(prefix.size()));
        if (n) {
            // The reverse of the step in Resolve: /dev/ttyS2 becomes "COM3".
            std::string name = "COM" + FormatUInt(*n + 1);
            std::lock_guard<std::mutex> lock(mutex_);
            // A name mapped elsewhere no longer means this device.
            if (map_.find(name) == map_.end()) return name;
        }
    }
    return devicePath;
}

PortMap& DefaultPortMap() {
    static PortMap map;
    return map;
}

}  // namespace platform
