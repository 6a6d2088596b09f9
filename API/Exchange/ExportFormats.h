#pragma once
// The pieces of the exchange text files that do not need a job file: field
// and file-name cleaning, the date and time texts, the file names, and the
// names of one EXP ALL batch. Lines end with CR LF; numbers go through the
// locale-free helpers.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class CJobData;

namespace exchange {

// The values of the data-type pick list ("JOB=0" ... "OBSTACLE=3").
enum eExportDataType : uint8_t {
    eedt_JOB = 0,
    eedt_RUNLINE = 1,
    eedt_BOUNDARY = 2,
    eedt_OBSTACLE = 3,
};

inline constexpr const char* kLineEnd = "\r\n";
inline constexpr const char* kExportFolderName = "AV_Exports";

// "_Job_", "_Run_", "_Bnd_", "_Obs_"; empty for another type.
const char* ExportNamePart(uint8_t dataType);
// ".src" or ".skm"; empty for another type.
const char* ExportExtension(uint8_t dataType);

// A text field as written: a carriage return or line feed inside it (a
// comment typed over several lines) becomes one blank each, so every record
// stays on one line. Commas stay, as the format has no quoting.
std::string CleanField(std::string_view text);
// A rig name as a field: as CleanField, and a comma becomes a blank too
// (rigs were named before typed names were cleaned; a comma would add a
// field to the line).
std::string CleanNameField(std::string_view text);
// A farm, field or activity name as part of a file name: "/", "\", NUL and
// control characters become "_", so no name reaches outside the folder.
std::string SafeNamePart(std::string_view text);

// Local time of `seconds` since 1970 as "d/m/yyyy h:m:s AM" (hour of day
// below 12, else minus 12 and " PM"; no leading zeros).
std::string FormatSprayTime(int64_t seconds);
// Local date as "d/m/yyyy " (with the trailing blank).
std::string FormatPointDate(int64_t seconds);
// Local date as "yyyymmdd".
std::string FormatFileDate(int64_t seconds);

// The date of an export's name ("yyyymmdd"): the job's StartTime; a job
// that never applied has none, so the day it was made: its file's name
// ("yyyymmddhhnnss.QVJ"), else the file's last change.
std::string ExportDate(const CJobData& header, const std::filesystem::path& jobFile);

// farm "_" field "_" activity, name part, date, extension; the three names
// made safe. Empty for an unknown type.
std::string ExportFileName(const CJobData& header, uint8_t dataType, const std::string& date);

// The job's zone, or 0 when the job never had a fix to take it from.
int32_t KnownJobZone(const CJobData& header);

// The export folder under a base folder: base / "AV_Exports".
std::filesystem::path ExportFolderOf(const std::filesystem::path& base);

struct SExportBase {
    std::filesystem::path Folder;  // empty when Error is set
    std::string Error;             // for the operator
};
// Where "AV_Exports" goes: the data root when no data drive is set, when
// the drive is the data root's volume, or when the mounted volumes are not
// known; else the drive's mount point, which must be one of the mounted
// volumes (a pulled stick never turns into a folder on the system disk).
SExportBase ExportBaseFolder(const std::filesystem::path& dataRoot, const std::string& driveMountPoint,
                             const std::vector<std::string>& mountPoints);

// Which job wrote each file of an export folder, kept in a hidden list in
// that folder (one line each: file name, tab, the job's file name), so a
// re-export replaces its own file and never another job's. A file the list
// does not know (written before, or by another program) belongs to no job.
class CExportOwners {
public:
    static constexpr const char* kListName = ".export_owners";

    explicit CExportOwners(std::filesystem::path folder);
    // The job that wrote `name`; empty when unknown.
    std::string OwnerOf(const std::string& name) const;
    // Notes that `job` wrote `name` and saves the list (written whole and
    // renamed into place); entries whose file is gone are dropped.
    bool Set(const std::string& name, const std::string& job);

private:
    std::filesystem::path folder_;
    std::vector<std::pair<std::string, std::string>> entries_;
};

// The names written by one EXP ALL: a name written before in the batch gets
// "_2", "_3" ... before its extension, so two jobs of the same farm, field,
// activity and day keep both files. Names compare ignoring case (a stick's
// FAT file system does).
class CExportBatch {
public:
    // The name to write for `name` (itself when not taken yet).
    std::string Resolve(const std::string& name) const;
    // The first of `name`, then stem "_2", "_3" ... that `free` accepts and
    // this batch has not written.
    template <class Free>
    std::string Resolve(const std::string& name, Free free) const {
        for (int n = 1;; ++n) {
            const std::string candidate = Numbered(name, n);
            if (!IsTaken(candidate) && free(candidate)) return candidate;
        }
    }
    // Marks a name as written.
    void Take(const std::string& name);
    size_t Count() const { return taken_.size(); }

private:
    static std::string Numbered(const std::string& name, int n);
    bool IsTaken(const std::string& name) const;

    std::set<std::string> taken_;
};

}  // namespace exchange
