/*
 * Seeds the open job from the last job in the configuration, or from list entries and fixed names,
 * and later enters it in the jobs history. FillNewJobHeader settles the names, then either lets
 * CopyLastJobRecords carry records over or makes default bins; both put records into the job's
 * trees and pass them to the store when there is one. The header links the steps: its Id is
 * stamped on the seeded records, so it must be set beforehand. RecordNewJobHistory turns its names
 * back into Ids, so ListNewJobNames has to have listed them first.
 */
#include "API/JobPersist/NewJobSeeding.h"

#include <memory>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Config_Stuff/DBConnection.h"
#include "API/Config_Stuff/RigParams.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobOpening.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/JobReader.h"

namespace {

// The name of the first field of the farm named `farmName`, in list order;
// `fallback` when the farm has none.
std::string FirstFieldOf(const CPicklists& lists, const std::string& farmName, const std::string& fallback) {
    const CFarm* farm = lists.GetFarmByName(farmName);
    if (!farm) return fallback;
    for (int i = 0; i < lists.FieldList.Count(); ++i) {
        const CField* field = lists.FieldList.Objects(i);
        if (field && field->FarmId == farm->Id) return field->Name;
    }
    return fallback;
}

template <class T>
std::string FirstName(const TObjectList<T>& list, const char* fallback) {
    return list.Count() > 0 ? list.Names(0) : std::string(fallback);
}

// Puts `record` into the tree under its Id; the caller keeps it when the Id
// is taken. True when stored.
template <class R>
bool Keep(CAvlTree<R*>& tree, std::unique_ptr<R>& record) {
    if (!tree.TryInsert(record->Id, 0, record.get())) return false;
    // Ownership passes only after the insert succeeded. The caller's pointer is null from then on,
    // so callers that still need the record take its raw pointer beforehand.
    record.release();
    return true;
}

// The earlier job's newest record of R's kind becomes the new job's
// record 1: copied over the one in memory (or added), and written over
// row 1 (or inserted when the job had none).
template <class R>
void TakeOverFirstRecord(CJobReadEngine& reader, CAvlTree<R*>& tree, int32_t jobId, CJobStoreHolder* store) {
    auto read = std::make_unique<R>(1);
    if (!reader.ReadLast(read.get())) return;
    // The record arrives with its own Id, say 7. Without this the assignment below would put 7
    // into the entry filed under key 1, and the update would not be for row 1.
    read->Id = 1;
    read->JobId = jobId;
    if (R* kept = tree.Find(1, 0)) {
        *kept = *read;
        if (store) store->Update(kept);
        return;
    }
    R* kept = read.get();
    if (Keep(tree, read) && store) store->Save(kept);
}

// Bin `binNum` under the Id it brings, or the next free bin Id when another
// bin holds that one.
void KeepBin(CJobCollection& job, std::unique_ptr<CBinData> bin, CJobStoreHolder* store) {
    // If bin 1 brings Id 2 and the earlier job has no record of bin 2, bin 2 arrives with its
    // default Id 2, finds it taken and moves to the next free Id.
    if (job.BinRecords.Find(bin->Id, 0)) bin->Id = job.NextBinDataId();
    CBinData* kept = bin.get();
    if (Keep(job.BinRecords, bin) && store) store->Save(kept);
}

}  // namespace

void FillNewJobHeader(CConfigParams& config, CJobCollection& job, CJobStoreHolder* store) {
    CJobData& header = job.JobHeader;
    const CPicklists& lists = config.Picklists;
    // Without globals, or when the last job's history record is gone, `last` is null and the job
    // is filled like a first one.
    const CJobsHistory* last = config.Globals ? config.GetJobsHistoryById(config.Globals->LastJobId) : nullptr;

    const CFarm* farm = last ? lists.GetFarmById(last->FarmId) : nullptr;
    const CField* field = last ? lists.GetFieldById(last->FieldId) : nullptr;
    const CActivity* activity = last ? lists.GetActivityById(last->ActivityId) : nullptr;
    CRigParams* rig = last ? config.GetRigById(last->RigId) : nullptr;

    header.FarmName = farm ? farm->Name : FirstName(lists.FarmList, kFirstFarmName);
    // Needs the farm name set just above, because the fallback field is looked up under that farm.
    // Each name falls back separately, so a deleted field does not cost the job its farm.
    header.FieldName = field ? field->Name : FirstFieldOf(lists, header.FarmName, kFirstFieldName);
    header.ActivityName = activity ? activity->Name : FirstName(lists.ActivityList, kFirstActivityName);
    if (rig) {
        header.RigName = rig->Name.Get();
        config.CurrentRig = rig;
    } else {
        header.RigName = kDefaultRigName;
    }

    if (last) {
        // CopyLastJobRecords makes bins 1 to 4 itself, even from an unreadable file, so the
        // default bins below must be skipped.
        CopyLastJobRecords(ResolveJobFile(config.DataRoot(), last->FilePathName), job, store);
        return;
    }
    const auto jobId = static_cast<int32_t>(header.Id);
    for (int32_t n = 1; n <= 4; ++n) {
        auto bin = std::make_unique<CBinData>(static_cast<uint32_t>(n));
        bin->BinNum = n;
        bin->JobId = jobId;
        KeepBin(job, std::move(bin), store);
    }
}

