/*
 * Chooses the rig an opened job runs on, makes a new job's first records and keeps the job's
 * jobs-history record up to date. ChooseJobRig works from the header's RigName, so a caller of
 * ChangeJobRig sets the new name first and passes the old one along. The two history writers share
 * SaveJobsHistory, which saves only when the change it is given reports a new value.
 */
#include "API/JobPersist/JobOpening.h"

#include <memory>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/DBConnection.h"
#include "API/Config_Stuff/JobHistory.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobActivation.h"
#include "API/JobPersist/JobClosing.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"

uint8_t RateSourceFromMap(const CWorkCollection& work) {
    std::lock_guard<std::recursive_mutex> hold(work.GetLock());
    return work.RateMap.IsLoaded() ? kRateSourceMap : kRateSourceRig;
}

CRigParams* ChooseJobRig(CConfigParams& config, CJobCollection& job) {
    std::string name = job.JobHeader.RigName;
    if (name.empty()) {
        name = kDefaultRigName;
        if (!config.GetRigByName(name)) job.JobHeader.RigName = name;
    }
    // Looked up again after AddRig, since the pointer has to be that of the configuration's own
    // rig. CurrentRig is set only once a rig was found.
    CRigParams* rig = config.GetRigByName(name);
    if (!rig && config.AddRig(name)) rig = config.GetRigByName(name);
    if (rig) config.CurrentRig = rig;
    return rig;
}

namespace {

// The tree takes ownership only when the insert succeeds. Otherwise the unique_ptr still holds the
// record and deletes it on return, and nothing is queued.
template <class R>
void AddFirst(CAvlTree<R*>& tree, std::unique_ptr<R> record, CJobStoreHolder* store) {
    R* kept = record.get();
    if (!tree.TryInsert(kept->Id, 0, kept)) return;  // a record of that Id is there already
    record.release();
    if (store) store->Save(kept);
}

}  // namespace

void AddFirstJobRecords(const CRigParams& rig, CJobCollection& job, CJobStoreHolder* store) {
    const auto jobId = static_cast<int32_t>(job.JobHeader.Id);
    auto sundry = std::make_unique<CSundryData>(1);
    sundry->JobId = jobId;
    AddFirst(job.SundryRecords, std::move(sundry), store);

    auto sections = std::make_unique<CSectionData>(1);
    sections->JobId = jobId;
    const auto widths = rig.SectionParams.Widths();
    // SetSections zeroes the widths past its count, so it gets the full count first and
    // SetNumSections then narrows it. Passing the rig's count at once would lose the widths of the
    // sections not in use.
    sections->SetSections(CSectionParams::kMaxSections, widths.data());
    sections->SetNumSections(rig.SectionParams.NumberOfSections);
    AddFirst(job.SectionRecords, std::move(sections), store);

    auto weather = std::make_unique<CWeatherData>(1);
    weather->JobId = jobId;
    AddFirst(job.WeatherRecords, std::move(weather), store);
}

SJobRigChange ChangeJobRig(CConfigParams& config, CJobCollection& job, CWorkCollection& work, CJobStoreHolder* store,
                           const std::string& previous) {
    SJobRigChange change;
    change.Rig = ChooseJobRig(config, job);
    if (!change.Rig) {
        // The caller has already written the new name into the header, so the old one goes back.
        job.JobHeader.RigName = previous;
        return change;
    }
    const SJobRigTaken taken = TakeJobOnRig(config, *change.Rig, job, work, store);
    change.SectionAdded = taken.SectionAdded;
    change.PodTankCopied = taken.PodTankCopied;
    return change;
}

CJobsHistory* FindJobsHistoryOfFile(const CConfigParams& config, const std::string& jobFileName) {
    const std::string name = JobFileNamePart(jobFileName);
    // Without this, an empty name would match a record whose own file part is empty.
    if (name.empty()) return nullptr;
    for (int i = 0; i < config.JobsHistoryList.Count(); ++i) {
        CJobsHistory* record = config.JobsHistoryList.Objects(i);
        if (record && JobFileNamePart(record->FilePathName) == name) return record;
    }
    return nullptr;
}

namespace {

// The current jobs-history record saved after `change` had it take new
// values (Changed says whether it did).
template <class F>
SJobHistorySave SaveJobsHistory(CConfigParams& config, F change) {
    // With no current record, or nothing changed, the defaults go back: Changed false and Saved
    // true, which is not a failure.
    SJobHistorySave out;
    CJobsHistory* history = config.CurrentJobsHistory;
    if (!history || !change(*history)) return out;
    out.Changed = true;
    out.Saved = config.Db && history->Save(config.Db);
    if (!out.Saved) out.Failure = config.Db ? config.Db->LastError() : std::string("no database");
    return out;
}

}  // namespace

SJobRigRecord RecordJobRig(CConfigParams& config, const CRigParams& rig) {
    return SaveJobsHistory(config, [&](CJobsHistory& history) {
        if (history.RigId == rig.Id) return false;
        history.RigId = rig.Id;
        return true;
    });
}

// Uses the published areas, not JobHeader.AreaCovered, so it need not run on the header's own
// thread.
SJobHistorySave RecordJobAreas(CConfigParams& config, const CJobCollection& job) {
    return RecordJobAreaValues(config, job.GetBoundaryArea(), job.GetCoveredArea());
}

SJobHistorySave RecordJobAreaValues(CConfigParams& config, double boundaryHa, double coveredHa) {
    const SJobHistorySave out = SaveJobsHistory(config, [&](CJobsHistory& history) {
        history.BoundaryArea = boundaryHa;
        history.AreaCovered = coveredHa;
        // Reports a change each time, so the record is saved even when both areas are the same as
        // before.
        return true;
    });
    // A file that cannot be written at all was told at start-up.
    if (out.Changed && config.Db && !config.IsReadOnly()) config.JobListRefused = !out.Saved;
    return out;
}
