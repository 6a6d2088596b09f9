#pragma once
// What opening a job does once its store is ready, beside the activation of
// JobActivation.h: the job's rig is chosen and, for a new job, its first
// records are made. Shared by the job pages and the headless program (the
// kernel's part, once it runs, is CAgrivueApp::ApplyJobRunModes).
//
//   CRigParams* rig = ChooseJobRig(config, job);   // also config.CurrentRig
//   if (created && rig) AddFirstJobRecords(*rig, job, &store);
#include <cstdint>
#include <string>

class CConfigParams;
class CJobCollection;
class CJobsHistory;
class CJobStoreHolder;
class CRigParams;
class CWorkCollection;

// Where a rate controller takes its target rate from.
inline constexpr uint8_t kRateSourceRig = 0;     // the rig's own target rate
inline constexpr uint8_t kRateSourceManual = 1;  // a rate the driver stepped
inline constexpr uint8_t kRateSourceMap = 2;     // the rate map's rate at the boom centre

// The rate source the open job's rate map asks for: the map's while the
// work state holds a loaded rate map, else the rig's.
uint8_t RateSourceFromMap(const CWorkCollection& work);

// The rig named "DEFAULT", which a job without a rig name runs on.
inline constexpr const char* kDefaultRigName = "DEFAULT";

// The rig of the job header's RigName, added to the configuration with
// default settings when there is none of that name (a job whose rig was
// deleted brings it back). An empty name takes "DEFAULT"; when that rig has
// to be added, the header's RigName becomes "DEFAULT" too. The rig becomes
// the configuration's current rig. Null when no rig could be added.
CRigParams* ChooseJobRig(CConfigParams& config, CJobCollection& job);

// A new job's first records, each Id 1 with the header's Id as JobId: a
// sundry record, a section record with the rig's sections and a weather
// record. Each goes into the open job's tree of its kind and is queued to
// the store (when there is one).
void AddFirstJobRecords(const CRigParams& rig, CJobCollection& job, CJobStoreHolder* store);

// The open job moves to the rig its header's RigName now names: the rig is
// chosen as ChooseJobRig does (and becomes current) and takes the job as a
// loaded job's rig does (TakeJobOnRig: section record, a variable-rate
// controller's bins, a pod's tank, look-ahead). A rig that cannot be added
// leaves the current rig as it was and the header's RigName back at
// `previous`. While the kernel guides, run it through the job edit.
struct SJobRigChange {
    CRigParams* Rig = nullptr;   // null: the rig could not be added
    bool SectionAdded = false;
    bool PodTankCopied = false;  // the rig's 6106 record took the tank: save it
};
SJobRigChange ChangeJobRig(CConfigParams& config, CJobCollection& job, CWorkCollection& work, CJobStoreHolder* store,
                           const std::string& previous);

// The jobs-history record of the job file named `jobFileName` (its file part
// is compared, as the job list resolves a record's file in the job folder);
// null when no record names it.
CJobsHistory* FindJobsHistoryOfFile(const CConfigParams& config, const std::string& jobFileName);

// The open job's jobs-history record (config.CurrentJobsHistory) takes `rig`
// and is saved at once: the job list's RIG filter and the next new job's
// rig come from it. Nothing is written without a current record or when it
// names that rig already.
struct SJobRigRecord {
    bool Changed = false;  // the record took the rig
    bool Saved = true;     // false: it took the rig, but the database did not
    std::string Failure;   // why not saved (the database's text)
};
SJobRigRecord RecordJobRig(CConfigParams& config, const CRigParams& rig);

// A save of the jobs-history record (the job's areas: JobClosing.h).
using SJobHistorySave = SJobRigRecord;
