/*
 * Turns job data into export file names and field texts, picks the folder to export to, and keeps
 * the names apart. A batch remembers the names taken during one run, while the owners list is a
 * tab-separated file in the folder that records which job each export came from. Both compare
 * names without regard to ASCII case, and the list is rewritten through CExportFile, so a failed
 * save leaves the old list in place.
 */
#include "API/Exchange/ExportFormats.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "API/Exchange/ExportFile.h"

#include "API/JobPersist/JobPersistObjects.h"

namespace exchange {

namespace {

std::tm LocalTime(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    std::tm local{};
    // A time that cannot be converted gives an all-zero tm, which FormatFileDate prints as
    // "19000100".
    if (!localtime_r(&t, &local)) local = std::tm{};
    return local;
}

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    // The cast matters because tolower is undefined for negative char values, which UTF-8 bytes
    // can be.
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
    // Each character is replaced singly, so a CR LF pair becomes two spaces and the length stays
    // the same.
    return out;
}

std::string CleanNameField(std::string_view text) {
    std::string out = CleanField(text);
    std::replace(out.begin(), out.end(), ',', ' ');
    return out;
}

std::string SafeNamePart(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        // A slash would otherwise split the name into folders: "A/B" becomes "A_B". Bytes from
        // 0x80 up pass unchanged, which keeps UTF-8 letters whole.
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) c = '_';
    }
    return out;
}

std::string FormatSprayTime(int64_t seconds) {
    const std::tm t = LocalTime(seconds);
    // Twelve o'clock is written as hour 0 and nothing is padded: 12:05:09 gives "0:5:9 PM", and
    // midnight gives "0:0:0 AM".
    const int hour = t.tm_hour < 12 ? t.tm_hour : t.tm_hour - 12;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d/%d/%d %d:%d:%d %s", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, hour,
                  t.tm_min, t.tm_sec, t.tm_hour < 12 ? "AM" : "PM");
    return buf;
}

std::string FormatPointDate(int64_t seconds) {
    const std::tm t = LocalTime(seconds);
    char buf[32];
    // The trailing space is part of the result, as in "5/3/2024 ".
    std::snprintf(buf, sizeof buf, "%d/%d/%d ", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900);
    return buf;
}

std::string FormatFileDate(int64_t seconds) {
    const std::tm t = LocalTime(seconds);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return buf;
}

std::string ExportDate(const CJobData& header, const std::filesystem::path& jobFile) {
    if (header.StartTime != 0) return FormatFileDate(header.StartTime);
    const std::string stem = jobFile.filename().string();
    // The start time comes first, then a date leading the file name, then the file's change time.
    // "20240315_x" yields month 3 and day 15 and is accepted; "20241399" fails on month 13 and
    // falls through. The digit test also ensures that stoi cannot throw.
    if (stem.size() >= 8 && std::all_of(stem.begin(), stem.begin() + 8, [](char c) { return c >= '0' && c <= '9'; })) {
        const int month = std::stoi(stem.substr(4, 2));
        const int day = std::stoi(stem.substr(6, 2));
        if (month >= 1 && month <= 12 && day >= 1 && day <= 31) return stem.substr(0, 8);
    }
    std::error_code ec;
    const auto changed = std::filesystem::last_write_time(jobFile, ec);
    if (ec) return FormatFileDate(0);
    const auto system = std::chrono::file_clock::to_sys(changed);
    return FormatFileDate(std::chrono::duration_cast<std::chrono::seconds>(system.time_since_epoch()).count());
}

std::string ExportFileName(const CJobData& header, uint8_t dataType, const std::string& date) {
    const std::string part = ExportNamePart(dataType);
    // An unknown data type has no name part, so the whole name comes back empty.
    if (part.empty()) return {};
    return SafeNamePart(header.FarmName) + "_" + SafeNamePart(header.FieldName) + "_" +
           SafeNamePart(header.ActivityName) + part + date + ExportExtension(dataType);
}

int32_t KnownJobZone(const CJobData& header) {
    if (header.Zone < 1 || header.Zone > 60) return 0;
    // Zone 1 without the zone-set flag is the header's reset value, not a fix.
    if (header.ResI1 == 0 && header.Zone == 1) return 0;
    return header.Zone;
}

