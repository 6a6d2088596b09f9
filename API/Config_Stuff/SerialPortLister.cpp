/*
 * Gathers port names from the tty entries in sysfs and from the port map's explicit entries, sorts
 * them, and appends those the caller's list lacks. The gathering works on a local vector, so an
 * exception during it leaves the caller's list unchanged, and names already in that list keep
 * their places.
 */
#include "API/Config_Stuff/SerialPortLister.h"

#include <algorithm>
#include <fstream>
#include <vector>

#include "API/Geometry/LogHub.h"
#include "API/Platform/Numbers.h"

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A legacy UART slot that the kernel lists without hardware reports type 0.
bool UartPresent(const std::filesystem::path& entry) {
    std::ifstream in(entry / "type");
    if (!in) return true;  // no type attribute: trust the device link
    std::string text;
    std::getline(in, text);
    auto type = platform::ParseInt(text);
    // Text that does not parse as a number counts as present too; only a parsed 0 hides the port.
    return !type || *type != 0;
}

// Sort key: "COMn" by number first, then everything else by name with
// embedded numbers compared as numbers.
struct PortOrder {
    // The first value is the group, the second the number: "COM12" gives {0, 12}, while "ttyUSB0"
    // and a bare "COM" give {1, 0} and sort after every numbered COM port.
    static std::pair<int, uint64_t> ComNumber(const std::string& name) {
        if (name.size() > 3 && (name[0] == 'C' || name[0] == 'c') && (name[1] == 'O' || name[1] == 'o') &&
            (name[2] == 'M' || name[2] == 'm'))
            if (auto n = platform::ParseUInt(name.substr(3))) return {0, *n};
        return {1, 0};
    }
    static bool NaturalLess(const std::string& a, const std::string& b) {
        size_t i = 0, j = 0;
        while (i < a.size() && j < b.size()) {
            if (isdigit(static_cast<unsigned char>(a[i])) && isdigit(static_cast<unsigned char>(b[j]))) {
                size_t i2 = i, j2 = j;
                while (i2 < a.size() && isdigit(static_cast<unsigned char>(a[i2]))) ++i2;
                while (j2 < b.size() && isdigit(static_cast<unsigned char>(b[j2]))) ++j2;
                // Whole digit runs are compared, so "ttyUSB2" comes before "ttyUSB10" because 2 is
                // less than 10. Eighteen digits always fit 64 bits; digits beyond that are
                // ignored.
                auto x = platform::ParseUInt(a.substr(i, std::min<size_t>(i2 - i, 18))).value_or(0);
                auto y = platform::ParseUInt(b.substr(j, std::min<size_t>(j2 - j, 18))).value_or(0);
                if (x != y) return x < y;
                i = i2;
                j = j2;
                continue;
            }
            if (a[i] != b[j]) return a[i] < b[j];
            ++i;
            ++j;
        }
        // One name has run out, and the one with less left goes first: "tty" before "tty1". Equal
        // names give false, as std::sort requires.
        return a.size() - i < b.size() - j;
    }
    bool operator()(const std::string& a, const std::string& b) const {
        auto ka = ComNumber(a), kb = ComNumber(b);
        if (ka.first != kb.first) return ka.first < kb.first;
        if (ka.first == 0 && ka.second != kb.second) return ka.second < kb.second;
        return NaturalLess(a, b);
    }
};

}  // namespace

// A null map falls back to the default one. Only the pointer is kept, so the map has to outlive
// the lister.
CCommPortLister::CCommPortLister(std::filesystem::path sysRoot, const platform::PortMap* portMap)
    : sysRoot_(std::move(sysRoot)), portMap_(portMap ? portMap : &platform::DefaultPortMap()) {}

void CCommPortLister::GetPortNames(CStringList& out) const {
    try {
        std::vector<std::string> names;
        std::error_code ec;
        const auto ttyClass = sysRoot_ / "sys" / "class" / "tty";
        // The error-code forms keep a missing or unreadable folder from throwing; the loop just
        // ends, and the port map entries are still looked at.
        for (std::filesystem::directory_iterator it(ttyClass, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string entry = it->path().filename().string();
            if (!StartsWith(entry, "ttyS") && !StartsWith(entry, "ttyUSB") && !StartsWith(entry, "ttyACM")) continue;
            std::error_code dec;
            if (!std::filesystem::exists(it->path() / "device", dec)) continue;
            if (StartsWith(entry, "ttyS") && !UartPresent(it->path())) continue;
            names.push_back(portMap_->NameForDevice("/dev/" + entry));
        }
        // Explicit mappings to a device that is there (pseudo-terminals, or
        // devices outside the tty class).
        for (const auto& [name, path] : portMap_->Entries()) {
            std::error_code dec;
            if (!path.empty() && std::filesystem::exists(path, dec)) names.push_back(name);
        }
        std::sort(names.begin(), names.end(), PortOrder());
        // The lookup runs against the growing list, so it also drops a name that both sources
        // supplied.
        for (const auto& n : names)
            if (out.IndexOf(n) < 0) out.Add(n);
    } catch (...) {
        // A port that cannot be looked at is only left out.
        AV_REPORT_EXCEPTION();
    }
}
