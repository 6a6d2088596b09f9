/*
 * Finds the last job's history record, rig and file, loads the file through a new store and
 * activates the job. The checks that need no store come first, so a missing piece ends the attempt
 * before any thread starts.
 */
#include "GUI_2/Main/CurrentJob.h"

#include <thread>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/JobPersist/JobActivation.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/WorkCollection.h"

namespace fs = std::filesystem;

bool ReopenCurrentJob(CConfigParams& config, CWorkCollection& work, CJobCollection& job, CJobStoreHolder& store,
                      std::string& why, std::chrono::milliseconds loadBound) {
    why.clear();
    // No last job is a normal start, so `why` stays empty.
    if (!config.Globals || config.Globals->LastJobId < 0) return false;
    CJobsHistory* record = config.GetJobsHistoryById(config.Globals->LastJobId);
    if (!record) {
        why = "the last job (" + std::to_string(config.Globals->LastJobId) + ") is not in the job history";
        return false;
    }
    CRigParams* rig = config.GetRigById(record->RigId);
    if (!rig) {
        why = "the rig of job \"" + record->Name + "\" no longer exists";
        return false;
    }
    std::string name = JobFileNamePart(record->FilePathName);
    const fs::path folder = JobFolderOf(config.DataRoot());
    std::error_code ec;
    // An empty name is tested separately because the path would then be the job folder itself,
    // which can exist. With `ec` a file system error counts as missing instead of throwing.
    if (name.empty() || !fs::exists(folder / name, ec)) {
        why = "the file of job \"" + record->Name + "\" is missing: " + (folder / name).string();
        return false;
    }

    auto engine = std::make_unique<CJobPersistenceEngine>(folder, name, &work, &job);
    if (!engine->Start()) {
        why = "the store of job \"" + record->Name + "\" did not start";
        return false;
    }
    // The store has no ready notification; loading a large job takes a while
    // and the splash is up meanwhile.
    const auto until = std::chrono::steady_clock::now() + loadBound;
    while (!engine->IsInitialised() && !engine->HasFailed() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The state is asked again, so a load that finishes just at the time limit still counts.
    if (!engine->IsInitialised()) {
        why = "job \"" + record->Name + "\" could not be loaded: " +
              (engine->HasFailed() ? engine->GetErrorText() : std::string("it took too long"));
        // Stopped before the collections are cleared, so the store cannot go on filling them.
        engine->Stop();
        // What it loaded stays out of the screens.
        work.Clear();
        job.Clear();
        return false;
    }
    // Set only after a successful load, so a failed attempt leaves the configuration's current rig
    // and job record untouched.
    config.CurrentRig = rig;
    config.CurrentJobsHistory = record;
    store.Install(std::move(engine));
    ActivateLoadedJob(config, job, work, &store);
    return true;
}