std::filesystem::path ExportFolderOf(const std::filesystem::path& base) { return base / kExportFolderName; }

namespace {

// True when `path` is `folder` or lies below it (whole components).
bool IsWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // Comparing components rather than characters keeps "/media/stick2" out of "/media/stick". An
    // empty folder contains every path.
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
    // Without a drive or a mount list there is nothing to check against, so the data root is used
    // as it stands.
    if (driveMountPoint.empty() || mountPoints.empty()) return {dataRoot, {}};
    const std::filesystem::path root = Normal(dataRoot);
    const std::filesystem::path drive = Normal(driveMountPoint);
    // The data root's volume: the deepest mount point it lies under.
    std::filesystem::path rootVolume;
    bool driveMounted = false;
    for (const std::string& m : mountPoints) {
        const std::filesystem::path mount = Normal(m);
        if (mount == drive) driveMounted = true;
        // For a root of /media/stick/data, the mount "/" has one component and "/media/stick" has
        // three, so the latter wins whatever the order of the list.
        if (IsWithin(root, mount) && std::distance(mount.begin(), mount.end()) >
                                         std::distance(rootVolume.begin(), rootVolume.end()))
            rootVolume = mount;
    }
    if (!driveMounted) return {{}, "THE DATA DRIVE IS NOT CONNECTED"};
    // If the data root already lies on the chosen drive, exports stay beside the data; otherwise
    // they go to the top of the drive.
    if (drive == rootVolume) return {dataRoot, {}};
    return {drive, {}};
}

std::string CExportBatch::Numbered(const std::string& name, int n) {
    // The first use keeps the plain name. After that the number goes before the extension: "A.src"
    // with 2 becomes "A_2.src".
    if (n <= 1) return name;
    const std::filesystem::path p(name);
    return p.stem().string() + "_" + std::to_string(n) + p.extension().string();
}

bool CExportBatch::IsTaken(const std::string& name) const { return taken_.count(LowerAscii(name)) != 0; }

std::string CExportBatch::Resolve(const std::string& name) const {
    return Resolve(name, [](const std::string&) { return true; });
}

CExportOwners::CExportOwners(std::filesystem::path folder) : folder_(std::move(folder)) {
    // A list that does not exist yet fails the first getline and leaves no entries.
    std::ifstream in(folder_ / kListName, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t tab = line.find('\t');
        // The first tab separates name from job; a line with either side empty is skipped.
        if (tab == std::string::npos || tab == 0 || tab + 1 == line.size()) continue;
        entries_.emplace_back(line.substr(0, tab), line.substr(tab + 1));
    }
}

std::string CExportOwners::OwnerOf(const std::string& name) const {
    const std::string key = LowerAscii(name);
    // Searched from the end, so the later of two lines for one name wins.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (LowerAscii(it->first) == key) return it->second;
    return {};
}

bool CExportOwners::Set(const std::string& name, const std::string& job) {
    // Tabs and line breaks delimit the list, so a name or job holding one is refused before
    // anything changes.
    auto plain = [](const std::string& t) { return t.find_first_of("\t\r\n") == std::string::npos; };
    if (name.empty() || job.empty() || !plain(name) || !plain(job)) return false;
    const std::string key = LowerAscii(name);
    std::vector<std::pair<std::string, std::string>> kept;
    std::error_code ec;
    // Drops the old entry for this name and those whose file is gone, so the list does not grow
    // without end. With ec, exists reports an error as false instead of throwing.
    for (auto& e : entries_)
        if (LowerAscii(e.first) != key && std::filesystem::exists(folder_ / e.first, ec)) kept.push_back(std::move(e));
    kept.emplace_back(name, job);
    entries_ = std::move(kept);
    CExportFile out(folder_ / kListName);
    if (!out.Open()) return false;
    // Write results can be ignored here because a failure is latched and makes Commit return
    // false.
    for (const auto& e : entries_) out.Write(e.first + "\t" + e.second + "\n");
    return out.Commit();
}

// Stored in lower case to match the lookup in IsTaken: after "Farm.src", "FARM.SRC" counts as
// taken too.
void CExportBatch::Take(const std::string& name) { taken_.insert(LowerAscii(name)); }

}  // namespace exchange
