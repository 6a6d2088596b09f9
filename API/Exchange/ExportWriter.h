#pragma once
// Writes one exchange text file of one job file: the job (".src" with its
// coverage, run lines, boundary and marked points), its parallel run lines
// (".src"), its boundary or its obstacles (".skm"). Every field comes from
// that job file: header, newest sundry and weather, bin 1's products (the
// newest record of each) and the section records the coverage is split by.
//
// A job that never had a fix (no zone) exports nothing. The file name's
// date is the job's start, else the day the job was made. A file of that
// name written by another job is kept and the new one takes the next free
// "_2", "_3" ...; the job's own earlier file is replaced (CExportOwners).
//
// The file is streamed to a temporary file in the export folder, synced and
// renamed over the old name, so a full or pulled stick never leaves a cut
// file where the last good export was; any failure removes the temporary
// file and is answered with a reason for the operator.
//
//   exchange::SExportOptions options;
//   options.UseUSUnits = globals.DisplayUnits != 0;
//   options.Picklists = &config.Picklists;
//   options.OnProgress = [&](uint32_t done, uint32_t total) { ... repaint ... };
//   exchange::SExportResult r = exchange::ExportJob(type, jobFile, baseFolder, options);
//   if (!r.Ok) { log r.Detail; show r.Error; }
//
// Runs on the calling thread (the progress page's timer); no Qt.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "API/Exchange/ExportFormats.h"
#include "API/Geometry/PrecisionTimer.h"
#include "API/Geometry/SectionLayout.h"
#include "API/JobPersist/JobPersistObjects.h"

class CJobReadEngine;
class CPicklists;
namespace platform {
class Clock;
}

namespace exchange {

class CExportFile;

struct SExportOptions {
    // The header's wind speed in mph instead of kph.
    bool UseUSUnits = false;
    // Unit names of the products' rates; null: the unit fields stay empty.
    const CPicklists* Picklists = nullptr;
    // Paces the progress calls; null: the system clock.
    const platform::Clock* Clock = nullptr;
    // Called (done, total) at most every kProgressIntervalMs while writing.
    std::function<void(uint32_t done, uint32_t total)> OnProgress;
    // The names of an EXP ALL in progress, or null for a single export.
    CExportBatch* Batch = nullptr;
};

struct SExportResult {
    bool Ok = false;
    // For the operator ("CANNOT CREATE THE EXPORT FOLDER", ...); empty on success.
    std::string Error;
    // For the log: the reason with paths and the system's text.
    std::string Detail;
    // The file written (also set when writing it failed).
    std::filesystem::path File;
};

class CExportWriter {
public:
    static constexpr int64_t kProgressIntervalMs = 200;

    // dataType: eExportDataType; baseFolder: where "AV_Exports" lies.
    CExportWriter(uint8_t dataType, std::filesystem::path jobFile, std::filesystem::path baseFolder,
                  SExportOptions options = {});
    ~CExportWriter();
    CExportWriter(const CExportWriter&) = delete;
    CExportWriter& operator=(const CExportWriter&) = delete;

    // Does the whole export once.
    SExportResult Run();

    // Records expected and line operations run so far (may pass Total).
    uint32_t GetTotal() const { return total_; }
    uint32_t GetDone() const { return done_; }

private:
    void CountRecords();
    void UpdateProgress();
    void LoadBinProducts();
    void LoadSectionLayouts();

    bool WriteJobFile(CExportFile& out);
    bool WriteRunLineFile(CExportFile& out);
    bool WriteBoundaryFile(CExportFile& out, const std::string& fileName);
    bool WriteObstacleFile(CExportFile& out, const std::string& fileName);
    std::string BuildSprayMapHeader();
    std::string BuildMapLine(const std::string& fileName);
    // The map and layer lines, then per vertex record (read by `next`) a
    // polygon line where the PolyId changes and the vertex line.
    template <class Record, class Next>
    bool WriteShapeFile(CExportFile& out, const std::string& fileName, const char* layer, const Record& record,
                        Next next, const std::function<std::string()>& polygonLine,
                        const std::function<std::string()>& vertexLine);
    // Writes every non-empty text of one group with a progress call after each.
    template <class Next>
    bool WriteGroup(CExportFile& out, Next next);

    // One line (or, for coverage, the lines of one record) per call; empty
    // when the group has no record left.
    std::string NextSprayLines();
    std::string NextRunLine();
    std::string NextPRunLine();
    std::string NextBoundaryPoint();
    std::string NextPoint();
    std::string NextLRunLine();
    std::string NextObstaclePoint();
    // First record of the group, then the next larger Id.
    bool ReadInGroup(CJobPersistObject& record);

    uint8_t dataType_;
    std::filesystem::path jobFile_;
    std::filesystem::path baseFolder_;
    SExportOptions options_;
    CPrecisionTimer stopwatch_;
    std::unique_ptr<CJobReadEngine> reader_;

    CJobData header_{1};
    CSundryData sundry_{1};
    CWeatherData weather_{1};
    CCoverageData coverage_{1};
    CRunLineData runLine_{1};
    CParRunLineData parRunLine_{1};
    CBoundaryData boundary_{1};
    CMPointData point_{1};
    CObstacleData obstacle_{1};
    // Bin 1's products 1-4, the newest record of each; null when absent.
    std::unique_ptr<CBinProdData> products_[4];
    std::map<uint32_t, SSectionLayout> layouts_;

    uint32_t total_ = 0;
    uint32_t done_ = 0;
    bool firstRecord_ = true;
};

// One export, as CExportWriter(...).Run().
SExportResult ExportJob(uint8_t dataType, const std::filesystem::path& jobFile, const std::filesystem::path& baseFolder,
                        const SExportOptions& options = {});

}  // namespace exchange