void CopyLastJobRecords(const std::filesystem::path& lastJobFile, CJobCollection& job, CJobStoreHolder* store) {
    CJobReadEngine reader(lastJobFile);
    const auto jobId = static_cast<int32_t>(job.JobHeader.Id);
    TakeOverFirstRecord(reader, job.SundryRecords, jobId, store);
    TakeOverFirstRecord(reader, job.WeatherRecords, jobId, store);
    TakeOverFirstRecord(reader, job.SectionRecords, jobId, store);

    for (int32_t n = 1; n <= 4; ++n) {
        auto bin = std::make_unique<CBinData>(static_cast<uint32_t>(n));
        bin->BinNum = n;
        bin->JobId = jobId;
        reader.ReadLatestBin(bin.get(), n);  // unread: reset values
        // Zeroed after the read, which would otherwise bring back the earlier job's figures. Bins
        // 2 to 4 keep the LoadArea they were read with.
        bin->Area = 0.0;
        bin->Weight = 0.0;
        if (n == 1) bin->LoadArea = 0.0;
        KeepBin(job, std::move(bin), store);
    }

    CBinProdData product(0);
    for (bool more = reader.ReadFirst(&product); more; more = reader.ReadNext(&product)) {
        if (store) store->Save(&product);
        // The tree needs a copy of its own, since the next read overwrites `product`.
        auto copy = std::make_unique<CBinProdData>(product);
        Keep(job.BinProdRecords, copy);
    }
}

// Farm comes before field because a field is sought and added under the farm's Id. A failure does
// not undo earlier steps: when the activity cannot be added, the farm and field stay listed and
// the header keeps the names filled in.
bool ListNewJobNames(CConfigParams& config, CJobData& header, std::string& failedTable) {
    const CPicklists& lists = config.Picklists;
    if (header.FarmName.empty()) header.FarmName = FirstName(lists.FarmList, kCreatedFarm);
    if (!lists.GetFarmByName(header.FarmName) && !config.AddFarm(header.FarmName)) {
        failedTable = "Farms";
        return false;
    }
    // Looked up again because the farm may have been added only a moment ago.
    const CFarm* farm = lists.GetFarmByName(header.FarmName);
    if (header.FieldName.empty()) header.FieldName = FirstFieldOf(lists, header.FarmName, kCreatedField);
    if (!farm || (!lists.GetFieldByName(farm->Id, header.FieldName) && !config.AddField(farm->Id, header.FieldName))) {
        failedTable = "Fields";
        return false;
    }
    if (header.ActivityName.empty()) header.ActivityName = FirstName(lists.ActivityList, kCreatedActivity);
    if (!lists.GetActivityByName(header.ActivityName) && !config.AddActivity(header.ActivityName)) {
        failedTable = "Activities";
        return false;
    }
    return true;
}

std::string MakeJobName(const CJobData& header, const std::string& jobFileName) {
    // Without a "." find gives npos and substr takes the whole name. Farm Home, field East,
    // activity SPRAYING and file 12.3.db give Home_East_SPRAYING_12.
    const std::string stem = jobFileName.substr(0, jobFileName.find('.'));
    return header.FarmName + "_" + header.FieldName + "_" + header.ActivityName + "_" + stem;
}

SNewJobHistory RecordNewJobHistory(CConfigParams& config, CJobCollection& job, const std::string& jobFileName) {
    SNewJobHistory out;
    const CJobData& header = job.JobHeader;
    config.AddJobsHistory(header.Name);
    // The lookup decides, not the result of the add, so a record already there under this name is
    // used again.
    CJobsHistory* record = config.GetJobsHistoryByName(header.Name);
    // Assigned even when null, so that the previous job's record does not stay current for this
    // job.
    config.CurrentJobsHistory = record;
    out.Record = record;
    auto failure = [&config] { return config.Db ? config.Db->LastError() : std::string("no database"); };
    if (!record) {
        out.Failure = failure();
        return out;
    }

    const CPicklists& lists = config.Picklists;
    record->FilePathName = (JobFolderOf(config.DataRoot()) / jobFileName).string();
    if (const CRigParams* rig = config.GetRigByName(header.RigName)) record->RigId = rig->Id;
    if (const CFarm* farm = lists.GetFarmByName(header.FarmName)) {
        record->FarmId = farm->Id;
        // Nested in the farm's branch because field names are sought within one farm; with an
        // unlisted farm both Ids stay as they were.
        if (const CField* field = lists.GetFieldByName(farm->Id, header.FieldName)) record->FieldId = field->Id;
    }
    if (const CActivity* activity = lists.GetActivityByName(header.ActivityName)) record->ActivityId = activity->Id;
    if (const CSundryData* sundry = job.GetLatestSundryData()) {
        if (const COperator* op = lists.GetOperatorByName(sundry->Operator)) record->OperatorId = op->Id;
        if (const CSoilCondition* soil = lists.GetSoilConditionByName(sundry->SoilConditions))
            record->SoilConditionsId = soil->Id;
    } else {
        record->OperatorId = 1;
        record->SoilConditionsId = 1;
    }
    // A record used again may still hold areas from before.
    record->BoundaryArea = 0.0;
    record->AreaCovered = 0.0;
    // Without a database the save is skipped, Saved is false and the failure text reads "no
    // database".
    out.Saved = config.Db && record->Save(config.Db);
    if (!out.Saved) out.Failure = failure();
    return out;
}
