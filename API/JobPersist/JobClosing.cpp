#include "API/JobPersist/JobClosing.h"

#include <sqlite3.h>

#include <cmath>
#include <mutex>
#include <optional>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/CoverageLine.h"
#include "API/Geometry/LogHub.h"
#include "API/Geometry/Polygon.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/JobReader.h"
#include "API/JobPersist/JobShapes.h"
#include "API/JobPersist/WorkCollection.h"
#include "API/Platform/Numbers.h"

bool JobListHoldsAreas(CConfigParams& config) {
    const CJobsHistory* record = config.CurrentJobsHistory;
    if (!record || !config.Db) return false;
    bool same = false;
    config.Db->Query(DBSql{"SELECT BoundaryArea, AreaCovered FROM JobsHistories WHERE Id=?;", {int64_t{record->Id}}},
                     [&](const DBRow& row) {
                         same = !row.IsNull(0) && !row.IsNull(1) && row.Double(0) == record->BoundaryArea &&
                                row.Double(1) == record->AreaCovered;
                         return false;
                     });
    return same;
}

bool RigHasOwnBins(const CRigParams* rig) {
    const int32_t type = rig != nullptr ? rig->ControlType.load() : 0;
    return type == ect_VRC_8000 || type == ect_VRC_8500;
}

bool FileAppliedVolume(CWorkCollection& work, CJobCollection& job, CJobStoreHolder* store, const CRigParams* rig) {
    auto& tree = job.CoverageRecords;
    CCoverageData copy;
    {
        std::lock_guard<std::recursive_mutex> g(tree.GetLock());
        auto* newest = tree.GetLast();
        if (newest == nullptr || newest->data == nullptr) {
            for (int bin = 0; bin < 4; ++bin)
                if (work.GetAppliedVolume(bin) != 0.0) return false;
            return true;
        }
        // Only what came up to the last fix was applied on the newest
        // record's strip; what the controllers reported after it (the
        // receiver gone, the file ended) is in the tank but on no known
        // ground, so it is logged, not filed.
        double volume[4] = {};
        double afterFix[4] = {};
        bool any = false, anyAfter = false;
        for (int bin = 0; bin < 4; ++bin) {
            volume[bin] = work.TakeAppliedVolumeToFix(bin, afterFix[bin]);
            any = any || volume[bin] != 0.0;
            anyAfter = anyAfter || afterFix[bin] != 0.0;
        }
        if (anyAfter) {
            std::string text = "Closing the job: product reported after the last fix is not filed as applied ground:";
            for (int bin = 0; bin < 4; ++bin)
                if (afterFix[bin] != 0.0) text += " bin " + std::to_string(bin + 1) + " " + platform::FormatFixed(afterFix[bin], 3);
            WriteToLogFile(text);
        }
        if (!any) return true;
        if (!RigHasOwnBins(rig)) volume[1] = volume[2] = volume[3] = volume[0];
        CCoverageData& record = *newest->data;
        // All read before any is set: bins 2 to 4 may still repeat bin 1.
        float sum[4];
        for (int bin = 0; bin < 4; ++bin) sum[bin] = static_cast<float>(record.GetBinVolUsed(bin + 1) + volume[bin]);
        for (int bin = 0; bin < 4; ++bin) record.SetBinVolUsed(bin + 1, sum[bin]);
        copy = record;
    }
    // The store is asked outside the tree's lock: its thread takes the
    // tree's lock while loading a job under its own.
    if (store && store->IsOpen()) store->Update(&copy);
    return true;
}

namespace {

template <class Record>
void CopyBins(const Record& controller, CJobCollection& job, CWorkCollection& work, CJobStoreHolder* store) {
    for (int n = 1; n <= 4; ++n) {
        const auto* bin = controller.GetBin(n);
        if (!bin) continue;
        CBinData copy;
        {
            std::lock_guard<std::recursive_mutex> g(work.GetLock());
            CBinData* record = job.FindBinData(n);
            if (!record) continue;
            record->Weight = bin->BinWeight.load();
            record->Area = bin->BinArea.load();
            record->LoadArea = controller.LoadArea.load();
            copy = *record;
        }
        if (store && store->IsOpen()) store->Update(&copy);
    }
}

}  // namespace

void CopyControllerBinsToJob(const CRigParams& rig, CJobCollection& job, CWorkCollection& work,
                             CJobStoreHolder* store) {
    const int32_t type = rig.ControlType.load();
    if (type == ect_VRC_8000) CopyBins(rig.VRC8000Params, job, work, store);
    else if (type == ect_VRC_8500) CopyBins(rig.VRC8500Params, job, work, store);
}

