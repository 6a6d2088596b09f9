#pragma once
// Closing the open job: one step for every way out (OFF, the job pages, the
// end of a headless run, a signal, export). What was applied since the
// newest coverage record is filed with it, the variable-rate controller's
// bin totals go into the job's bin records, the store writes everything and
// stops, the job list takes the job's own areas, and the job's picture is
// drawn last (a power cut while it is drawn costs only the picture).
// The job list is written only when a job was open (its store loaded) and
// into the record that names the job's file. When the store could not
// write every record, the job's covered area becomes the area the file's
// coverage rows cover (in the file's header and the job; a header the file
// refuses is set at the job's next open), the job list takes the file's
// areas and the driver is told how many records the file lacks, the area
// the run counted and the one the file holds (through the configuration's
// notifier).
//
//   SJobClose close;
//   close.Config = config; close.Work = work; close.Job = job; close.Store = store;
//   close.Rig = config->CurrentRig.Get();
//   close.DrawPicture = [&](const std::filesystem::path& file) { ... };
//   SJobCloseResult done = CloseJob(close);
//
// Run it once the kernel and its links are stopped or parked: it reads and
// changes the job's records and boundaries as their owner.
#include <filesystem>
#include <functional>

#include "API/Geometry/SectionLayout.h"
#include "API/JobPersist/HeldFileWait.h"
#include "API/JobPersist/JobOpening.h"
#include "API/JobPersist/JobPersistenceEngine.h"

class CConfigParams;
class CJobCollection;
class CJobStoreHolder;
class CRigParams;
class CWorkCollection;

// A variable-rate rig keeps each bin's columns in the coverage records; any
// other rig (or none) repeats bin 1 in the others'.
bool RigHasOwnBins(const CRigParams* rig);

// The work state's applied volumes (what the controllers applied since the
// newest coverage record took its share) up to the last processed fix are
// added to the newest coverage record's volume columns, which is queued to
// the store again; what was reported after the last fix is logged and
// dropped (the tank counted it; no ground is known to have taken it). The
// work state's volumes are then 0. A job without a coverage record keeps
// nothing: false, the volumes are left in the work state.
bool FileAppliedVolume(CWorkCollection& work, CJobCollection& job, CJobStoreHolder* store, const CRigParams* rig);

// A variable-rate rig's controller totals (each bin's weight and area, the
// load area) go into the job's bin records, which are queued to the store.
// Nothing for a rig of another type or a bin the job has no record of.
void CopyControllerBinsToJob(const CRigParams& rig, CJobCollection& job, CWorkCollection& work,
                             CJobStoreHolder* store);

// The open job's jobs-history record (config.CurrentJobsHistory) takes the
// job's boundary area (closed boundaries only, as last measured) and its
// covered area and is saved: the job list shows them. Nothing is written
// without a current record. Safe while the kernel runs.
SJobHistorySave RecordJobAreas(CConfigParams& config, const CJobCollection& job);
// The same with the areas given (hectares).
SJobHistorySave RecordJobAreaValues(CConfigParams& config, double boundaryHa, double coveredHa);
// The configuration's file holds the current jobs-history record's areas
// as they are in memory (false without a record or a connection).
bool JobListHoldsAreas(CConfigParams& config);

// The area (ha) a job file's coverage rows cover, counted as the kernel
// counted it: each row's strip from the row recorded just before it (the
// Id before), none from a run's start marker; a row whose predecessor the
// file lacks adds nothing. The sections' layouts come from `layouts`.
// False when the file cannot be read.
// A held file is waited for through `wait` when given.
bool ReadCoveredAreaOfRows(const std::filesystem::path& file, const ISectionLayoutSource& layouts, double& coveredHa,
                           CHeldFileWait* wait = nullptr);

// How far a header's area may lie from its rows' (ha): the store keeps
// eight decimals and each run adds its strips to the figure it loaded.
inline constexpr double kHeaderAreaTolerance = 1e-6;

// The area (ha) of the job's coverage records in memory, counted as
// ReadCoveredAreaOfRows counts a file's rows.
double CoveredAreaOfRecords(const CJobCollection& job);

// A job opened whose header's area is not the area its coverage records
// cover (a close that could not write the header when the file lacked
// records leaves it counting ground the file does not hold): the header
// takes the records' area, in memory, on screen and through the store. True
// when it changed (logged).
bool SettleHeaderAreaFromRecords(CJobCollection& job, CJobStoreHolder* store);

struct SJobClose {
    CConfigParams* Config = nullptr;  // null: no job list to write, no picture
    CWorkCollection* Work = nullptr;  // required
    CJobCollection* Job = nullptr;    // required
    CJobStoreHolder* Store = nullptr; // null or closed: nothing more is written
    const CRigParams* Rig = nullptr;  // the rig the job ran on
    // After the last records are queued, before the store stops.
    std::function<void()> BeforeStoreStops;
    // Draws the job's picture for the job file; the work state still holds
    // the job. Only when a store ran and the job has a history record.
    std::function<void(const std::filesystem::path& jobFile)> DrawPicture;
    // How a job file another program holds is waited for: a bounded time
    // for the whole close; Ended (the configuration's EndWait when empty)
    // ends it at once; Waiting shows it (on the closing thread).
    SHeldFileWaitOptions HeldFile;
    // Shows, on the closing thread, a configuration another program holds
    // while the close waits for it to write the job list; empty: the
    // configuration's own Waiting.
    std::function<void(const std::filesystem::path&)> ConfigWaiting;
};

struct SJobCloseResult {
    bool StoreRan = false;     // a store was open and has stopped
    bool VolumeFiled = true;   // false: applied volume without a record to hold it
    SJobStoreHealth StoreHealth;  // the store's, after its last writes (when it ran)
    double RunHa = 0.0;        // the covered area the run counted
    // The covered area the job has now: the run's, or, when the file did
    // not take every record, the area its rows cover (FileRead), which the
    // file's header took unless HeaderSettled is false (HeaderFailure says
    // why; the job's next open sets it).
    double FileHa = 0.0;
    bool FileRead = false;
    bool HeaderSettled = false;
    std::string HeaderFailure;
    // Rows the file holds without their last change, the header's made
    // good by the close left out.
    uint32_t StaleRecords = 0;
    SJobHistorySave Areas;     // the job list's record (untouched: Changed false)
    // Why the close stopped waiting for a job file another program held
    // (the time ran out, or the program was asked to end); empty: it did
    // not. The file then cannot be read back: the job list keeps its
    // areas and a note beside the file has the next start set them from
    // its rows (NoteKept).
    std::string HeldFileGaveUp;
    bool NoteKept = false;
};

SJobCloseResult CloseJob(const SJobClose& close);

// What the driver is told of a close whose file did not take every record:
// how many it lacks (and holds without their last change), the area the
// run counted and the one the file holds, in the driver's units, and the
// log where it took the details (logged). Empty when the file holds
// everything.
std::string JobRecordsLostText(const SJobCloseResult& closed, bool usUnits, bool logged = true);
