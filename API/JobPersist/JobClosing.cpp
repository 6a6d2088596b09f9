#include "API/JobPersist/JobClosing.h"

#include <mutex>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/JobShapes.h"
#include "API/JobPersist/WorkCollection.h"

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
        double volume[4] = {};
        bool any = false;
        for (int bin = 0; bin < 4; ++bin) {
            volume[bin] = work.TakeAppliedVolume(bin);
            any = any || volume[bin] != 0.0;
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

SJobCloseResult CloseJob(const SJobClose& close) {
    SJobCloseResult result;
    if (!close.Work || !close.Job) return result;
    CWorkCollection& work = *close.Work;
    CJobCollection& job = *close.Job;
    CJobStoreHolder* store = close.Store;

    result.VolumeFiled = FileAppliedVolume(work, job, store, close.Rig);
    if (!result.VolumeFiled) WriteToLogFile("Closing the job: product was applied but the job has no coverage record to hold it");
    if (close.Rig) CopyControllerBinsToJob(*close.Rig, job, work, store);
    if (close.BeforeStoreStops) close.BeforeStoreStops();
    result.StoreRan = store && store->IsOpen();
    if (result.StoreRan) store->Stop();  // writes what is queued and commits

    // The job's own areas: the kernel no longer changes them. A boundary
    // still being recorded ends here, as the job will reopen with it.
    job.PublishCoveredArea(job.JobHeader.AreaCovered);
    FinishBoundaryRecording(work, job);
    if (!close.Config) return result;
    result.Areas = RecordJobAreas(*close.Config, job);
    if (result.Areas.Changed && !result.Areas.Saved)
        WriteToLogFile("Closing the job: the job list's record was not saved: " + result.Areas.Failure);

    const CJobsHistory* history = close.Config->CurrentJobsHistory;
    if (result.StoreRan && history && close.DrawPicture) {
        const std::filesystem::path file = ResolveJobFile(close.Config->DataRoot(), history->FilePathName);
        if (!file.empty()) close.DrawPicture(file);
    }
    return result;
}