namespace {

// The boundary area (ha) of the job file's polygons. False when the file
// cannot be read.
bool ReadFileBoundaryArea(CJobReadEngine& reader, double& boundaryHa) {
    double squareMetres = 0.0;
    CPolygon polygon;
    bool any = false;
    auto finish = [&] {
        if (any) squareMetres += polygon.GetArea();
    };
    CBoundaryData row;
    for (bool more = reader.ReadFirst(&row); more; more = reader.ReadNext(&row)) {
        if (!any || row.PolyId != polygon.Id) {
            finish();
            polygon = CPolygon(row.PolyId);
            any = true;
        }
        polygon.AddVertex(static_cast<int32_t>(row.Id), CPoint(row.Easting, row.Northing));
    }
    finish();
    if (reader.ReadFailed()) return false;
    boundaryHa = squareMetres * 0.0001;
    return true;
}

CCoverageLine LineOfRow(const CCoverageData& row) {
    CCoverageLine line(row.LEasting, row.LNorthing, row.REasting, row.RNorthing);
    line.SectionDataId = static_cast<uint32_t>(row.SectionsId);
    line.SectionMask = static_cast<uint16_t>(row.SectionsStatus);
    return line;
}

// A run's start marker: no section on, both ends the marker's distance
// behind the run's first line (the same fix moved back along the heading;
// lines of a run lie the rig's minimum coverage distance apart).
bool IsStartMarkerOf(const CCoverageData& marker, const CCoverageData& first) {
    if (marker.SectionsStatus != 0) return false;
    const auto back = [](double x0, double y0, double x1, double y1) {
        return std::abs(CPoint(x0, y0).DistanceTo(CPoint(x1, y1)) - kCoverageStartMarkerBack) < 1e-4;
    };
    return back(marker.LEasting, marker.LNorthing, first.LEasting, first.LNorthing) &&
           back(marker.REasting, marker.RNorthing, first.REasting, first.RNorthing);
}

// The file's header takes the area, written as the store writes it (a
// number of eight decimals); coveredHa becomes the value the file then holds.
bool WriteHeaderArea(const std::filesystem::path& file, double& coveredHa, std::string& why) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        why = db ? sqlite3_errmsg(db) : "it cannot be opened";
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, CJobReadEngine::kBusyTimeoutMs);
    bool ok = false;
    {
        CJobStatements statements(db);
        CJobData header(1);
        ok = header.Read(statements) && header.WasRowRead();
        if (ok) {
            header.AreaCovered = coveredHa;
            ok = header.Update(statements) && header.Read(statements);
            if (ok) coveredHa = header.AreaCovered;
        }
        if (!ok) why = header.WasRowRead() ? sqlite3_errmsg(db) : "the file has no header row";
    }
    sqlite3_close(db);
    return ok;
}

}  // namespace

bool ReadCoveredAreaOfRows(const std::filesystem::path& file, const ISectionLayoutSource& layouts, double& coveredHa) {
    CJobReadEngine reader(file);
    if (!reader.IsOpen()) return false;
    double area = 0.0;
    CCoverageData previous, row;
    bool havePrevious = false;
    for (bool more = reader.ReadFirst(&row); more; more = reader.ReadNext(&row)) {
        // The kernel measured each line from the line recorded just before
        // it; a row whose predecessor the file lacks has no strip to count.
        if (havePrevious && previous.Id + 1 == row.Id && !IsStartMarkerOf(previous, row))
            area += CoverageStripArea(LineOfRow(previous), LineOfRow(row), layouts);
        previous = row;
        havePrevious = true;
    }
    if (reader.ReadFailed()) return false;
    coveredHa = area;
    return true;
}

