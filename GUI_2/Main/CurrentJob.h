#pragma once
// The job the driver had open last time, opened again without a page: the
// job history's record named by the global options' LastJobId, with the rig
// it was made with. Loading starts the job's store (its own thread) and
// leaves it in the holder; the loaded job then gets the activation steps
// that need no screen (section records, look-ahead).
//
//   std::string why;
//   if (!ReopenCurrentJob(*ConfigParams, *WorkCollection, *JobCollection, *CurrentJobPersistenceEngine, why))
//       ...run with no open job; `why` says what was missing (empty: no current job)...
#include <chrono>
#include <string>

class CConfigParams;
class CJobCollection;
class CJobStoreHolder;
class CWorkCollection;

// How long the store may take to load a job before start-up gives up on it.
inline constexpr std::chrono::seconds kJobLoadBound{120};

// True when the job is open: its store runs in `store`, the config's
// CurrentRig and CurrentJobsHistory are set. False leaves everything as it
// was (no store, no rig) and says why, unless there simply was no job.
bool ReopenCurrentJob(CConfigParams& config, CWorkCollection& work, CJobCollection& job, CJobStoreHolder& store,
                      std::string& why, std::chrono::milliseconds loadBound = kJobLoadBound);
