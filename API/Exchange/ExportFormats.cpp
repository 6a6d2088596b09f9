#include "API/Exchange/ExportFormats.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "API/JobPersist/JobPersistObjects.h"

namespace exchange {

namespace {

std::tm LocalTime(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) local = std::tm{};
    return local;
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

const char* ExportNamePart(uint8_t dataType) {
    switch (dataType) {
        case eedt_JOB: return "_Job_";
        case eedt_RUNLINE: return "_Run_";
        case eedt_BOUNDARY: return "_Bnd_";
        case eedt_OBSTACLE: return "_Obs_";
        default: return "";
    }
}

const char* ExportExtension(uint8_t dataType) {
    switch (dataType) {
        case eedt_JOB:
        case eedt_RUNLINE: return ".src";
        case eedt_BOUNDARY:
        case eedt_OBSTACLE: return ".skm";
        default: return "";
    }
}

std::string CleanField(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

std::string SafeNamePart(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
    }
    return out;
}

std::string FormatSprayTime(int64_t seconds) {
    const std::tm t = LocalTime(seconds);
    const int hour = t.tm_hour < 12 ? t.tm_hour : t.tm_hour - 12;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d/%d/%d %d:%d:%d %s", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, hour,
                  t.tm_min, t.tm_sec, t.tm_hour < 12 ? "AM" : "PM");
    return buf;
}

std::string FormatPointDate(int64_t seconds) {
    const std::tm t = LocalTime(seconds);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d/%d/%d ", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
    return buf;
}

std::string FormatFileDate(int64_t seconds) {
    const std::tm t = LocalTime(seconds);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return buf;
}

std::string ExportFileName(const CJobData& header, uint8_t dataType) {
    const std::string part = ExportNamePart(dataType);
    if (part.empty()) return {};
    return SafeNamePart(header.FarmName) + "_" + SafeNamePart(header.FieldName) + "_" +
           SafeNamePart(header.ActivityName) + part + FormatFileDate(header.StartTime) + ExportExtension(dataType);
}

std::filesystem::path ExportFolderOf(const std::filesystem::path& base) { return base / kExportFolderName; }

namespace {

// True when `path` is `folder` or lies below it (whole components).
bool IsWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

// Normal form without a trailing separator ("/media/stick/" is "/media/stick").
std::filesystem::path Normal(const std::filesystem::path& p) {
    std::filesystem::path n = p.lexically_normal();
    if (n.has_relative_path() && !n.has_filename()) n = n.parent_path();
    return n;
}

}  // namespace

SExportBase ExportBaseFolder(const std::filesystem::path& dataRoot, const std::string& driveMountPoint,
                             const std::vector<std::string>& mountPoints) {
    if (driveMountPoint.empty() || mountPoints.empty()) return {dataRoot, {}};
    const std::filesystem::path root = Normal(dataRoot);
    const std::filesystem::path drive = Normal(driveMountPoint);
    // The data root's volume: the deepest mount point it lies under.
    std::filesystem::path rootVolume;
    bool driveMounted = false;
    for (const std::string& m : mountPoints) {
        const std::filesystem::path mount = Normal(m);
        if (mount == drive) driveMounted = true;
        if (IsWithin(root, mount) && std::distance(mount.begin(), mount.end()) >
                                         std::distance(rootVolume.begin(), rootVolume.end()))
            rootVolume = mount;
    }
    if (!driveMounted) return {{}, "THE DATA DRIVE IS NOT CONNECTED"};
    if (drive == rootVolume) return {dataRoot, {}};
    return {drive, {}};
}

std::string CExportBatch::Resolve(const std::string& name) const {
    if (!taken_.count(LowerAscii(name))) return name;
    const std::filesystem::path p(name);
    const std::string stem = p.stem().string();
    const std::string ext = p.extension().string();
    for (int n = 2;; ++n) {
        std::string candidate = stem + "_" + std::to_string(n) + ext;
        if (!taken_.count(LowerAscii(candidate))) return candidate;
    }
}

void CExportBatch::Take(const std::string& name) { taken_.insert(LowerAscii(name)); }

}  // namespace exchange
