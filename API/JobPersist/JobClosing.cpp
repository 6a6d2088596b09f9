#include "API/JobPersist/JobClosing.h"

#include <mutex>
#include <optional>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/Config_Stuff/RigParams.h"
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

// The areas the job file holds: the header's covered area and the boundary
// polygons of its rows (every one finished by then). False when the file
// cannot be read.
bool ReadFileAreas(const std::filesystem::path& file, double& boundaryHa, double& coveredHa) {
    CJobReadEngine reader(file);
    if (!reader.IsOpen()) return false;  // one read transaction: a consistent file
    CJobData header(1);
    if (!reader.Read(&header)) return false;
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
    coveredHa = header.AreaCovered;
    return true;
}

// The job list takes the job's areas, or the file's own when the store
// could not write everything the job holds.
SJobHistorySave RecordClosedJobAreas(CConfigParams& config, const CJobCollection& job, const SJobStoreHealth& health) {
    if (health.LostRecords == 0 && health.LostWrites == 0) return RecordJobAreas(config, job);
    const std::filesystem::path file = ResolveJobFile(config.DataRoot(), config.CurrentJobsHistory->FilePathName);
    double boundaryHa = 0.0, coveredHa = 0.0;
    if (file.empty() || !ReadFileAreas(file, boundaryHa, coveredHa)) {
        WriteToLogFile("Closing the job: the job file lacks records and cannot be read back; the job list keeps its areas");
        return {};
    }
    WriteToLogFile("Closing the job: the job file lacks " + platform::FormatUInt(health.LostRecords) +
                   " records; the job list takes the file's areas (" + platform::FormatFixed(coveredHa, 4) +
                   " ha covered, the job held " + platform::FormatFixed(job.GetCoveredArea(), 4) + " ha)");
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
    job.PublishCoveredArea(job.JobHeader.AreaCovered);
    FinishBoundaryRecording(work, job);
    if (!close.Config) return result;
    if (!jobOpen || !ListsTheJobFile(*close.Config, fileName)) return result;
    {
        // Another program reading the configuration is waited for, as the
        // configuration's save at the end waits for it.
        std::optional<DBBusyWait> wait;
        if (close.Config->Db) wait.emplace(*close.Config->Db, close.Config->BusyWaitMs());
        result.Areas = RecordClosedJobAreas(*close.Config, job, result.StoreHealth);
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
