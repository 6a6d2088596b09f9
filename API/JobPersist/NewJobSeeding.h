#pragma once
// A new job's start, beside the opening steps of JobOpening.h. After the
// store has made the new job's file (and its first records), the header
// takes its farm, field, activity and rig names from the last job opened
// and the job takes over that job's sundry, weather, section, bin and
// bin-product records; without a last job it gets fixed names and four
// default bins. Once the job setup page has named the job, its
// jobs-history record puts it into the job list.
//
//   FillNewJobHeader(config, job, &store);          // kernel parked
//   ... job setup page (ListNewJobNames, MakeJobName) ...
//   RecordNewJobHistory(config, job, store.GetFileName());
//
// The headless program makes its new jobs the same way, without the page.
//
// Screen thread, while the new job's store runs and the new job is the open
// job. Failed writes are the store's to record.
#include <filesystem>
#include <string>

class CConfigParams;
class CJobCollection;
class CJobData;
class CJobStoreHolder;
class CJobsHistory;

// The names a job gets when there is nothing to take them from.
inline constexpr const char* kFirstFarmName = "FARM1";
inline constexpr const char* kFirstFieldName = "FIELD1";
inline constexpr const char* kFirstActivityName = "SPRAYING";
// The names the job setup page gives an empty farm, field or activity
// when its list has none.
inline constexpr const char* kCreatedFarm = "Created Farm";
inline constexpr const char* kCreatedField = "Created Field";
inline constexpr const char* kCreatedActivity = "Created Activity";

// Fills the open job's header names and seeds its records. With a last job
// (ConfigGlobals.LastJobId): its farm, field, activity and rig names (the
// rig becomes current) and CopyLastJobRecords of its file; a name whose
// farm, field, activity or rig no longer exists takes the value a first
// job would get. Without one: the first farm, its first field and the
// first activity (FARM1, FIELD1 and SPRAYING while the lists hold none),
// rig "DEFAULT" (the current rig stays) and bins 1 to 4 with their reset
// values.
void FillNewJobHeader(CConfigParams& config, CJobCollection& job, CJobStoreHolder* store);

// Takes over the records of an earlier job's file:
//   - its newest sundry, weather and section records replace the new job's
//     record 1 of each kind (in memory and, as an update of row 1, in the
//     file);
//   - its newest bin record of each bin number 1 to 4 (Id kept) with Area
//     and Weight 0, bin 1 also LoadArea 0; a bin it lacks gets its reset
//     values under Id = bin number (or the next free bin Id when taken);
//   - every bin-product record, Id kept.
// A file that cannot be read leaves records 1 as they are and gives the
// four bins their reset values.
void CopyLastJobRecords(const std::filesystem::path& lastJobFile, CJobCollection& job, CJobStoreHolder* store);

// The header's farm, field and activity made entries of the configuration's
// lists, as the job setup page's rows make them: an empty name takes the
// list's first (the farm's first field), or the "Created ..." name while
// there is none; a name missing from its list is added (a field to the
// header's farm), so the job list finds the job's names. False, with the
// table of the name in `failedTable`, when one could not be added.
bool ListNewJobNames(CConfigParams& config, CJobData& header, std::string& failedTable);

// The job's name: farm, field and activity, then the job file's name up to
// its first ".", joined by "_".
std::string MakeJobName(const CJobData& header, const std::string& jobFileName);

// The jobs-history record of the job named in the header (added when
// missing): the job file in the data root's job folder, the Ids of the
// header's rig, farm, field and activity, the operator and soil condition
// of the newest sundry record (1 and 1 without one; a name not listed
// leaves its Id as it was) and both areas 0; saved, and made the current
// jobs-history record. A record that did not reach the database is the
// caller's to report: without it the job is gone from the job list at the
// next start.
struct SNewJobHistory {
    CJobsHistory* Record = nullptr;  // null (and no current record): it could not be added
    bool Saved = false;
    std::string Failure;             // why not saved (the database's text)
};
SNewJobHistory RecordNewJobHistory(CConfigParams& config, CJobCollection& job, const std::string& jobFileName);