namespace {

bool LacksRecords(const SJobStoreHealth& health) { return health.LostRecords > 0 || health.LostWrites > 0; }

// A store that could not write every record leaves a header that counted
// ground the file does not hold: the job takes the area of the rows the
// file holds, in the file's header and in memory. False when the file
// cannot be read (the job keeps its areas).
bool SettleFileAreas(const std::filesystem::path& file, CJobCollection& job, double& boundaryHa, double& coveredHa) {
    {
        CJobReadEngine reader(file);
        if (!reader.IsOpen() || !ReadFileBoundaryArea(reader, boundaryHa)) return false;
    }
    if (!ReadCoveredAreaOfRows(file, job, coveredHa)) return false;
    std::string why;
    if (!WriteHeaderArea(file, coveredHa, why))
        WriteToLogFile("Closing the job: the header's area could not be set to the " + platform::FormatFixed(coveredHa, 4) +
                       " ha the file's rows cover: " + why);
    job.JobHeader.AreaCovered = coveredHa;
    return true;
}

// The log, and the driver when records are missing: what the job file
// lacks and which area the job now has.
void TellRecordsLost(CConfigParams* config, const SJobStoreHealth& health, double heldHa, const double* fileHa) {
    const std::string count = platform::FormatUInt(health.LostRecords);
    WriteToLogFile("Closing the job: the job file lacks " + count + " records (" + health.LastFailure + "); " +
                   (fileHa ? "the job takes the area its rows cover, " + platform::FormatFixed(*fileHa, 4) +
                                 " ha (the run counted " + platform::FormatFixed(heldHa, 4) + " ha)"
                           : std::string("the file cannot be read back; the job and the job list keep their areas")));
    // The driver is sent to the log only where it took the details.
    const bool logged = LogTookLastLine();
    if (!config || health.LostRecords == 0) return;
    config->TellOperator(eUserMessageKind::JobRecordsLost,
                         "THE JOB FILE LACKS " + count +
                             " RECORDS OF THIS JOB: THEY COULD NOT BE WRITTEN (A FULL DATA DRIVE, OR ANOTHER PROGRAM "
                             "USING THE JOB FILE). " +
                             (fileHa ? "THE JOB'S AREA IS NOW THE AREA THE FILE HOLDS. " : "") +
                             (logged ? "DETAILS ARE IN THE LOG." : ""));
}

// The job list takes the job's areas, or the file's own when the store
// could not write everything the job holds.
SJobHistorySave RecordClosedJobAreas(CConfigParams& config, const CJobCollection& job, const SJobStoreHealth& health,
                                     bool fileAreasRead, double boundaryHa, double coveredHa) {
    if (!LacksRecords(health)) return RecordJobAreas(config, job);
    if (!fileAreasRead) return {};
    return RecordJobAreaValues(config, boundaryHa, coveredHa);
}

// The job list's current record is the one of the job's file: another
// (the last job's, while a new one loads) keeps its areas.
bool ListsTheJobFile(const CConfigParams& config, const std::string& fileName) {
    const CJobsHistory* listed = config.CurrentJobsHistory;
    if (!listed) return false;
    if (JobFileNamePart(listed->FilePathName) == fileName) return true;
    WriteToLogFile("Closing the job: the job list's current record names " + listed->FilePathName +
                   ", not the job's file " + fileName + "; it keeps its areas");
    return false;
}

}  // namespace

SJobCloseResult CloseJob(const SJobClose& close) {
    SJobCloseResult result;
    if (!close.Work || !close.Job) return result;
    CWorkCollection& work = *close.Work;
    CJobCollection& job = *close.Job;
    CJobStoreHolder* store = close.Store;

    // A job is open only while its store holds it loaded; a failed or
    // unfinished load, or a job closed before, leaves nothing to record.
    const bool jobOpen = store && store->IsOpen() && store->IsInitialised() && !store->HasFailed();
    const std::string fileName = jobOpen ? store->GetFileName() : std::string();
    const std::filesystem::path filePath = jobOpen ? store->GetFilePath() : std::filesystem::path();

    result.VolumeFiled = FileAppliedVolume(work, job, store, close.Rig);
    if (!result.VolumeFiled) WriteToLogFile("Closing the job: product was applied but the job has no coverage record to hold it");
    if (close.Rig) CopyControllerBinsToJob(*close.Rig, job, work, store);
    if (close.BeforeStoreStops) close.BeforeStoreStops();
    result.StoreRan = store && store->IsOpen();
    if (result.StoreRan) {
        store->Stop();  // writes what is queued and commits
        result.StoreHealth = store->GetStoppedHealth();
    }

    // The job's own areas: the kernel no longer changes them. A boundary
    // still being recorded ends here, as the job will reopen with it.
    double boundaryHa = 0.0, coveredHa = 0.0;
    const double heldHa = job.JobHeader.AreaCovered;
    const bool lacks = jobOpen && result.StoreRan && LacksRecords(result.StoreHealth);
    const bool fileAreasRead = lacks && SettleFileAreas(filePath, job, boundaryHa, coveredHa);
    if (lacks) TellRecordsLost(close.Config, result.StoreHealth, heldHa, fileAreasRead ? &coveredHa : nullptr);
    job.PublishCoveredArea(job.JobHeader.AreaCovered);
    FinishBoundaryRecording(work, job);
    if (!close.Config) return result;
    if (!jobOpen || !ListsTheJobFile(*close.Config, fileName)) return result;
    {
        // Another program reading the configuration is waited for, as the
        // configuration's save at the end waits for it.
        std::optional<DBBusyWait> wait;
        if (close.Config->Db) wait.emplace(*close.Config->Db, close.Config->BusyWaitMs());
        result.Areas = RecordClosedJobAreas(*close.Config, job, result.StoreHealth, fileAreasRead, boundaryHa, coveredHa);
    }
    if (result.Areas.Changed && !result.Areas.Saved)
        WriteToLogFile("Closing the job: the job list's record was not saved: " + result.Areas.Failure);

    const CJobsHistory* history = close.Config->CurrentJobsHistory;
    if (result.StoreRan && history && close.DrawPicture) {
        const std::filesystem::path file = ResolveJobFile(close.Config->DataRoot(), history->FilePathName);
        if (!file.empty()) close.DrawPicture(file);
    }
    return result;
}
