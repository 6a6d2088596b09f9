#include "GUI_2/Jobs/NewJob.h"

#include <filesystem>
#include <mutex>

#include "API/Config_Stuff/ConfigParams.h"
#include "API/Geometry/LogHub.h"
#include "API/JobPersist/JobCollection.h"
#include "API/JobPersist/JobPersistenceEngine.h"
#include "API/JobPersist/NewJobSeeding.h"
#include "API/JobPersist/WorkCollection.h"
#include "GUI_2/Drawing/NewJobPreview.h"
#include "GUI_2/Jobs/UIJob2.h"
#include "GUI_2/Pages/PageSave.h"
#include "GUI_2/Pages/PageWait.h"

namespace {

// A new job its setup page did not confirm: its store stopped, its file gone,
// nothing in the job list.
void DropNewJob(const pages::SPageEnv& env, const std::string& fileName) {
    const std::filesystem::path file = env.Store->GetFilePath();
    env.Store->Stop();
    env.Work->Clear();
    env.Job->Clear();
    std::error_code ec;
    bool removed = !file.empty() && std::filesystem::remove(file, ec);
    for (const char* side : {"-journal", "-wal", "-shm"}) std::filesystem::remove(file.string() + side, ec);
    WriteToLogFile("Job " + fileName + " not created: its setup page was closed before it was confirmed" +
                   (removed || file.empty() ? std::string() : "; its file " + file.string() + " could not be removed"));
}

}  // namespace

TPageFlags SetUpNewJob(TUIBaseForm* opener, const pages::SPageEnv& env, const std::string& fileName, bool* created) {
    if (created) *created = false;
    CJobStoreHolder& store = *env.Store;
    env.Work->SetParallelMode(false);
    FillNewJobHeader(*env.Config, *env.Job, &store);
    store.Update(&env.Job->JobHeader);
    pages::WaitForStoreQueue(store);
    if (fileName.empty()) return {};

    {
        std::lock_guard<std::recursive_mutex> g(env.Work->GetLock());
        env.Work->RateMap.Clear();
    }
    TPageFlags flags;
    bool confirmed = false;
    {
        auto page = CreateSetupPage<TJob2Form>(opener, env, 1);
        page->exec();
        // Its own EXIT closed it; a close from outside (the program ending
        // on a signal) confirmed nothing.
        confirmed = page->IsClosed();
        flags = page->FinishSetupPage();
    }
    if (!confirmed) {
        DropNewJob(env, fileName);
        return flags;
    }
    store.Commit();
    SNewJobHistory history;
    {
        // Another program reading the configuration for a moment must not
        // keep the job out of the job list.
        pages::TConfigWriteWait wait(*env.Config);
        history = RecordNewJobHistory(*env.Config, *env.Job, fileName);
    }
    if (!history.Saved) {
        pages::ReportSaveFailure(opener, "JobsHistories", env.Job->JobHeader.Name, history.Failure);
        flags.SaveFailed = true;
    }
    WriteNewJobPreview(JobFolderOf(env.Config->DataRoot()) / fileName, env.Job->JobHeader, CurrentSecond());
    if (created) *created = true;
    return flags;
}
